/*
 * Parses JSON through nlohmann's SAX interface into a builder of its own, so checks the DOM parser
 * skips can stop at the first offence. The builder keeps a stack of pointers to open containers,
 * one key set per open object, and the key awaiting its value. Each finished value is placed into
 * the top container. parse_json_strict rejects a byte-order mark and NUL bytes before parsing,
 * then reports the builder's first recorded error.
 */
#include "base/json_strict.hpp"

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace wimbler {
namespace {

using json = nlohmann::json;

// Builds the document from parser events, refusing what the plain parser lets through.
class StrictBuilder final : public json::json_sax_t {
 public:
  explicit StrictBuilder(int max_depth) : max_depth_(max_depth) {}

  bool null() override { return add(json(nullptr)); }
  bool boolean(bool v) override { return add(json(v)); }
  bool number_integer(number_integer_t v) override { return add(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return add(json(v)); }
  bool number_float(number_float_t v, const string_t&) override {
    // A literal such as 1e400 parses to infinity, which has no JSON form.
    if (!std::isfinite(v)) return refuse("number out of range");
    return add(json(v));
  }
  bool string(string_t& v) override { return add(json(std::move(v))); }
  bool binary(binary_t&) override { return refuse("binary value"); }

  bool start_object(std::size_t) override {
    if (!open(json::object())) return false;
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    // Key sets are kept per object, so the same key in sibling or nested objects is allowed.
    if (!keys_.back().insert(k).second) return refuse("duplicate key \"" + k + "\"");
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    // Pops both stacks, because start_object pushed onto both.
    keys_.pop_back();
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    // Only the first error message is kept.
    if (error_.empty()) error_ = "invalid JSON at byte " + std::to_string(position) + ": " + e.what();
    return false;
  }

  json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool refuse(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  // Places a finished value in its parent; returns its address there.
  json* place(json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    // A pointer to an array element stays valid because its parent gets no new element until that
    // child is closed and popped.
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // pending_key_ was set by key() just before this value's events arrived.
    json& slot = parent[pending_key_];
    slot = std::move(value);
    return &slot;
  }

  bool add(json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(json&& container) {
    // With max_depth 64, the 65th nested container is refused; scalars do not count toward the
    // depth.
    if (static_cast<int>(stack_.size()) >= max_depth_) return refuse("nesting too deep");
    stack_.push_back(place(std::move(container)));
    return true;
  }

  int max_depth_;
  json root_;
  std::vector<json*> stack_;
  std::vector<std::set<std::string>> keys_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text, int max_depth) {
  // The plain parser skips a UTF-8 byte-order mark; a document must not start with one.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    return fail("byte-order mark before the JSON value");
  }
  // The plain parser takes a NUL byte for the end of the input; JSON allows none outside strings and
  // none raw inside them.
  if (text.find('\0') != std::string_view::npos) return fail("NUL byte in the text");
  StrictBuilder builder(max_depth);
  bool ok = false;
  try {
    // strict makes trailing text an error, and the final false leaves comments as errors rather
    // than skipping them.
    ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    // Any exception from the parser or the builder becomes an ordinary failure.
    return fail(std::string("invalid JSON: ") + e.what());
  }
  // A false return with no recorded message gets a generic one.
  if (!ok) return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return builder.take();
}

}  // namespace wimbler
