// The bridge's wire format, the Range header and the MIME table.

#include <gtest/gtest.h>

#include "platform/assets.hpp"
#include "platform/bridge_message.hpp"
#include "platform/http_range.hpp"

namespace wimbler::platform {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

TEST(BridgeMessage, ReadsInvokeAndWindowMessages) {
  auto m = parse_bridge_message(
      R"({"t":"0123456789abcdef0123456789abcdef","k":"invoke","c":"ring_now","a":{"message":"hi"}})", kToken);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->kind, BridgeMessage::Kind::Invoke);
  EXPECT_EQ(m->name, "ring_now");
  EXPECT_EQ(m->value, nlohmann::json({{"message", "hi"}}));

  m = parse_bridge_message(
      R"({"t":"0123456789abcdef0123456789abcdef","k":"window","op":"startDragging","v":null})", kToken);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->kind, BridgeMessage::Kind::Window);
  EXPECT_EQ(m->name, "startDragging");
}

TEST(BridgeMessage, RefusesMalformedAndForeignMessages) {
  const char* cases[] = {
      "",
      "not json",
      "[1,2]",
      R"("just a string")",
      R"({"k":"invoke","c":"echo","a":{}})",                                          // no token
      R"({"t":"0123456789abcdef0123456789abcdee","k":"invoke","c":"echo","a":{}})",  // wrong token
      R"({"t":"0123456789abcdef","k":"invoke","c":"echo","a":{}})",                  // short token
      R"({"t":5,"k":"invoke","c":"echo","a":{}})",
      R"({"t":"0123456789abcdef0123456789abcdef","k":"other","c":"echo","a":{}})",
      R"({"t":"0123456789abcdef0123456789abcdef","c":"echo","a":{}})",
      R"({"t":"0123456789abcdef0123456789abcdef","k":"invoke","c":7,"a":{}})",
      R"({"t":"0123456789abcdef0123456789abcdef","k":"invoke","a":{}})",
      R"({"t":"0123456789abcdef0123456789abcdef","k":"invoke","c":"echo"})",         // no args
      R"({"t":"0123456789abcdef0123456789abcdef","k":"window","v":true})",
  };
  for (const char* text : cases) {
    auto m = parse_bridge_message(text, kToken);
    ASSERT_FALSE(m.ok()) << text;
    EXPECT_EQ(m.error(), kInvalidMessage);
  }
  EXPECT_FALSE(parse_bridge_message(R"({"t":"","k":"invoke","c":"x","a":{}})", "").ok())
      << "an empty token never matches";
}

TEST(BridgeMessage, RepliesCarryTheirOutcomeInTheFirstCharacter) {
  EXPECT_EQ(encode_reply(PageValue(nlohmann::json{{"b", 2}, {"a", 1}})), R"(1{"a":1,"b":2})");
  EXPECT_EQ(encode_reply(PageValue(nullptr)), "1null");
  EXPECT_EQ(encode_reply(fail("Wrong password.")), "0Wrong password.");
  EXPECT_EQ(encode_reply(fail(command_not_found_text("nope"))), "0Command nope not found");
  // Invalid UTF-8 in a reply is replaced instead of failing the call.
  EXPECT_EQ(page_json(nlohmann::json(std::string("a\xff") + "b")), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(HttpRange, AnswersOneRangeAndSendsTheRestWhole) {
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeKind kind;
    std::uint64_t first;
    std::uint64_t last;
  };
  const Case cases[] = {
      {"bytes=0-1445", 84211, RangeKind::Partial, 0, 1445},
      {"bytes=100-", 1000, RangeKind::Partial, 100, 999},
      {"bytes=990-5000", 1000, RangeKind::Partial, 990, 999},
      {"bytes=-100", 1000, RangeKind::Partial, 900, 999},
      {"bytes=-5000", 1000, RangeKind::Partial, 0, 999},
      {" bytes = 5 - 9 ", 1000, RangeKind::Whole, 0, 0},  // spaces inside the unit: not ours
      {"bytes=5 - 9", 1000, RangeKind::Partial, 5, 9},
      {"bytes=1000-", 1000, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=-0", 1000, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=9-5", 1000, RangeKind::Whole, 0, 0},
      {"bytes=0-1,5-9", 1000, RangeKind::Whole, 0, 0},
      {"items=0-1", 1000, RangeKind::Whole, 0, 0},
      {"bytes=a-b", 1000, RangeKind::Whole, 0, 0},
      {"bytes=18446744073709551616-", 1000, RangeKind::Whole, 0, 0},
      {"", 1000, RangeKind::Whole, 0, 0},
  };
  for (const Case& c : cases) {
    const RangeAnswer a = parse_range(c.header, c.size);
    EXPECT_EQ(a.kind, c.kind) << c.header;
    if (c.kind == RangeKind::Partial) {
      EXPECT_EQ(a.range.first, c.first) << c.header;
      EXPECT_EQ(a.range.last, c.last) << c.header;
    }
  }
  EXPECT_EQ(content_range(parse_range("bytes=0-1445", 84211), 84211), "bytes 0-1445/84211");
  EXPECT_EQ(content_range(parse_range("bytes=2000-", 1000), 1000), "bytes */1000");
}

TEST(MimeTypes, ByExtension) {
  EXPECT_EQ(mime_type_for("/dog.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for("/shared.css"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_type_for("/clips/dog/sleep.WEBM"), "video/webm");
  EXPECT_EQ(mime_type_for("/sfx/bark.wav"), "audio/wav");
  EXPECT_EQ(mime_type_for("/masks/sleep.bin"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("/a.dir/noext"), "application/octet-stream");
}

}  // namespace
}  // namespace wimbler::platform
