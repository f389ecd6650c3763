/*
 * Serializes nlohmann documents itself, so number and string text do not depend on the library's
 * dump. One recursive template, put, serves both json and ordered_json, and picks compact or
 * indented output from indent. put_double and put_string write the scalars and also back
 * json_double and json_string.
 */
#include "base/json_write.hpp"

#include <charconv>
#include <cmath>

namespace wimbler {
namespace {

void put_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  // to_chars without a precision gives the shortest text that reads back as the same double.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;  // 64 bytes always hold the shortest form of a double
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  // An integral double such as 124 comes out as "124", and the ".0" keeps it a float on reading;
  // "1e+300" already has an exponent.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void put_string(std::string& out, const std::string& s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0x0F]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

template <class Json>
void put(std::string& out, const Json& v, int indent, int depth) {
  const bool pretty = indent > 0;
  // With indent 0 no line breaks or spaces are added at all.
  auto newline = [&](int level) {
    if (!pretty) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(level * indent), ' ');
  };
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    // Discarded and binary values have no JSON text and are written as null.
    case nlohmann::json::value_t::discarded: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<std::int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_float: put_double(out, v.template get<double>()); break;
    case nlohmann::json::value_t::string: put_string(out, v.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::binary: out += "null"; break;
    case nlohmann::json::value_t::array: {
      // Empty containers stay on one line even in pretty form.
      if (v.empty()) {
        out += "[]";
        break;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        // With indent 2, an item at depth 1 starts on a new line after 4 spaces, and the closing
        // bracket at depth 0 follows a bare line break.
        newline(depth + 1);
        put(out, item, indent, depth + 1);
      }
      newline(depth);
      out.push_back(']');
      break;
    }
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      out.push_back('{');
      bool first = true;
      // Walks members in the container's own order: sorted for json, insertion order for
      // ordered_json.
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        newline(depth + 1);
        put_string(out, it.key());
        out += pretty ? ": " : ":";
        put(out, it.value(), indent, depth + 1);
      }
      newline(depth);
      out.push_back('}');
      break;
    }
  }
}

template <class Json>
std::string write(const Json& v, int indent) {
  std::string out;
  put(out, v, indent, 0);
  return out;
}

}  // namespace

// An indent of 2 gives the pretty form and 0 the compact one.
std::string json_pretty(const nlohmann::ordered_json& value) { return write(value, 2); }
std::string json_pretty(const nlohmann::json& value) { return write(value, 2); }
std::string json_compact(const nlohmann::ordered_json& value) { return write(value, 0); }
std::string json_compact(const nlohmann::json& value) { return write(value, 0); }

std::string json_double(double value) {
  std::string out;
  put_double(out, value);
  return out;
}

std::string json_string(const std::string& value) {
  std::string out;
  put_string(out, value);
  return out;
}

}  // namespace wimbler
