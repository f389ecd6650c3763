/*
 * Each test gets a new, uniquely named folder under the system temp directory, and everything in
 * it is deleted when the TempDir is destroyed. Two helpers read and write whole files as raw
 * bytes.
 */
#pragma once
// A fresh folder per test, removed afterwards.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace wimbler::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "wimbler-test-XXXXXX").string();
    // mkdtemp fills in the six X's in place, so the pattern has to be a writable buffer, which
    // pattern.data() gives.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  // Binary mode keeps the bytes, line ends included, exactly as they are stored.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  // trunc drops any earlier content, so the file holds only the new text.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace wimbler::test
