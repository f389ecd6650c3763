// The update formats: dotted-number versions, the strict manifest, package addresses and the
// version of a signature's trusted comment.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/update_manifest.hpp"

namespace wimbler::platform {
namespace {

// Parses both texts and returns compare_versions' three-way result. Each parse is checked with a
// non-fatal expectation that carries the input text, so a case whose text fails to parse is named
// in the output.
std::strong_ordering order(const char* a, const char* b) {
  auto x = parse_version(a);
  auto y = parse_version(b);
  EXPECT_TRUE(x.ok()) << a;
  EXPECT_TRUE(y.ok()) << b;
  return compare_versions(*x, *y);
}

// Shows the accepted form: one to four parts of plain decimal digits with single dots, no leading
// zero unless the part is just "0", and no sign, prefix, suffix, whitespace, comma, exponent or
// fullwidth digit. A single part is enough ("2"). A part of 999999999 is read, but "1234567890" is
// refused.
TEST(Version, ReadsDottedNumbersOnly) {
  for (const char* good : {"1.4.0", "0", "2", "1.10.3.7", "0.0.1", "999999999.0"}) {
    EXPECT_TRUE(parse_version(good).ok()) << good;
  }
  for (const char* bad : {"", ".", "1.", ".1", "1..0", "1.4.0-beta", "v1.4.0", " 1.4.0", "1.4.0 ", "1.04.0",
                          "01", "1.2.3.4.5", "1234567890", "-1", "+1", "1,4", "１.4", "1.4.0\n", "1e3"}) {
    EXPECT_FALSE(parse_version(bad).ok()) << bad;
  }
  // parts keeps the numbers in the order written, as unsigned 32-bit values.
  EXPECT_EQ(parse_version("1.10.3")->parts, (std::vector<std::uint32_t>{1, 10, 3}));
  // The error quotes the refused text and shows an example of the expected form.
  EXPECT_EQ(parse_version("1.04").error(), "the version \"1.04\" is not dotted numbers such as 1.4.0");
}

TEST(Version, ComparesNumberByNumberNeverAsText) {
  EXPECT_EQ(order("1.10.0", "1.9.0"), std::strong_ordering::greater);
  EXPECT_EQ(order("1.9.9", "1.10.0"), std::strong_ordering::less);
  EXPECT_EQ(order("1.5.0", "1.4.0"), std::strong_ordering::greater);
  EXPECT_EQ(order("1.4.0", "1.4.0"), std::strong_ordering::equal);
  EXPECT_EQ(order("1.5", "1.5.0"), std::strong_ordering::equal);
  EXPECT_EQ(order("1.5.0.1", "1.5"), std::strong_ordering::greater);
  EXPECT_EQ(order("2", "1.99.99"), std::strong_ordering::greater);
  EXPECT_EQ(order("0.9", "1"), std::strong_ordering::less);
  EXPECT_EQ(order("999999999", "999999998.999999999"), std::strong_ordering::greater);
}

// A signature in minisign's four-line layout: an untrusted comment, a signature line, a trusted
// comment carrying "version:1.5.0", and a global signature line. These tests only carry it through
// the manifest and compare it as text.
const char* kSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUSzbZjpSHeRbkLwOXUlUKRnnCyWCjX1DWHAUcW3opvigFmgod7UhBviFnurkhHE65FR1jHkwT3K2A/cYh2vfdCpNiXBrOT6egI=\n"
    "trusted comment: version:1.5.0 file:wimbler\n"
    "MhTcS9E87ZiIALt0Z/47lLfLEB5a3x1DqtuHTUO5izS5fx0WXWTSRliaEvosE6qdJt2Rwhi1OhKTIr5UcVh0AQ==\n";

// Splices raw JSON fragments into the text, so a case can put any JSON value (a bare number, a
// list, true) in each slot. extra goes just before the closing brace and must begin with its own
// comma. The signature goes through dump so its newlines become JSON escapes. With the defaults,
// the result is a manifest that parses.
std::string manifest(const std::string& version = "\"1.5.0\"",
                     const std::string& url = "\"https://updates.example.org/dl/wimbler/wimbler-1.5.0\"",
                     const std::string& size = "49993888", const std::string& extra = "") {
  nlohmann::json sig = kSignature;
  return "{\"version\": " + version + ", \"url\": " + url + ", \"size\": " + size + ", \"signature\": " + sig.dump() +
         extra + "}";
}

TEST(UpdateManifest, ReadsTheFourKeys) {
  auto m = parse_update_manifest(manifest());
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->version, "1.5.0");
  EXPECT_EQ(m->url, "https://updates.example.org/dl/wimbler/wimbler-1.5.0");
  EXPECT_EQ(m->size, 49993888u);
  EXPECT_EQ(m->signature, kSignature);

  // Any key order, JSON whitespace around.
  nlohmann::json sig = kSignature;
  // Key order is free and whitespace around the object is accepted. A size of 1 is the smallest
  // accepted, since 0 is refused below. A literal IP with a port passes the address check.
  auto reordered = parse_update_manifest("\n { \"signature\": " + sig.dump() +
                                         ", \"size\": 1, \"url\": \"https://127.0.0.1:8443/p\", \"version\": \"2\" }\n");
  ASSERT_TRUE(reordered.ok()) << reordered.error();
  EXPECT_EQ(reordered->size, 1u);
}

TEST(UpdateManifest, RefusesEverythingElse) {
  nlohmann::json sig = kSignature;
  // A case with an empty error is only checked for refusal, not for its message. Every case except
  // "an array" is a well-formed object apart from its one fault. "too long" and "nested too deep"
  // also carry the unknown key "x", yet "too long" reports its length, so the length limit is
  // checked before the keys. A duplicate key is refused rather than resolved to one value. The cap
  // message shows kMaxPackageBytes as 268435456 by rendering kMaxPackageBytes + 1 as 268435457.
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"not JSON", "version=1.5.0", ""},
      {"trailing text", manifest() + "x", ""},
      {"byte-order mark", "\xEF\xBB\xBF" + manifest(), ""},
      {"an array", "[" + manifest() + "]", "the manifest is not a JSON object"},
      {"unknown key", manifest("\"1.5.0\"", "\"https://a.example/p\"", "1", ", \"notes\": \"x\""),
       "the manifest has an unknown key \"notes\""},
      {"duplicate key", manifest("\"1.5.0\"", "\"https://a.example/p\"", "1", ", \"size\": 2"), ""},
      {"version a number", manifest("1.5"), "the manifest's \"version\" is not a text"},
      {"version not dotted numbers", manifest("\"1.5.0-rc1\""),
       "the manifest's \"version\": the version \"1.5.0-rc1\" is not dotted numbers such as 1.4.0"},
      {"url a list", manifest("\"1.5.0\"", "[\"https://a.example/p\"]"), "the manifest's \"url\" is not a text"},
      {"plain http", manifest("\"1.5.0\"", "\"http://a.example/p\""),
       "the manifest's \"url\": the address is not an https address"},
      {"file address", manifest("\"1.5.0\"", "\"file:///tmp/wimbler\""),
       "the manifest's \"url\": the address is not an https address"},
      {"size a text", manifest("\"1.5.0\"", "\"https://a.example/p\"", "\"10\""),
       "the manifest's \"size\" is not a whole number of bytes"},
      {"size negative", manifest("\"1.5.0\"", "\"https://a.example/p\"", "-1"),
       "the manifest's \"size\" is not a whole number of bytes"},
      {"size fractional", manifest("\"1.5.0\"", "\"https://a.example/p\"", "10.5"),
       "the manifest's \"size\" is not a whole number of bytes"},
      {"size with exponent", manifest("\"1.5.0\"", "\"https://a.example/p\"", "1e6"),
       "the manifest's \"size\" is not a whole number of bytes"},
      {"size zero", manifest("\"1.5.0\"", "\"https://a.example/p\"", "0"), "the manifest's \"size\" is 0"},
      {"size over the cap", manifest("\"1.5.0\"", "\"https://a.example/p\"", std::to_string(kMaxPackageBytes + 1)),
       "the manifest's \"size\" 268435457 is more than the limit of 268435456 bytes"},
      {"size true", manifest("\"1.5.0\"", "\"https://a.example/p\"", "true"),
       "the manifest's \"size\" is not a whole number of bytes"},
      {"no signature", R"({"version":"1.5.0","url":"https://a.example/p","size":1})",
       "the manifest has no \"signature\""},
      {"no version", "{\"url\":\"https://a.example/p\",\"size\":1,\"signature\":" + sig.dump() + "}",
       "the manifest has no \"version\""},
      {"signature null", R"({"version":"1.5.0","url":"https://a.example/p","size":1,"signature":null})",
       "the manifest's \"signature\" is not a text"},
      {"signature empty", R"({"version":"1.5.0","url":"https://a.example/p","size":1,"signature":""})",
       "the manifest's \"signature\" is empty"},
      {"signature huge",
       "{\"version\":\"1.5.0\",\"url\":\"https://a.example/p\",\"size\":1,\"signature\":\"" + std::string(5000, 'A') +
           "\"}",
       "the manifest's \"signature\" is longer than 4096 bytes"},
      {"nested too deep", manifest("\"1.5.0\"", "\"https://a.example/p\"", "1", ", \"x\": [[[[[1]]]]]"), ""},
      {"too long", manifest("\"1.5.0\"", "\"https://a.example/p\"", "1", ", \"x\": \"" + std::string(70000, 'a') + "\""),
       "the manifest is longer than 65536 bytes"},
  };
  // ASSERT_FALSE stops the loop at the first case that is wrongly accepted and reports its name.
  for (const auto& c : cases) {
    auto m = parse_update_manifest(c.text);
    ASSERT_FALSE(m.ok()) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(m.error(), c.error) << c.name;
    }
  }
}

// Unknown keys are echoed for the log in a tidied form. The JSON escape \n gives a key with a real
// newline, which appears as "?". A 100-character key is cut to its first 40 characters plus an
// ellipsis (U+2026).
TEST(UpdateManifest, UnknownKeysAreQuotedOnOneShortLine) {
  auto m = parse_update_manifest(manifest("\"1.5.0\"", "\"https://a.example/p\"", "1", ", \"a\\nb\": 1"));
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), "the manifest has an unknown key \"a?b\"");
  auto long_key = parse_update_manifest(
      manifest("\"1.5.0\"", "\"https://a.example/p\"", "1", ", \"" + std::string(100, 'k') + "\": 1"));
  ASSERT_FALSE(long_key.ok());
  EXPECT_EQ(long_key.error(), "the manifest has an unknown key \"" + std::string(40, 'k') + "\u2026\"");
}

// The second argument takes the place of kMaxPackageBytes. A size equal to the cap is accepted and
// one byte over is refused.
TEST(UpdateManifest, TheSizeCapIsAParameter) {
  EXPECT_TRUE(parse_update_manifest(manifest("\"1.5.0\"", "\"https://a.example/p\"", "1000"), 1000).ok());
  EXPECT_FALSE(parse_update_manifest(manifest("\"1.5.0\"", "\"https://a.example/p\"", "1001"), 1000).ok());
}

// An address passes only with the lowercase scheme "https" and a nonempty host. The host may be a
// punycode name, an IPv4 literal or a hex IPv6 literal in brackets. A port must be digits from 1
// to 65535 and must not be empty. A query with percent escapes is allowed. Refused: user
// information, a fragment, spaces, control bytes, quotes, backslashes, braces, underscores or
// non-ASCII letters in the host, and a host that begins with a hyphen.
TEST(UpdateUrl, HttpsWithAHostOnly) {
  for (const char* good : {"https://updates.example.org/dl/wimbler/wimbler", "https://127.0.0.1:8443/p?x=1&y=%20",
                           "https://[::1]:443/p", "https://a.example", "https://a.example/", "https://xn--bcher-kva.example/~x"}) {
    EXPECT_TRUE(check_update_url(good).ok()) << good;
  }
  for (const char* bad : {"http://a.example/p", "HTTPS://a.example/p", "ftp://a.example/p", "https:/a.example/p",
                          "https://", "https:///p", "https://:443/p", "https://user:pw@a.example/p",
                          "https://a.example/p#frag", "https://a.example/a b", "https://a.example/\x01",
                          "https://a.example:0/p", "https://a.example:65536/p", "https://a.example:/p",
                          "https://a.example:8x/p", "https://[::1/p", "https://[zz]/p", "https://a_b.example/p",
                          "https://a.example/\"x\"", "https://a.example/p\\q", "https://bü.example/p",
                          "https://-a.example/p", "https://a.example/{x}", "javascript:alert(1)"}) {
    EXPECT_FALSE(check_update_url(bad).ok()) << bad;
  }
  // The 19-byte prefix plus kMaxUpdateUrlBytes path bytes always exceeds kMaxUpdateUrlBytes.
  EXPECT_FALSE(check_update_url("https://a.example/" + std::string(kMaxUpdateUrlBytes, 'p')).ok());
  // A user name alone, with no password, is enough to be refused with this message.
  EXPECT_EQ(check_update_url("https://u@a.example/").error(), "the address carries user information");
}

// The comment must begin with exactly "version:", followed at once by a valid version. The version
// runs to the first space or tab, and whatever follows is ignored. A comma does not end it, so
// "1.5.0,file:x" fails as a version. A version placed later in the comment is not looked for.
// value_or("") turns a failure into an empty text for the comparisons.
TEST(TrustedComment, CarriesTheVersionFirst) {
  EXPECT_EQ(version_from_trusted_comment("version:1.5.0").value_or(""), "1.5.0");
  EXPECT_EQ(version_from_trusted_comment("version:1.5.0 file:wimbler").value_or(""), "1.5.0");
  EXPECT_EQ(version_from_trusted_comment("version:1.10.2\tfile:wimbler\thashed").value_or(""), "1.10.2");
  for (const char* bad : {"", "version:", "version: 1.5.0", "Version:1.5.0", "timestamp:1 file:wimbler version:1.5.0",
                          "version:1.5.0-beta", "version:1.5.0,file:x", "file:wimbler", "version=1.5.0"}) {
    EXPECT_FALSE(version_from_trusted_comment(bad).ok()) << bad;
  }
  // Without the "version:" prefix the error names the missing prefix, not the text that followed.
  EXPECT_EQ(version_from_trusted_comment("timestamp:1").error(),
            "the signature's trusted comment does not begin with \"version:\"");
}

}  // namespace
}  // namespace wimbler::platform
