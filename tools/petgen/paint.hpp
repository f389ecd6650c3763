// Drawing helpers shared by the three pets: colours, path shapes and outlined, shaded groups.
#pragma once

#include <cairo.h>

#include <functional>
#include <vector>

namespace petgen {

struct Vec {
  double x = 0;
  double y = 0;
};
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline Vec operator*(Vec a, double s) { return {a.x * s, a.y * s}; }
Vec rotate(Vec v, double angle);
Vec mix(Vec a, Vec b, double t);
double length(Vec v);

struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;
};
Color hex(unsigned rgb, double alpha = 1.0);
Color shade(Color c, double amount);  // towards black
Color tint(Color c, double amount);   // towards white
Color mix(Color a, Color b, double t);
void set_color(cairo_t* cr, Color c);

// A shape appends closed sub-paths to the current path in the current user space.
using Shape = std::function<void(cairo_t*)>;

void path_ellipse(cairo_t* cr, Vec c, double rx, double ry, double angle = 0);
// Two circles joined by their outer tangents: a limb segment that tapers from ra to rb.
void path_capsule(cairo_t* cr, Vec a, double ra, Vec b, double rb);
// A closed smooth curve through the given points (Catmull-Rom, tension 0.5).
void path_blob(cairo_t* cr, const std::vector<Vec>& pts);
// An open smooth curve through the points (for strokes such as mouths and closed eyes).
void path_curve(cairo_t* cr, const std::vector<Vec>& pts);
// A tapering tube along a cubic Bézier, as a chain of capsules.
void path_tube(cairo_t* cr, Vec p0, Vec p1, Vec p2, Vec p3, double r0, double r1, int steps = 14);
Vec bezier(Vec p0, Vec p1, Vec p2, Vec p3, double t);

struct Style {
  Color outline;
  double line = 5.0;  // outline width in device pixels
};

// Draws shapes as one group: first the outline of their union, then the fill, shaded from light at
// the top to darker at the bottom (in device space, so light always falls from above).
void draw_group(cairo_t* cr, const Style& st, const std::vector<Shape>& shapes, Color fill,
                double shading = 0.14);
// Fills shapes flat, without an outline (markings, inner details), optionally clipped to a group.
void fill_flat(cairo_t* cr, const std::vector<Shape>& shapes, Color fill);
void fill_clipped(cairo_t* cr, const std::vector<Shape>& clip, const std::vector<Shape>& shapes,
                  Color fill);
// Strokes an open line in the outline colour; width in device pixels.
void stroke_line(cairo_t* cr, const Shape& shape, Color c, double width);

// Line widths are in device pixels, made for frames drawn at full size; a picture drawn smaller
// (an icon) scales them for the calling thread while the guard lives.
class LineScale {
 public:
  explicit LineScale(double scale);
  ~LineScale();
  LineScale(const LineScale&) = delete;
  LineScale& operator=(const LineScale&) = delete;

 private:
  double previous_;
};

// A turn squashes the pet to a third of its width and flips it, instead of passing through zero.
double turn_scale(double face);

}  // namespace petgen
