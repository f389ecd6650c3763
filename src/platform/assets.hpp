#pragma once
// Files compiled into the executable (the front end), looked up by their absolute path ("/dog.html").

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace wimbler::platform {

// One entry of a table generated at build time. Compressed entries hold a zlib stream.
struct EmbeddedFile {
  const char* path;
  const unsigned char* data;
  std::size_t stored_size;
  std::size_t size;  // size of the content once inflated
  bool compressed;
};

struct AssetTable {
  const EmbeddedFile* files = nullptr;
  std::size_t count = 0;
};

// The content of one asset. Stays valid as long as the shared pointer lives.
struct Asset {
  std::string mime;
  std::shared_ptr<const std::string> owned;  // set for inflated content
  std::string_view bytes;
};

class Assets {
 public:
  virtual ~Assets() = default;
  virtual std::optional<Asset> find(std::string_view path) const = 0;
};

// MIME type for a file name, by its extension; "application/octet-stream" when unknown.
std::string mime_type_for(std::string_view path);

}  // namespace wimbler::platform
