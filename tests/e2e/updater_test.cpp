// The Linux updater on the real platform: minisign keys and signatures made at test time by Debian's
// `minisign` command (an independent signer, not our code), checked by our libsodium reader; the file
// updater's check and install against an in-memory Http and against libcurl talking to a loopback
// HTTPS server with a certificate from a test CA (tls_server.py).

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake/recording_http.hpp"
#include "platform/linux/curl_http.hpp"
#include "platform/linux/file_updater.hpp"
#include "platform/linux/minisign.hpp"
#include "platform/update_manifest.hpp"

namespace wimbler::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads in binary mode, so the random package bytes, NULs included, come back exactly as written.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Truncates, then writes in binary mode, so the file holds exactly the given string and nothing
// from an earlier write.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Seeded, so the same seed always gives the same bytes; each byte is the low 8 bits of one draw.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// Tells a file renamed into place from the old file rewritten in place; a failing stat fails the
// test and returns 0 from the zeroed struct.
ino_t inode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// Runs a command line (our own fixed arguments and mkdtemp paths, nothing from outside).
void run(const std::string& command) {
  // All three standard streams are redirected, so minisign neither waits for input nor prints; any
  // nonzero status fails the test.
  const int rc = std::system((command + " </dev/null >/dev/null 2>&1").c_str());
  ASSERT_EQ(rc, 0) << command << " (is Debian's minisign installed? scripts/packages.txt lists it)";
}

// Reads n + 1 lines and returns the last one read, so n counts from 0: line_of(text, 1) is the
// second line.
std::string line_of(const std::string& text, int n) {
  std::istringstream in(text);
  std::string line;
  for (int i = 0; i <= n; ++i) std::getline(in, line);
  return line;
}

// A scratch folder with minisign key pairs, an "installed" program and a package.
class SignedFiles : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in the buffer itself and creates the folder; every file a test
  // makes goes under the path it returns.
  SignedFiles() {
    char pattern[] = "/tmp/wimbler-updater-XXXXXX";
    root_ = ::mkdtemp(pattern);
  }
  // Owner permissions are added to the root first because a test changes its mode; the error_code
  // overloads keep a failed cleanup from throwing in a destructor.
  ~SignedFiles() override {
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }

  // minisign -G without a password; returns the public key file's path.
  fs::path make_key(const std::string& name) {
    // -W writes the secret key without a password, so later signing needs no input; the pair is
    // <name>.pub and <name>.key in root_.
    const fs::path pub = root_ / (name + ".pub");
    const fs::path sec = root_ / (name + ".key");
    run("minisign -G -W -p '" + pub.string() + "' -s '" + sec.string() + "'");
    return pub;
  }

  // minisign -S with a trusted comment; returns the signature file's text.
  std::string sign(const std::string& key, const fs::path& file, const std::string& comment,
                   const std::string& extra = "") {
    // Any earlier signature is removed first, so the returned text is the one just written; the
    // comment goes inside single quotes and must contain none. extra carries further options such
    // as -l.
    const fs::path sig = file.string() + ".minisig";
    fs::remove(sig);
    run("minisign -S " + extra + " -s '" + (root_ / (key + ".key")).string() + "' -m '" + file.string() + "' -t '" +
        comment + "' -x '" + sig.string() + "'");
    return read_text(sig);
  }

  // The second line of the key file: the bare base64 key, without its untrusted comment line.
  std::string key_line(const std::string& key) const { return line_of(read_text(root_ / (key + ".pub")), 1); }

  fs::path root_;
};

// ---------------------------------------------------------------------------------------------------
// Minisign keys and signatures.

TEST_F(SignedFiles, MinisignKeyAndSignatureVerify) {
  // The key is parsed both from the whole two-line file and from its key line alone, and both must
  // give the same key.
  const fs::path pub = make_key("a");
  const fs::path file = root_ / "wimbler";
  const std::string content = random_bytes(200'000, 1);
  write_text(file, content);
  const std::string sig_text = sign("a", file, "version:1.5.0 file:wimbler");

  auto from_file = parse_minisign_public_key(read_text(pub));
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  auto from_line = parse_minisign_public_key(key_line("a"));
  ASSERT_TRUE(from_line.ok()) << from_line.error();
  EXPECT_EQ(from_file->key, from_line->key);
  // "untrusted comment: minisign public key 6E917748E9986DB3" (keygen writes no leading zeros)
  const std::string first = line_of(read_text(pub), 0);
  const std::string prefix = "untrusted comment: minisign public key ";
  ASSERT_EQ(first.substr(0, prefix.size()), prefix);
  // The ids are compared as hex numbers, so leading zero digits on either side make no difference.
  EXPECT_EQ(std::stoull(first.substr(prefix.size()), nullptr, 16),
            std::stoull(minisign_key_id_text(from_file->key_id), nullptr, 16));
  EXPECT_EQ(minisign_key_id_text(from_file->key_id).size(), 16u);

  auto sig = parse_minisign_signature(sig_text);
  ASSERT_TRUE(sig.ok()) << sig.error();
  EXPECT_EQ(sig->trusted_comment, "version:1.5.0 file:wimbler");
  EXPECT_EQ(sig->key_id, from_file->key_id);
  // The version is the text after "version:" in the trusted comment, here 1.5.0.
  EXPECT_EQ(platform::version_from_trusted_comment(sig->trusted_comment).value_or(""), "1.5.0");

  // The descriptor starts at offset 1000, yet verification succeeds and the offset is still 1000
  // afterwards, so the whole file is read without moving the caller's position.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 1000, SEEK_SET), 1000);
  const Status by_fd = verify_minisign_fd(*from_file, *sig, fd);
  EXPECT_TRUE(by_fd.ok()) << by_fd.error();
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1000) << "the file position is left alone";
  ::close(fd);
  const Status by_data = verify_minisign_data(*from_file, *sig, content);
  EXPECT_TRUE(by_data.ok()) << by_data.error();

  // Line ends "\r\n" are read as minisign reads them.
  std::string crlf;
  // Every "\n" becomes "\r\n", and the parsed signature must still verify the same content.
  for (char c : sig_text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto sig_crlf = parse_minisign_signature(crlf);
  ASSERT_TRUE(sig_crlf.ok()) << sig_crlf.error();
  EXPECT_TRUE(verify_minisign_data(*from_file, *sig_crlf, content).ok());

  // The empty file signs and verifies too.
  write_text(root_ / "empty", "");
  auto empty_sig = parse_minisign_signature(sign("a", root_ / "empty", "version:1"));
  ASSERT_TRUE(empty_sig.ok());
  EXPECT_TRUE(verify_minisign_data(*from_file, *empty_sig, "").ok());
}

TEST_F(SignedFiles, MinisignRefusesAChangedFileAnotherKeyAndAChangedComment) {
  // Two keys sign the same content, so a wrong key, a changed file and a changed comment can each
  // be told apart by their error text.
  make_key("a");
  make_key("b");
  const fs::path file = root_ / "wimbler";
  std::string content = random_bytes(50'000, 2);
  write_text(file, content);
  auto key_a = parse_minisign_public_key(key_line("a"));
  auto key_b = parse_minisign_public_key(key_line("b"));
  ASSERT_TRUE(key_a.ok() && key_b.ok());
  auto by_a = parse_minisign_signature(sign("a", file, "version:1.5.0"));
  auto by_b = parse_minisign_signature(sign("b", file, "version:1.5.0"));
  ASSERT_TRUE(by_a.ok() && by_b.ok());
  ASSERT_TRUE(verify_minisign_data(*key_a, *by_a, content).ok());

  std::string changed = content;
  // Flips the lowest bit of one byte inside the 50 000; a single changed bit must already fail.
  changed[31'337] = static_cast<char>(changed[31'337] ^ 0x01);
  EXPECT_EQ(verify_minisign_data(*key_a, *by_a, changed).error(),
            "the package's signature does not verify: the file is not the one that was signed");
  // Dropping the last byte fails too.
  EXPECT_FALSE(verify_minisign_data(*key_a, *by_a, content.substr(0, content.size() - 1)).ok());

  // When the signature's key id is not the key's, the error names both ids instead of calling the
  // signature bad.
  EXPECT_EQ(verify_minisign_data(*key_a, *by_b, content).error(),
            "the package is signed by key " + minisign_key_id_text(key_b->key_id) + ", not by the update key " +
                minisign_key_id_text(key_a->key_id));

  // B's signature passed off under A's key id: the key id matches, the signature does not.
  MinisignSignature forged = *by_b;
  forged.key_id = key_a->key_id;
  EXPECT_EQ(verify_minisign_data(*key_a, forged, content).error(),
            "the package's signature does not verify: the file is not the one that was signed");

  // The trusted comment changed after signing (the file signature still holds).
  MinisignSignature relabelled = *by_a;
  relabelled.trusted_comment = "version:9.0.0";
  EXPECT_EQ(verify_minisign_data(*key_a, relabelled, content).error(), "the signature's trusted comment does not verify");
  // The comment of A's other signature moved over, with its own global signature: still refused,
  // because the global signature covers this file's signature bytes.
  auto other = parse_minisign_signature(sign("a", root_ / "b.pub", "version:9.0.0"));
  ASSERT_TRUE(other.ok());
  relabelled.global_signature = other->global_signature;
  EXPECT_EQ(verify_minisign_data(*key_a, relabelled, content).error(), "the signature's trusted comment does not verify");
}

TEST_F(SignedFiles, MinisignLegacySignaturesAreRefused) {
  make_key("a");
  const fs::path file = root_ / "wimbler";
  write_text(file, "program");
  // -l has minisign write the legacy algorithm; the parser refuses it outright instead of
  // verifying it.
  const std::string legacy = sign("a", file, "version:1.5.0", "-l");
  ASSERT_EQ(line_of(legacy, 1).substr(0, 2), "RW") << "minisign -l writes the \"Ed\" algorithm";
  EXPECT_EQ(parse_minisign_signature(legacy).error(),
            "the signature uses minisign's legacy algorithm; only prehashed signatures are accepted");
}

// Base64 of bytes, for hand-made texts.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  // The length libsodium reports leaves room for a NUL, so the buffer ends one char past the
  // base64 text.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// Each bad entry breaks a valid four-line signature in one way; l0 to l3 are its untrusted
// comment, signature line, trusted comment and global signature.
TEST_F(SignedFiles, MinisignTextsOfAnyOtherFormAreRefused) {
  make_key("a");
  write_text(root_ / "f", "x");
  const std::string good = sign("a", root_ / "f", "version:1.5.0");
  ASSERT_TRUE(parse_minisign_signature(good).ok());
  const std::string l0 = line_of(good, 0), l1 = line_of(good, 1), l2 = line_of(good, 2), l3 = line_of(good, 3);
  // 74 bytes is the decoded size of a signature line (2-byte algorithm, 8-byte key id, 64-byte
  // signature), so only the algorithm tag is wrong.
  const std::string unknown_alg = base64(std::vector<std::uint8_t>(74, 'X'));
  for (const std::string& bad : {
           std::string(), l0 + "\n" + l1 + "\n" + l2 + "\n",                                // three lines
           l0 + "\n" + l1 + "\n" + l2 + "\n" + l3 + "\nmore\n",                              // a fifth line
           "comment: x\n" + l1 + "\n" + l2 + "\n" + l3 + "\n",                               // not untrusted
           l0 + "\n" + l1.substr(0, l1.size() - 4) + "\n" + l2 + "\n" + l3 + "\n",           // short signature
           l0 + "\n" + l1 + "=\n" + l2 + "\n" + l3 + "\n",                                   // text after base64
           l0 + "\n " + l1 + "\n" + l2 + "\n" + l3 + "\n",                                   // space before
           l0 + "\n" + unknown_alg + "\n" + l2 + "\n" + l3 + "\n",                          // algorithm "XX"
           l0 + "\n" + l1 + "\ntrusted comment:version:1.5.0\n" + l3 + "\n",                 // no space
           l0 + "\n" + l1 + "\n" + l2 + "\n" + l3.substr(1) + "\n",                          // global cut
           l0 + "\n" + l1 + "\n" + l2 + "\n" + l1 + "\n",                                    // global too long
       }) {
    EXPECT_FALSE(parse_minisign_signature(bad).ok()) << bad;
  }
  // A missing final line end and blank lines after the fourth line are both accepted.
  EXPECT_TRUE(parse_minisign_signature(l0 + "\n" + l1 + "\n" + l2 + "\n" + l3).ok()) << "no final line end";
  EXPECT_TRUE(parse_minisign_signature(good + "\n\n").ok()) << "empty lines after";

  const std::string pub = read_text(root_ / "a.pub");
  const std::string key = line_of(pub, 1);
  // 42 bytes is the decoded size of a key (2-byte algorithm, 8-byte id, 32-byte key), so the 'E'
  // text fails only on its algorithm; l1 is a signature line offered as a key.
  for (const std::string& bad : {std::string(), key.substr(0, key.size() - 2), key + "AAAA", "x" + pub,
                                 "untrusted comment: k\n" + key + "\n" + key + "\n", base64(std::vector<std::uint8_t>(42, 'E')),
                                 l1}) {
    EXPECT_FALSE(parse_minisign_public_key(bad).ok()) << bad;
  }
  // A key line with its line end is accepted; this is the form config() passes as public_key.
  EXPECT_TRUE(parse_minisign_public_key(key + "\n").ok());
}

// ---------------------------------------------------------------------------------------------------
// The file updater against an in-memory Http.

class Install : public SignedFiles {
 protected:
  // The stranger key signs packages the updater must refuse; the program gets mode 0751 and its
  // inode is kept, so an install can be shown to rename a new file over it and a refusal to leave
  // it as it was.
  void SetUp() override {
    make_key("trusted");
    make_key("stranger");
    folder_ = root_ / "opt";
    fs::create_directory(folder_);
    installed_ = folder_ / "wimbler";
    old_bytes_ = "#!old program 1.4.0\n" + random_bytes(100'000, 3);
    write_text(installed_, old_bytes_);
    ASSERT_EQ(::chmod(installed_.c_str(), 0751), 0);
    old_inode_ = inode_of(installed_);
    package_ = root_ / "wimbler-1.5.0";
    new_bytes_ = "#!new program 1.5.0\n" + random_bytes(300'000, 4);
    write_text(package_, new_bytes_);
  }

  // The 1234 ms download limit is a value no default has, so a test can see it reach the package
  // request; the manifest request uses its own limit.
  FileUpdaterConfig config() const {
    FileUpdaterConfig c;
    c.manifest_url = "https://updates.example.org/dl/wimbler/linux-latest.json";
    c.public_key = key_line("trusted");
    c.running_version = "1.4.0";
    c.installed_path = installed_.string();
    c.user_agent = "Wimbler/1.4.0 (Linux)";
    c.download_timeout = 1234ms;
    return c;
  }

  // When create refuses the configuration, this records a failure and returns null; callers ASSERT
  // on the pointer.
  std::unique_ptr<FileUpdater> updater(fake::RecordingHttp& http) {
    auto made = FileUpdater::create(http, config());
    EXPECT_TRUE(made.ok()) << made.error();
    return made ? std::move(*made) : nullptr;
  }

  // The offer's version may differ from the version in the signature's trusted comment, as the
  // rollback tests need; its size is always the real package size.
  platform::UpdateOffer offer(const std::string& signature, const std::string& version = "1.5.0") const {
    return {version, "https://cdn.example.org/wimbler-1.5.0", new_bytes_.size(), signature};
  }

  // The manifest's four JSON fields, in the shape check reads back.
  static std::string manifest(const platform::UpdateOffer& o) {
    return nlohmann::json{{"version", o.version}, {"url", o.url}, {"size", o.size}, {"signature", o.signature}}.dump();
  }

  // The installed program is as before: same bytes, same file, nothing left beside it.
  void expect_untouched() {
    EXPECT_EQ(read_text(installed_), old_bytes_);
    EXPECT_EQ(inode_of(installed_), old_inode_);
    expect_nothing_beside();
  }
  // The folder must hold the one name "wimbler", so any temporary file left behind by a download
  // or an install fails this.
  void expect_nothing_beside() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"wimbler"});
  }

  // package_ lies outside folder_; it is only the file that gets signed and served.
  fs::path folder_, installed_, package_;
  std::string old_bytes_, new_bytes_;
  // The program's inode as SetUp wrote it.
  ino_t old_inode_ = 0;
};

// Each case starts from a fresh config() and changes one field.
TEST_F(Install, CreateChecksTheConfiguration) {
  fake::RecordingHttp http;
  auto c = config();
  c.public_key.clear();
  EXPECT_EQ(FileUpdater::create(http, c).error(), "no update public key is built in");
  c = config();
  // The first three characters are replaced and only 20 more are kept, so the text is too short to
  // decode into a key.
  c.public_key = "RWQ" + c.public_key.substr(3, 20);
  EXPECT_EQ(FileUpdater::create(http, c).error(),
            "the update public key: the public key is not the base64 text of a minisign key");
  c = config();
  c.manifest_url = "http://updates.example.org/dl/wimbler/linux-latest.json";
  EXPECT_EQ(FileUpdater::create(http, c).error(), "the manifest address: the address is not an https address");
  c = config();
  c.running_version = "1.4.0-dev";
  // A version with a suffix is refused; the error text is left open here.
  EXPECT_FALSE(FileUpdater::create(http, c).ok());
  c = config();
  // A bare name with no folder is refused.
  c.installed_path = "wimbler";
  EXPECT_EQ(FileUpdater::create(http, c).error(), "the installed program's path is unknown");
  c = config();
  c.public_key = read_text(root_ / "trusted.pub");
  EXPECT_TRUE(FileUpdater::create(http, c).ok()) << "the key file's two lines are accepted too";
  // create only checks the configuration; it makes no request.
  EXPECT_TRUE(http.requests().empty());
}

TEST_F(Install, CheckReadsTheManifest) {
  fake::RecordingHttp http;
  auto up = updater(http);
  ASSERT_TRUE(up);
  const std::string sig = sign("trusted", package_, "version:1.5.0 file:wimbler");

  // answer sets the reply the fake gives to the next request.
  http.answer(platform::HttpResponse{200, manifest(offer(sig))});
  auto found = up->check();
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "1.5.0");
  EXPECT_EQ((*found)->url, "https://cdn.example.org/wimbler-1.5.0");
  EXPECT_EQ((*found)->size, new_bytes_.size());
  EXPECT_EQ((*found)->signature, sig);
  const auto request = http.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://updates.example.org/dl/wimbler/linux-latest.json");
  EXPECT_EQ(request.max_body_bytes, platform::kMaxManifestBytes);
  // The manifest request uses a fixed 15 s and kMaxManifestBytes, not the configured download
  // limit.
  EXPECT_EQ(request.timeout, 15'000ms);
  EXPECT_EQ(request.user_agent, "Wimbler/1.4.0 (Linux)");

  // "1.4" is taken as equal to 1.4.0, so components that are missing count as zero.
  for (const char* same_or_older : {"1.4.0", "1.4", "1.3.9", "0.9"}) {
    http.answer(platform::HttpResponse{200, manifest(offer(sig, same_or_older))});
    auto none = up->check();
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(none->has_value()) << same_or_older;
  }
  // Components compare as numbers: 10 is greater than 4, whereas text order would put 1.10.0
  // before 1.4.0.
  http.answer(platform::HttpResponse{200, manifest(offer(sig, "1.10.0"))});
  EXPECT_TRUE(up->check()->has_value()) << "1.10.0 is newer than 1.4.0";

  http.answer(platform::HttpResponse{404, "not found"});
  EXPECT_EQ(up->check().error(), "the manifest answer was HTTP 404");
  http.answer(fail("Operation timed out after 15000 milliseconds"));
  EXPECT_EQ(up->check().error(), "cannot fetch the manifest: Operation timed out after 15000 milliseconds");
  http.answer(platform::HttpResponse{200, "{\"version\":\"1.5.0\"}"});
  EXPECT_EQ(up->check().error(), "the manifest has no \"url\"");
  // check parses the signature already, so a malformed one fails the check, not a later install.
  http.answer(platform::HttpResponse{200, manifest(offer("untrusted comment: x\nnot a signature\n"))});
  EXPECT_EQ(up->check().error(),
            "the manifest's \"signature\": the signature is not four lines");
  http.answer(platform::HttpResponse{200, manifest(offer(sign("trusted", package_, "version:1.5.0", "-l")))});
  EXPECT_FALSE(up->check().ok()) << "a legacy signature is refused already at the check";

  // A release signed by another key could never be installed: the check refuses it, so that it is
  // never offered.
  auto trusted = parse_minisign_public_key(key_line("trusted"));
  auto stranger = parse_minisign_public_key(key_line("stranger"));
  ASSERT_TRUE(trusted.ok() && stranger.ok());
  http.answer(platform::HttpResponse{200, manifest(offer(sign("stranger", package_, "version:1.5.0")))});
  EXPECT_EQ(up->check().error(), "the manifest's \"signature\" is made by key " +
                                     minisign_key_id_text(stranger->key_id) + ", not by the update key " +
                                     minisign_key_id_text(trusted->key_id));
}

// The fake answers with the package bytes; the signature was made over the same bytes in package_.
TEST_F(Install, AGoodPackageReplacesTheInstalledFile) {
  fake::RecordingHttp http;
  auto up = updater(http);
  ASSERT_TRUE(up);
  const platform::UpdateOffer good = offer(sign("trusted", package_, "version:1.5.0 file:wimbler"));
  http.answer(platform::HttpResponse{200, new_bytes_});
  const Status installed = up->install(good);
  ASSERT_TRUE(installed.ok()) << installed.error();

  EXPECT_EQ(read_text(installed_), new_bytes_) << "byte for byte";
  EXPECT_NE(inode_of(installed_), old_inode_) << "a new file renamed into place, not the old one rewritten";
  EXPECT_EQ(fs::status(installed_).permissions(), static_cast<fs::perms>(0751)) << "the old file's mode";
  expect_nothing_beside();
  const auto request = http.requests().at(0);
  EXPECT_EQ(request.url, "https://cdn.example.org/wimbler-1.5.0");
  EXPECT_EQ(request.max_body_bytes, new_bytes_.size()) << "nothing longer than the manifest's size is read";
  EXPECT_EQ(request.timeout, 1234ms);
}

// The link sits in root_, outside folder_; afterwards it is still a link, and the file it names
// holds the new bytes.
TEST_F(Install, ThroughASymbolicLinkTheFileItNamesIsReplaced) {
  const fs::path link = root_ / "wimbler-link";
  fs::create_symlink(installed_, link);
  fake::RecordingHttp http;
  auto c = config();
  c.installed_path = link.string();
  auto up = FileUpdater::create(http, c);
  ASSERT_TRUE(up.ok());
  http.answer(platform::HttpResponse{200, new_bytes_});
  const Status installed = (*up)->install(offer(sign("trusted", package_, "version:1.5.0")));
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_text(installed_), new_bytes_);
}

TEST_F(Install, BadPackagesAreRefusedAndChangeNothing) {
  const std::string good_sig = sign("trusted", package_, "version:1.5.0 file:wimbler");
  std::string changed = new_bytes_;
  changed[123'456] = static_cast<char>(changed[123'456] ^ 0x20);
  const std::string stranger_sig = sign("stranger", package_, "version:1.5.0");
  const std::string other_version_sig = sign("trusted", package_, "version:1.6.0 file:wimbler");
  // A trusted comment whose first field is not "version:", with tab-separated fields.
  const std::string no_version_sig = sign("trusted", package_, "timestamp:1700000000\tfile:wimbler\thashed");
  std::string stranger_id;
  {
    auto k = parse_minisign_public_key(key_line("stranger"));
    auto t = parse_minisign_public_key(key_line("trusted"));
    stranger_id = "the package is signed by key " + minisign_key_id_text(k->key_id) + ", not by the update key " +
                  minisign_key_id_text(t->key_id);
  }

  // Each case gets a fresh fake Http and updater; 300020 is new_bytes_.size(), the 20-character
  // header plus 300 000 random bytes.
  const struct {
    const char* name;
    platform::UpdateOffer offer;
    Result<platform::HttpResponse> answer;
    std::string error;
  } cases[] = {
      {"one byte changed", offer(good_sig), platform::HttpResponse{200, changed},
       "the package's signature does not verify: the file is not the one that was signed"},
      {"signed by another key", offer(stranger_sig), platform::HttpResponse{200, new_bytes_}, stranger_id},
      {"trusted version differs", offer(other_version_sig), platform::HttpResponse{200, new_bytes_},
       "the signature names version 1.6.0, the manifest 1.5.0"},
      {"no version in the trusted comment", offer(no_version_sig), platform::HttpResponse{200, new_bytes_},
       "the signature's trusted comment does not begin with \"version:\""},
      {"truncated download", offer(good_sig), platform::HttpResponse{200, new_bytes_.substr(0, 1000)},
       "the package is 1000 bytes long, the manifest says " + std::to_string(new_bytes_.size()) +
           " (an incomplete download)"},
      {"server error", offer(good_sig), platform::HttpResponse{500, "oops"}, "the package answer was HTTP 500"},
      {"time-out", offer(good_sig), Result<platform::HttpResponse>(fail("Operation timed out after 1234 milliseconds")),
       "the package download failed: Operation timed out after 1234 milliseconds"},
      {"longer than the manifest says", offer(good_sig),
       Result<platform::HttpResponse>(fail("the answer is longer than 300020 bytes")),
       "the package download failed: the answer is longer than 300020 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::RecordingHttp http;
    auto up = updater(http);
    ASSERT_TRUE(up);
    http.answer(c.answer);
    const Status installed = up->install(c.offer);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), c.error);
    // In every case here the refusal comes after the download, so exactly one request is made.
    EXPECT_EQ(http.requests().size(), 1u);
    expect_untouched();
  }
}

// A version that is not newer is refused before any download, so no request is recorded.
TEST_F(Install, OlderAndEqualVersionsAreRefusedBeforeAnyDownload) {
  fake::RecordingHttp http;
  auto up = updater(http);
  ASSERT_TRUE(up);
  const std::string sig_old = sign("trusted", package_, "version:1.3.0");
  Status older = up->install(offer(sig_old, "1.3.0"));
  EXPECT_EQ(older.error(), "rollback refused: version 1.3.0 is older than the running version 1.4.0");
  Status equal = up->install(offer(sign("trusted", package_, "version:1.4.0"), "1.4.0"));
  EXPECT_EQ(equal.error(), "version 1.4.0 is the running version 1.4.0; it is not installed again");
  Status equal_short = up->install(offer(sign("trusted", package_, "version:1.4"), "1.4"));
  EXPECT_EQ(equal_short.error(), "version 1.4 is the running version 1.4.0; it is not installed again");
  EXPECT_TRUE(http.requests().empty());

  // An offer naming 1.5.0 whose package is a correctly signed 1.3.0: the trusted version decides.
  http.answer(platform::HttpResponse{200, new_bytes_});
  // The offer says 1.5.0, but the signed comment says 1.3.0; the download happens, yet the program
  // is not replaced.
  Status disguised = up->install(offer(sig_old, "1.5.0"));
  EXPECT_EQ(disguised.error(), "the signature names version 1.3.0, the manifest 1.5.0");
  expect_untouched();
}

// Every malformed offer here is refused before any request and leaves the program untouched.
TEST_F(Install, OffersThatAreNotWellFormedAreRefused) {
  fake::RecordingHttp http;
  auto up = updater(http);
  ASSERT_TRUE(up);
  const std::string sig = sign("trusted", package_, "version:1.5.0");
  auto o = offer(sig);
  o.url = "http://cdn.example.org/wimbler";
  EXPECT_EQ(up->install(o).error(), "the package address: the address is not an https address");
  o = offer(sig);
  // One byte over kMaxPackageBytes and a size of 0 are both refused.
  o.size = platform::kMaxPackageBytes + 1;
  EXPECT_FALSE(up->install(o).ok());
  o = offer(sig);
  o.size = 0;
  EXPECT_FALSE(up->install(o).ok());
  o = offer("untrusted comment: x\n");
  EXPECT_FALSE(up->install(o).ok());
  EXPECT_TRUE(http.requests().empty());
  expect_untouched();
}

// A folder the program may not write in (a package manager's install): refused before the download,
// nothing changed. Root writes anywhere, so as root the install runs in a child under the nobody id.
TEST_F(Install, AnUnwritableFolderFailsClearlyAndChangesNothing) {
  const std::string sig = sign("trusted", package_, "version:1.5.0");
  const std::string expected_prefix = "cannot write in the program's folder " + folder_.string() + " (Permission denied)";
  // The root gets 0755 so that the nobody user can reach folder_; the failure is then about
  // writing in folder_, not about reaching it.
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  // Read and execute only: the folder can be listed, but no file can be created in it.
  ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
  const bool as_root = ::geteuid() == 0;
  // Without root no child is made: child is 0, and the same branch runs in the test process.
  const pid_t child = as_root ? ::fork() : 0;
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    if (as_root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) code = 77;
    if (code == 0) {
      fake::RecordingHttp http;
      auto up = FileUpdater::create(http, config());
      http.answer(platform::HttpResponse{200, new_bytes_});
      const Status installed = up ? (*up)->install(offer(sig)) : Status(fail(up.error()));
      if (installed.ok()) code = 1;
      else if (installed.error().rfind(expected_prefix, 0) != 0) code = 2;
      else if (!http.requests().empty()) code = 3;
      // In the test process, failures are reported directly; in a child only the exit code reaches
      // the parent, which maps it in the message below.
      if (!as_root && code != 0) ADD_FAILURE() << (installed.ok() ? "installed" : installed.error());
    }
    // _exit ends the child at once, without running its copy of the test program's exit-time
    // cleanup, so only the code reaches the parent.
    if (as_root) ::_exit(code);
  } else {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot take the nobody id here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: installed, 2: another error text, 3: downloaded first";
  }
  // The mode is restored so that the listing and the fixture's cleanup can work inside the folder.
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  expect_untouched();
}

// ---------------------------------------------------------------------------------------------------
// The same through libcurl and a loopback HTTPS server with a certificate from a test CA.

const char* kServer = R"PY(
import http.server, json, os, ssl, sys, time
sys.path.insert(0, sys.argv[1])
from tls_server import make_ca_and_cert
folder = sys.argv[2]
ca, cert, key = make_ca_and_cert(folder)
www = os.path.join(folder, "www")

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/hang":
            time.sleep(60)
            return
        kind, _, name = self.path.lstrip("/").partition("/")
        path = os.path.join(www, name)
        if kind not in ("full", "short") or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = open(path, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data if kind == "full" else data[: len(data) // 2])
        self.wfile.flush()

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(json.dumps({"port": server.server_address[1], "ca": ca}), flush=True)
server.serve_forever()
)PY";

// Runs kServer in a forked python3 and learns the server's port and CA file from the one JSON line
// it prints once it is listening.
class OverHttps : public Install {
 protected:
  void SetUp() override {
    Install::SetUp();
    fs::create_directory(root_ / "tls");
    fs::create_directory(root_ / "tls" / "www");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // tls_server.py sits beside this source file, so that folder becomes the script's argv[1]; the
    // tls folder, argv[2], receives the certificates and the www files.
    const std::string e2e = fs::path(__FILE__).parent_path().string();
    const std::string tls = (root_ / "tls").string();
    // The child points its stdout at the pipe before exec; if exec fails, it exits with 127.
    server_ = ::fork();
    ASSERT_GE(server_, 0);
    if (server_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/usr/bin/python3", "python3", "-c", kServer, e2e.c_str(), tls.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    // Reads one byte at a time up to the first newline: the server prints a single line, then
    // keeps serving.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // An empty line means the pipe closed before the server printed anything.
    ASSERT_FALSE(line.empty()) << "the HTTPS server did not start";
    const auto ready = nlohmann::json::parse(line);
    base_ = "https://127.0.0.1:" + std::to_string(ready.at("port").get<int>());
    // The curl client is given the test CA's file, so the loopback certificate can be checked.
    http_ = make_curl_http(ready.at("ca").get<std::string>());
  }
  // SIGKILL, then waitpid, so the server does not outlive the test or remain as an unreaped child.
  void TearDown() override {
    if (server_ > 0) {
      ::kill(server_, SIGKILL);
      ::waitpid(server_, nullptr, 0);
    }
  }

  // Files in www are served whole at /full/<name>, or at /short/<name> cut to half while the full
  // Content-Length is still announced.
  void publish(const std::string& name, const std::string& bytes) { write_text(root_ / "tls" / "www" / name, bytes); }

  // The real curl client against the loopback server, with a 20 s download limit unless a test
  // sets another.
  std::unique_ptr<FileUpdater> updater_over_https(std::chrono::milliseconds download_timeout = 20s) {
    auto c = config();
    c.manifest_url = base_ + "/full/linux-latest.json";
    c.download_timeout = download_timeout;
    auto made = FileUpdater::create(*http_, c);
    EXPECT_TRUE(made.ok()) << made.error();
    return made ? std::move(*made) : nullptr;
  }

  // -1 until the fork; TearDown kills only a positive pid.
  pid_t server_ = -1;
  std::string base_;
  std::unique_ptr<platform::Http> http_;
};

// The offer that check returns is passed straight to install, with both addresses on the loopback
// server.
TEST_F(OverHttps, CheckThenInstall) {
  const std::string sig = sign("trusted", package_, "version:1.5.0 file:wimbler");
  publish("wimbler-1.5.0", new_bytes_);
  publish("linux-latest.json", manifest({"1.5.0", base_ + "/full/wimbler-1.5.0", new_bytes_.size(), sig}));
  auto up = updater_over_https();
  ASSERT_TRUE(up);
  auto found = up->check();
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->has_value());
  const Status installed = up->install(**found);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(read_text(installed_), new_bytes_);
  expect_nothing_beside();
}

TEST_F(OverHttps, ATruncatedDownloadAndAHangingServerAreRefused) {
  const std::string sig = sign("trusted", package_, "version:1.5.0");
  publish("wimbler-1.5.0", new_bytes_);
  // A 1.5 s download limit, so the /hang request, which the server holds for 60 s, fails quickly.
  auto up = updater_over_https(1500ms);
  ASSERT_TRUE(up);

  // /short sends half the bytes under a full Content-Length, so the transfer itself fails in curl
  // before any size or signature check.
  Status short_read = up->install({"1.5.0", base_ + "/short/wimbler-1.5.0", new_bytes_.size(), sig});
  ASSERT_FALSE(short_read.ok());
  EXPECT_EQ(short_read.error().rfind("the package download failed: ", 0), 0u) << short_read.error();
  expect_untouched();

  const auto start = std::chrono::steady_clock::now();
  Status hung = up->install({"1.5.0", base_ + "/hang", new_bytes_.size(), sig});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(hung.ok());
  EXPECT_NE(hung.error().find("timed out"), std::string::npos) << hung.error();
  // 10 s is well above the 1.5 s limit but far below the server's 60 s sleep.
  EXPECT_LT(took, 10s) << "the download time limit holds";
  expect_untouched();

  Status missing = up->install({"1.5.0", base_ + "/full/nothing", new_bytes_.size(), sig});
  EXPECT_EQ(missing.error(), "the package answer was HTTP 404");
  expect_untouched();
}

}  // namespace
}  // namespace wimbler::linux_platform
