#pragma once
// Minisign public keys and signatures (the format of the `minisign` tool), verified with libsodium.
//
// Public key: the base64 text of "Ed" + key id (8 bytes) + Ed25519 public key (32 bytes); given either
// as that one line (`minisign -G` prints it; the build setting holds it so) or as the key file, whose
// first line is "untrusted comment: ..." and whose second line is the base64 text.
//
// Signature file, four lines (a line may end in "\r\n"; nothing but empty lines may follow):
//   untrusted comment: <anything>
//   <base64 of "ED" + key id (8) + Ed25519 signature (64) of the file's BLAKE2b-512 hash>
//   trusted comment: <text>
//   <base64 of the global signature (64): Ed25519 over the 64 signature bytes + the text's bytes>
// Only the prehashed algorithm "ED" (minisign's default since 0.10) is accepted; the legacy "Ed",
// which signs the whole file, is refused. The key ids of key and signature must match.
//
// What the trusted comment must say for an update (its version) is in platform/update_manifest.hpp.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace wimbler::linux_platform {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};  // over the BLAKE2b-512 hash of the file
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted_comment
};

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The key id as minisign shows it ("6E917748E9986DB3": the 8 bytes read as a little-endian number).
std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id);

// Checks the signature of the whole content of the open file descriptor (read from offset 0 with
// pread, the file position is left alone), then the global signature over the trusted comment.
// Success means both hold under the key; the trusted comment is then authentic.
Status verify_minisign_fd(const MinisignPublicKey& key, const MinisignSignature& signature, int fd);

// The same for bytes in memory.
Status verify_minisign_data(const MinisignPublicKey& key, const MinisignSignature& signature,
                            std::string_view data);

}  // namespace wimbler::linux_platform
