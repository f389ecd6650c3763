/*
 * Draws the application icon with cairo: an amber gradient disc with a rim, and the golden
 * four-legged pet's standing pose clipped to the disc and framed on its head. icon_png renders one
 * square size to PNG bytes in memory. icon_ico packs several such PNGs into one ICO container, and
 * write_icons writes the fixed set of files.
 */
#include "icons.hpp"

#include <cairo.h>

#include <cmath>
#include <fstream>
#include <stdexcept>

#include "quad_poses.hpp"

namespace petgen {

namespace {

// cairo's PNG stream callback appends each chunk to the vector passed as closure.
cairo_status_t to_vector(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream's failure state is checked after the write, so both open and write failures throw.
  if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::vector<uint8_t> icon_png(int size) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  double S = size;
  // The radius leaves room for the rim stroke; at size 512 the radius is 240.64 and the stroke
  // reaches 248.32, inside the half side of 256.
  double r = S * 0.47;
  // Amber disc with a darker rim.
  cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 0, S);
  cairo_pattern_add_color_stop_rgb(bg, 0, 0.97, 0.76, 0.42);
  cairo_pattern_add_color_stop_rgb(bg, 1, 0.89, 0.58, 0.25);
  cairo_arc(cr, S / 2, S / 2, r, 0, 2 * 3.14159265358979);
  cairo_set_source(cr, bg);
  // fill_preserve keeps the circle path so the rim stroke follows the same circle.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(bg);
  cairo_set_source_rgb(cr, 0.42, 0.25, 0.12);
  cairo_set_line_width(cr, std::max(1.0, S * 0.03));
  cairo_stroke(cr);
  // The puppy's head and chest, clipped to the disc.
  cairo_save(cr);
  // The clip circle is the rim stroke's inner edge, so the figure never covers the rim.
  cairo_arc(cr, S / 2, S / 2, r - std::max(0.5, S * 0.015), 0, 2 * 3.14159265358979);
  cairo_clip(cr);
  const QuadLook& look = golden_look();
  QuadStage st{&look, 720 - look.ground, 610};
  QuadPose p = quad_stand(st);
  p.look_x = 0.8;
  p.look_y = 0.3;
  p.shadow = 0;
  // Small icons show just the face, large ones the head and chest.
  bool small = size <= 64;
  // The view centre sits near the head, moved further down on large icons to take in the chest.
  double hx = p.x + p.head_x + (small ? 36 : 28), hy = p.y + p.head_y + (small ? 8 : 22);
  double span = small ? 228 : 290;
  cairo_translate(cr, S / 2, S / 2);
  // Maps span scene units onto the icon side, centred on (hx, hy); at size 32, span 228 gives a
  // scale of about 0.14.
  cairo_scale(cr, S / span, S / span);
  cairo_translate(cr, -hx, -hy);
  // Lines shrink with the picture, a little less than it, so that small icons keep their outline.
  LineScale lines(std::max(S / span, std::pow(S / span, 0.8)));
  draw_quad(cr, look, p, st.ground);
  // Restore drops the clip and the transform before the surface is encoded.
  cairo_restore(cr);
  cairo_destroy(cr);
  std::vector<uint8_t> out;
  cairo_surface_write_to_png_stream(s, to_vector, &out);
  cairo_surface_destroy(s);
  return out;
}

std::vector<uint8_t> icon_ico(const std::vector<int>& sizes) {
  std::vector<std::vector<uint8_t>> images;
  for (int s : sizes) images.push_back(icon_png(s));
  std::vector<uint8_t> b;
  auto put16 = [&](unsigned v) { b.push_back(v & 0xff); b.push_back((v >> 8) & 0xff); };
  auto put32 = [&](unsigned v) { put16(v & 0xffff); put16(v >> 16); };
  // ICO header: reserved 0, type 1 for icons, then the image count.
  put16(0);
  put16(1);
  put16(static_cast<unsigned>(sizes.size()));
  // Image data starts after the 6-byte header and one 16-byte entry per image; six sizes put the
  // first PNG at byte 102.
  unsigned offset = 6 + 16 * static_cast<unsigned>(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    // Width and height bytes, where 0 stands for 256 in the ICO format.
    b.push_back(sizes[i] >= 256 ? 0 : static_cast<uint8_t>(sizes[i]));
    b.push_back(sizes[i] >= 256 ? 0 : static_cast<uint8_t>(sizes[i]));
    // No palette and a reserved byte, then one plane, 32 bits per pixel, and the PNG's byte size
    // and offset.
    b.push_back(0);
    b.push_back(0);
    put16(1);
    put16(32);
    put32(static_cast<unsigned>(images[i].size()));
    put32(offset);
    offset += static_cast<unsigned>(images[i].size());
  }
  // The images follow in the same order as their entries, matching the running offsets.
  for (const auto& img : images) b.insert(b.end(), img.begin(), img.end());
  return b;
}

void write_icons(const std::string& dir) {
  write_file(dir + "/32x32.png", icon_png(32));
  write_file(dir + "/128x128.png", icon_png(128));
  write_file(dir + "/128x128@2x.png", icon_png(256));
  write_file(dir + "/icon.png", icon_png(512));
  write_file(dir + "/icon.ico", icon_ico({16, 24, 32, 48, 64, 256}));
}

}  // namespace petgen
