/*
 * Parses minisign public keys and four-line signature files into plain structs, and checks a file
 * descriptor's content or an in-memory buffer against them with libsodium. Every public function
 * first calls ready(), so the library is set up before any decoding or hashing. Parsing splits the
 * text with lines_of, decodes fixed-size base64 blobs with decode_base64 and checks the two-byte
 * algorithm tag before copying out the key id and key or signature bytes. Verification hashes the
 * content with BLAKE2b-512, then check_against compares key ids, verifies the Ed25519 signature
 * over that hash and finally the global signature over the signature bytes followed by the comment
 * text.
 */
#include "platform/linux/minisign.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace wimbler::linux_platform {
namespace {

// Texts longer than this are refused before they are split, which bounds the line vector and the
// decode work.
constexpr std::size_t kMaxTextBytes = 8192;
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Prehashed minisign signs exactly this 64-byte digest; the static_assert below ties the raw
// layouts (32-byte key, 64-byte signatures) to libsodium's sizes.
constexpr std::size_t kHashBytes = crypto_generichash_BYTES_MAX;  // 64: BLAKE2b-512

static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_BYTES == 64 && kHashBytes == 64);

Status ready() {
  // As a function-local static, sodium_init runs on the first call only, and its result is kept,
  // so a failed start fails every later call the same way.
  static const int initialised = sodium_init();  // thread-safe and idempotent; -1 on failure
  if (initialised < 0) return fail("the cryptography library cannot start");
  return {};
}

// Decodes standard base64 (with padding) of exactly `want` bytes; nothing else on the line.
bool decode_base64(std::string_view text, std::uint8_t* out, std::size_t want) {
  if (text.empty()) return false;
  // The buffer holds exactly `want` bytes, so a longer payload makes sodium_base642bin fail
  // instead of writing past it, and a shorter one is caught by the length check.
  std::vector<unsigned char> buffer(want);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(buffer.data(), buffer.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  // With no ignored characters, decoding stops at the first non-base64 character, so `end` short
  // of the text's end means trailing text such as a space, which is refused.
  if (length != want || end != text.data() + text.size()) return false;
  std::memcpy(out, buffer.data(), want);
  return true;
}

// Lines split at "\n", each without a final "\r".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // Only one "\r" is removed, so "a\r\n" gives "a" but "a\r\r\n" gives "a\r".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A final newline yields a final empty line: "a\nb\n" gives "a", "b", "".
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

Status check_against(const MinisignPublicKey& key, const MinisignSignature& signature,
                     const std::uint8_t (&hash)[kHashBytes]) {
  if (auto r = ready(); !r) return r;
  // The ids are compared before any signature check, so a mismatch reports both ids instead of a
  // bare verification failure.
  if (signature.key_id != key.key_id) {
    return fail("the package is signed by key " + minisign_key_id_text(signature.key_id) +
                ", not by the update key " + minisign_key_id_text(key.key_id));
  }
  if (crypto_sign_verify_detached(signature.signature.data(), hash, kHashBytes, key.key.data()) != 0) {
    return fail("the package's signature does not verify: the file is not the one that was signed");
  }
  // The global signature covers the 64 signature bytes followed by the comment text, so it is
  // checked against that concatenation.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    return fail("the signature's trusted comment does not verify");
  }
  return {};
}

}  // namespace

std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Bytes are written last to first, two uppercase hex digits each: ids 01 02 03 04 05 06 07 08
  // give "0807060504030201".
  for (std::size_t i = key_id.size(); i-- > 0;) {
    text += kHex[key_id[i] >> 4];
    text += kHex[key_id[i] & 0x0F];
  }
  return text;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  if (auto r = ready(); !r) return Error{r.error()};
  if (text.size() > kMaxTextBytes) return fail("the public key is too long");
  std::vector<std::string_view> lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string_view encoded;
  if (lines.size() == 1) {
    encoded = lines[0];
  } else if (lines.size() == 2 && lines[0].substr(0, kUntrustedPrefix.size()) == kUntrustedPrefix) {
    encoded = lines[1];
  } else {
    return fail("the public key is neither a minisign key line nor a minisign key file");
  }
  // 42 bytes: a 2-byte tag, an 8-byte key id, a 32-byte Ed25519 key.
  std::uint8_t raw[2 + 8 + 32];
  if (!decode_base64(encoded, raw, sizeof raw)) return fail("the public key is not the base64 text of a minisign key");
  if (raw[0] != 'E' || raw[1] != 'd') return fail("the public key is not an Ed25519 minisign key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw + 2, 8);
  std::memcpy(key.key.data(), raw + 10, 32);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  if (auto r = ready(); !r) return Error{r.error()};
  if (text.size() > kMaxTextBytes) return fail("the signature is too long");
  const std::vector<std::string_view> lines = lines_of(text);
  // A trailing newline makes lines_of return an empty fifth line; only empty lines are allowed
  // past the fourth.
  for (std::size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].empty()) return fail("the signature has text after its fourth line");
  }
  if (lines.size() < 4) return fail("the signature is not four lines");
  if (lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix) {
    return fail("the signature's first line is not an untrusted comment");
  }
  std::uint8_t raw[2 + 8 + 64];
  if (!decode_base64(lines[1], raw, sizeof raw)) return fail("the signature's second line is not a minisign signature");
  // The legacy tag "Ed" gets its own message; only "ED" gets past the next check.
  if (raw[0] == 'E' && raw[1] == 'd') {
    return fail("the signature uses minisign's legacy algorithm; only prehashed signatures are accepted");
  }
  if (raw[0] != 'E' || raw[1] != 'D') return fail("the signature's algorithm is unknown");
  if (lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) {
    return fail("the signature's third line is not a trusted comment");
  }
  MinisignSignature signature;
  std::memcpy(signature.key_id.data(), raw + 2, 8);
  std::memcpy(signature.signature.data(), raw + 10, 64);
  // The text after "trusted comment: " is kept byte for byte, since those bytes are what the
  // global signature covers.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  if (!decode_base64(lines[3], signature.global_signature.data(), signature.global_signature.size())) {
    return fail("the signature's fourth line is not a global signature");
  }
  return signature;
}

Status verify_minisign_fd(const MinisignPublicKey& key, const MinisignSignature& signature, int fd) {
  if (auto r = ready(); !r) return r;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kHashBytes);
  std::vector<unsigned char> buffer(1u << 16);
  off_t offset = 0;
  while (true) {
    // pread at an explicit offset leaves the descriptor's file position untouched; EINTR retries
    // the same read, and 0 marks the end.
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("cannot read the package to check it: ") + std::strerror(errno));
    }
    if (n == 0) break;
    crypto_generichash_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    offset += n;
  }
  std::uint8_t hash[kHashBytes];
  crypto_generichash_final(&state, hash, kHashBytes);
  return check_against(key, signature, hash);
}

Status verify_minisign_data(const MinisignPublicKey& key, const MinisignSignature& signature,
                            std::string_view data) {
  if (auto r = ready(); !r) return r;
  std::uint8_t hash[kHashBytes];
  // The whole buffer is hashed in one call, giving the same digest the descriptor path builds
  // chunk by chunk.
  crypto_generichash(hash, kHashBytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  return check_against(key, signature, hash);
}

}  // namespace wimbler::linux_platform
