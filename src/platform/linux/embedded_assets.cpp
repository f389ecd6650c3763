/*
 * Serves files from a table of byte blocks built into the executable: find looks a path up in
 * index_, returns uncompressed entries as views into those bytes, and inflates zlib entries once,
 * keeping each copy in inflated_ under mutex_. The constructor records the address range the
 * stored blocks span and the page size, which release uses to hand whole pages inside a served
 * view back to the system.
 */
#include "platform/linux/embedded_assets.hpp"

#include <gio/gio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace wimbler::linux_platform {
namespace {

// Inflates into a buffer of exactly the declared size; a stream that errors, stalls, or finishes
// at another size gives null.
std::shared_ptr<const std::string> inflate(const platform::EmbeddedFile& file) {
  auto out = std::make_shared<std::string>();
  out->resize(file.size);
  GConverter* converter = G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB));
  std::size_t in_pos = 0;
  std::size_t out_pos = 0;
  bool ok = true;
  while (true) {
    gsize read = 0;
    gsize written = 0;
    GError* error = nullptr;
    const GConverterResult r = g_converter_convert(
        converter, file.data + in_pos, file.stored_size - in_pos, out->data() + out_pos,
        out->size() - out_pos, G_CONVERTER_INPUT_AT_END, &read, &written, &error);
    in_pos += read;
    out_pos += written;
    if (r == G_CONVERTER_ERROR) {
      g_error_free(error);
      ok = false;
      break;
    }
    if (r == G_CONVERTER_FINISHED) break;
    // No progress either way means the output is full or the input is spent without a finish, so
    // the loop stops instead of spinning.
    if (read == 0 && written == 0) {
      ok = false;
      break;
    }
  }
  g_object_unref(converter);
  if (!ok || out_pos != file.size) return nullptr;
  return out;
}

}  // namespace

EmbeddedAssets::EmbeddedAssets(platform::AssetTable table) : table_(table) {
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  for (std::size_t i = 0; i < table_.count; ++i) {
    const platform::EmbeddedFile& file = table_.files[i];
    // With duplicate paths the first index is kept, since emplace does not replace an existing
    // key.
    index_.emplace(file.path, i);
    const auto at = reinterpret_cast<std::uintptr_t>(file.data);
    low = std::min(low, at);
    high = std::max(high, at + file.stored_size);
  }
  const long page = sysconf(_SC_PAGESIZE);
  // With no files, or a failed page-size query, page_ stays 0 and release does nothing.
  if (page > 0 && low < high) {
    low_ = low;
    high_ = high;
    page_ = static_cast<std::uintptr_t>(page);
  }
}

void EmbeddedAssets::release(std::string_view bytes) const {
  const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
  if (page_ == 0 || at < low_ || at > high_ || bytes.size() > high_ - at) return;
  // Rounds the start up and the end down to page boundaries: with 4096-byte pages, bytes 5000 to
  // 13000 cover only the page from 8192 to 12288.
  const std::uintptr_t first = (at + page_ - 1) / page_ * page_;
  const std::uintptr_t end = (at + bytes.size()) / page_ * page_;
  // Read-only pages of the executable file: dropped, they are read from the file again on use.
  if (first < end) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

std::optional<platform::Asset> EmbeddedAssets::find(std::string_view path) const {
  const auto it = index_.find(path);
  if (it == index_.end()) return std::nullopt;
  const platform::EmbeddedFile& file = table_.files[it->second];
  platform::Asset asset;
  asset.mime = platform::mime_type_for(path);
  if (!file.compressed) {
    asset.bytes = std::string_view(reinterpret_cast<const char*>(file.data), file.size);
    return asset;
  }
  std::lock_guard lock(mutex_);
  auto& cached = inflated_[it->second];
  // A failed inflation is not remembered as a failure: cached stays null, so the next find tries
  // again.
  if (!cached) cached = inflate(file);
  if (!cached) return std::nullopt;
  // The shared pointer keeps the inflated bytes alive for the caller while the view points into
  // them.
  asset.owned = cached;
  asset.bytes = *cached;
  return asset;
}

}  // namespace wimbler::linux_platform
