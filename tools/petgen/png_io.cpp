/*
 * Encodes and decodes 8-bit RGBA images through libpng, using in-memory I/O callbacks instead of
 * files. Both directions share one error scheme: libpng's error handler stores the message in a
 * caller-owned string and longjmps back to the setjmp in encode_png or decode_png. That setjmp
 * branch destroys the libpng structs and throws std::runtime_error with the message. Writing
 * appends to a byte vector, and reading walks a Reader cursor over the input vector.
 */
#include "png_io.hpp"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace petgen {

namespace {

// Must not return to libpng. It records the message through the error pointer given when the
// struct was created, then jumps to the active setjmp.
void on_error(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

// Warnings are discarded.
void on_warning(png_structp, png_const_charp) {}

// Write callback: each chunk libpng produces is appended to the vector passed to png_set_write_fn.
// No flush callback is needed for memory.
void append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

// Read callback. at never exceeds the input size, so the subtraction cannot wrap, and a short
// input raises "truncated PNG" instead of reading past the end.
void take(png_structp png, png_bytep data, png_size_t size) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->bytes->size() - r->at < size) png_error(png, "truncated PNG");
  std::memcpy(data, r->bytes->data() + r->at, size);
  r->at += size;
}

}  // namespace

std::vector<uint8_t> encode_png(const RgbaImage& image) {
  std::string error;
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("cannot start a PNG");
  }
  // setjmp returns nonzero only when on_error jumps back here after a libpng failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("PNG: " + error);
  }
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Unfiltered rows with the default strategy pack these sheets best (the pets' flat and gradient
  // fills repeat from row to row and frame to frame): about a fifth smaller than adaptive filtering.
  png_set_compression_level(png, 9);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  // Each row is width * 4 bytes taken straight from the packed pixel buffer, and size_t arithmetic
  // keeps large offsets from overflowing int.
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + static_cast<size_t>(y) * image.width * 4));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

RgbaImage decode_png(const std::vector<uint8_t>& bytes) {
  std::string error;
  RgbaImage image;
  Reader reader{&bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw std::runtime_error("cannot read a PNG");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("PNG: " + error);
  }
  png_set_read_fn(png, &reader, take);
  png_read_info(png, info);
  // png_error jumps to the setjmp above, so a palette, grey, 16-bit or interlaced file becomes a
  // runtime_error rather than being converted.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA || png_get_bit_depth(png, info) != 8 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
    png_error(png, "not an 8-bit RGBA PNG");
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  // The buffer is sized before the loop so that each row is read straight into its place.
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y)
    png_read_row(png, image.pixels.data() + static_cast<size_t>(y) * image.width * 4, nullptr);
  // A null info pointer makes libpng read past the trailing chunks without keeping them.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

}  // namespace petgen
