/*
 * Decodes a PNG sheet of animation frames into zstd-packed frames plus one opacity mask, and
 * unpacks single frames again. decode checks the description, then read_rows pulls the sheet
 * through libpng from memory one row at a time and hands each row to Packer. Packer converts each
 * frame's slice to premultiplied ARGB32 in a band holding one row of frames, and packs each frame
 * alone once the band is complete. unpack decompresses one frame with a per-thread context.
 */
#include "platform/linux/loop_frames.hpp"

#include <malloc.h>
#include <png.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace wimbler::linux_platform {
namespace {

constexpr int kLargestFrameSide = 8192;
constexpr int kMostFrames = 4096;
constexpr int kPackLevel = 1;  // decoding speed is the same at every level; level 1 packs fastest

struct PngInput {
  std::string_view bytes;
  std::size_t at = 0;
  std::string error;
};

// Keeps libpng's message for decode's failure text, then jumps back to the setjmp in read_rows;
// libpng needs this handler never to return.
void png_failed(png_structp png, png_const_charp message) {
  static_cast<PngInput*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// Serves libpng's reads from the sheet in memory. Asking for more than remains raises a libpng
// error, so a short sheet fails instead of being read past its end.
void png_take(png_structp png, png_bytep data, png_size_t size) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (in->bytes.size() - in->at < size) png_error(png, "the sheet is cut short");
  std::memcpy(data, in->bytes.data() + in->at, size);
  in->at += size;
}

// Straight RGBA to cairo's premultiplied native-endian ARGB32, rounding as cairo does.
inline std::uint32_t premultiply(const std::uint8_t* p) {
  const std::uint32_t a = p[3];
  if (a == 0) return 0;
  auto mul = [a](std::uint32_t c) {
    // Rounds c·a/255 to nearest without a division. For c 100 and a 200, t is 20128, and (78 +
    // 20128) >> 8 gives 78.
    const std::uint32_t t = c * a + 0x80;
    return ((t >> 8) + t) >> 8;
  };
  return (a << 24) | (mul(p[0]) << 16) | (mul(p[1]) << 8) | mul(p[2]);
}

// Hands the sheet's rows to `sink` one at a time. Kept free of C++ objects: libpng reports errors
// by a long jump out of here.
using RowSink = bool (*)(void* context, const std::uint8_t* row, int y);

bool read_rows(PngInput* input, png_uint_32 width, png_uint_32 height, std::uint8_t* row, RowSink sink, void* context) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, input, png_failed, png_warned);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    input->error = "cannot start reading";
    return false;
  }
  // Every png_error below, including one raised after a failed sink, lands here with input->error
  // already set; the read state is freed on both paths.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, input, png_take);
  png_read_info(png, info);
  // No libpng transforms are set, so rows arrive as stored; only this layout gives the four bytes
  // per pixel that Packer reads.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA || png_get_bit_depth(png, info) != 8 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    png_error(png, "not an 8-bit RGBA PNG");
  }
  // The sheet must be exactly columns·width by rows·height, as decode passes these values in.
  if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height) {
    png_error(png, "its size is not the one its description gives");
  }
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, row, nullptr);
    if (!sink(context, row, static_cast<int>(y))) png_error(png, "cannot pack a frame");
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Turns rows of frames into packed frames: one row of frames is held unpacked at a time.
struct Packer {
  LoopFrames::Parts* out;
  int width, height, frames, columns;
  std::vector<std::vector<std::uint32_t>> band;
  ZSTD_CCtx* context;

  static bool take(void* self, const std::uint8_t* row, int sheet_y) {
    return static_cast<Packer*>(self)->row(row, sheet_y);
  }
  bool row(const std::uint8_t* row, int sheet_y) {
    // With height 100, sheet row 250 falls in band row 2, at row 50 of each frame there.
    const int band_row = sheet_y / height, y = sheet_y % height;
    // Row y of every frame writes into the same mask row, and marks are never cleared, so the mask
    // becomes the union over all frames.
    std::uint8_t* mask = &out->opaque[static_cast<std::size_t>(y) * out->mask_stride];
    // The last row of frames may be short: 10 frames in 4 columns leave band row 2 with only 2
    // frames.
    const int in_band = std::min(columns, frames - band_row * columns);
    for (int c = 0; c < in_band; ++c) {
      const std::uint8_t* src = &row[static_cast<std::size_t>(c) * width * 4];
      std::uint32_t* dst = &band[c][static_cast<std::size_t>(y) * width];
      for (int x = 0; x < width; ++x, src += 4) {
        dst[x] = premultiply(src);
        if (src[3] >= 128) mask[x] = 255;
      }
    }
    // A frame is complete only after its last row arrives; then each frame in the band is packed.
    if (y != height - 1) return true;
    const std::size_t frame_bytes = static_cast<std::size_t>(width) * height * 4;
    for (int c = 0; c < in_band; ++c) {
      std::vector<std::uint8_t>& packed = out->packed[static_cast<std::size_t>(band_row * columns + c)];
      packed.resize(ZSTD_compressBound(frame_bytes));
      const std::size_t n = ZSTD_compressCCtx(context, packed.data(), packed.size(), band[c].data(), frame_bytes, kPackLevel);
      if (ZSTD_isError(n)) return false;
      packed.resize(n);
      packed.shrink_to_fit();
    }
    return true;
  }
};

}  // namespace

Result<std::shared_ptr<const LoopFrames>> LoopFrames::decode(std::string_view bytes, int width, int height, int frames,
                                                             int columns) {
  if (width <= 0 || height <= 0 || width > kLargestFrameSide || height > kLargestFrameSide || frames <= 0 ||
      frames > kMostFrames || columns <= 0) {
    return fail(fmt::format("a loop of {} frames of {}x{} in {} columns cannot be drawn", frames, width, height, columns));
  }
  // Extra columns would only widen the sheet: 3 frames in 8 columns become 3 columns. 10 frames in
  // 4 columns need 3 rows.
  columns = std::min(columns, frames);
  const int rows = (frames + columns - 1) / columns;
  auto out = std::make_shared<LoopFrames>();
  out->width_ = width;
  out->height_ = height;
  Parts parts;
  // Mask rows are padded to a multiple of four bytes, so width 101 gives 104.
  parts.mask_stride = (width + 3) & ~3;
  parts.opaque.assign(static_cast<std::size_t>(parts.mask_stride) * height, 0);
  parts.packed.resize(static_cast<std::size_t>(frames));
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!context) return fail("cannot start packing the loop frames");
  Packer packer{&parts, width, height, frames, columns, {}, context.get()};
  packer.band.assign(static_cast<std::size_t>(columns), std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(columns) * width * 4);
  PngInput input{bytes, 0, {}};
  if (!read_rows(&input, static_cast<png_uint_32>(columns * width), static_cast<png_uint_32>(rows * height), row.data(),
                 &Packer::take, &packer)) {
    return fail(fmt::format("the loop sheet cannot be read: {}", input.error));
  }
  out->mask_stride_ = parts.mask_stride;
  out->opaque_ = std::move(parts.opaque);
  out->packed_ = std::move(parts.packed);
  packer.band.clear();
  packer.band.shrink_to_fit();
  row.clear();
  row.shrink_to_fit();
  malloc_trim(0);  // the unpacked row of frames (6 MB) goes back to the system, not to the heap's reserve
  return std::shared_ptr<const LoopFrames>(std::move(out));
}

bool LoopFrames::unpack(int index, std::uint8_t* pixels, int stride) const {
  if (index < 0 || index >= count()) return false;
  const auto& packed = packed_[static_cast<std::size_t>(index)];
  const std::size_t frame_bytes = static_cast<std::size_t>(width_) * height_ * 4;
  // A zstd decompression context must not be used by two threads at once, so each thread makes its
  // own on first use and keeps it.
  thread_local std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> unpacker(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!unpacker) return false;
  // Rows laid out as packed decompress straight into pixels; any other stride goes through a
  // whole-frame buffer that is copied row by row.
  if (stride == width_ * 4) {
    const std::size_t n = ZSTD_decompressDCtx(unpacker.get(), pixels, frame_bytes, packed.data(), packed.size());
    return !ZSTD_isError(n) && n == frame_bytes;
  }
  std::vector<std::uint8_t> whole(frame_bytes);
  const std::size_t n = ZSTD_decompressDCtx(unpacker.get(), whole.data(), frame_bytes, packed.data(), packed.size());
  if (ZSTD_isError(n) || n != frame_bytes) return false;
  for (int y = 0; y < height_; ++y) {
    std::memcpy(pixels + static_cast<std::size_t>(y) * stride, &whole[static_cast<std::size_t>(y) * width_ * 4],
                static_cast<std::size_t>(width_) * 4);
  }
  return true;
}

std::size_t LoopFrames::packed_bytes() const {
  std::size_t n = opaque_.size();
  for (const auto& p : packed_) n += p.size();
  return n;
}

}  // namespace wimbler::linux_platform
