/*
 * Checks the strict JSON reader and the writer helpers from base. A table of documents, each
 * marked as accepted or refused, runs through parse_json_strict, and a second test confirms that
 * an accepted document keeps unsigned, signed and float numbers apart and decodes escapes into
 * UTF-8. The writer tests fix the exact text that json_double, json_string and json_compact
 * produce.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json_strict.hpp"
#include "base/json_write.hpp"

namespace wimbler {
namespace {

// One table row: the label shown on failure, the exact input bytes, and whether the reader must
// accept them.
struct Doc {
  const char* name;
  std::string text;
  bool ok;
};

// Gives depth opening brackets and as many closing ones, so nested(3) is "[[[]]]"; the table uses
// it at kJsonMaxDepth, one past it and at 10,000.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonStrict, AcceptsOneValueWithJsonWhitespaceOnly) {
  // Texts are std::string so a row can carry a NUL byte: the "NUL after" row passes length 3,
  // which a plain C string would cut short at the NUL.
  const Doc docs[] = {
      {"object", R"({"a":1})", true},
      {"whitespace around", " \t\r\n{\"a\":1} \n\t\r", true},
      {"line feed after", "{}\n", true},
      {"scalar", "true", true},
      {"nested ok", nested(kJsonMaxDepth), true},
      {"same key in sibling objects", R"([{"a":1},{"a":2}])", true},
      {"same key at different depths", R"({"a":{"a":1}})", true},
      {"empty", "", false},
      {"only whitespace", "  \n", false},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"trailing comma", "{},", false},
      {"trailing text", "{} x", false},
      {"two values", "{} {}", false},
      {"form feed is not JSON whitespace", "\f{}", false},
      {"non-breaking space after", "{}\xC2\xA0", false},
      {"NUL after", std::string("{}\0", 3), false},
      {"duplicate key", R"({"a":1,"a":1})", false},
      {"duplicate key deep", R"({"x":[{"b":{"c":1,"c":2}}]})", false},
      {"duplicate key spelled with an escape", R"({"a":1,"\u0061":2})", false},
      {"truncated", R"({"a":[1,2)", false},
      {"invalid UTF-8 in a string", "{\"a\":\"\xC3\x28\"}", false},
      {"lone surrogate escape", R"({"a":"\ud800"})", false},
      {"too deep", nested(kJsonMaxDepth + 1), false},
      {"10,000 nested arrays", nested(10000), false},
      {"400-digit integer", std::string(400, '9'), false},
      {"exponent overflow", "1e400", false},
      {"comment", "{} // x", false},
      {"single quotes", "{'a':1}", false},
      {"NaN literal", "NaN", false},
  };
  for (const Doc& d : docs) {
    auto r = parse_json_strict(d.text);
    // The reader's error text is appended only on failure.
    EXPECT_EQ(r.ok(), d.ok) << d.name << (r.ok() ? "" : ": " + r.error());
  }
}

TEST(JsonStrict, KeepsValuesAndTheirTypes) {
  auto r = parse_json_strict(R"({"u":5,"i":-5,"f":5.0,"s":"\u00e9\n","l":[true,null]})");
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& j = *r;
  EXPECT_TRUE(j["u"].is_number_unsigned());
  EXPECT_TRUE(j["i"].is_number_integer());
  EXPECT_TRUE(j["f"].is_number_float());
  EXPECT_EQ(j["s"].get<std::string>(), "\xC3\xA9\n");
  EXPECT_EQ(j["l"], nlohmann::json::parse("[true,null]"));
}

// Whole values keep ".0", -0.0 keeps its sign, exponents carry a sign and at least two digits as
// in "1e-07", and 2/3 prints its shortest round-trip digits; infinity and NaN become null.
TEST(JsonWrite, DoublesAreShortestWithAFractionOrExponent) {
  const std::pair<double, const char*> cases[] = {
      {0.5, "0.5"},       {124.0, "124.0"},         {1.0, "1.0"},   {-0.0, "-0.0"},
      {0.1, "0.1"},       {1e300, "1e+300"},        {1e-7, "1e-07"}, {123456789012.0, "123456789012.0"},
      {2.0 / 3.0, "0.6666666666666666"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(json_double(value), text) << value;
  EXPECT_EQ(json_double(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(json_double(std::numeric_limits<double>::quiet_NaN()), "null");
}

TEST(JsonWrite, EscapesOnlyQuotesBackslashesAndControls) {
  EXPECT_EQ(json_string("a\"b\\c/\x01\x1f\t\u00e9\U0001F436\u2028"),
            "\"a\\\"b\\\\c/\\u0001\\u001f\\t\u00e9\U0001F436\u2028\"");
}

// Keys sorted by byte value put "Alpha" (0x41) before "beta" (0x62), whatever the insertion order.
TEST(JsonWrite, CompactRepliesHaveKeysInByteOrder) {
  nlohmann::json reply = {{"zeta", 1}, {"Alpha", true}, {"beta", nullptr}, {"list", {1.5, "x"}}};
  EXPECT_EQ(json_compact(reply), R"({"Alpha":true,"beta":null,"list":[1.5,"x"],"zeta":1})");
}

}  // namespace
}  // namespace wimbler
