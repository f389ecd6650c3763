/*
 * Implements the drawing helpers: vector and colour arithmetic, path builders that append
 * sub-paths (ellipse, tapered capsule, Catmull-Rom blob and curve, Bézier tube), and painters that
 * stroke, fill, clip and shade lists of Shape callbacks. Line widths are set after resetting to
 * the identity matrix, so they are device pixels. Each width is multiplied by a thread-local scale
 * that LineScale sets and restores when it is destroyed, so nested guards unwind in reverse order.
 */
#include "paint.hpp"

#include <algorithm>
#include <cmath>

namespace petgen {

namespace {
constexpr double kPi = 3.14159265358979323846;
thread_local double line_scale = 1.0;

// Starts a fresh path and closes each shape's sub-path, so one shape's segments never join the
// next.
void build(cairo_t* cr, const std::vector<Shape>& shapes) {
  cairo_new_path(cr);
  for (const auto& s : shapes) {
    cairo_new_sub_path(cr);
    s(cr);
    cairo_close_path(cr);
  }
}
}  // namespace

LineScale::LineScale(double scale) : previous_(line_scale) { line_scale = scale; }
LineScale::~LineScale() { line_scale = previous_; }

Vec rotate(Vec v, double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}
Vec mix(Vec a, Vec b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
double length(Vec v) { return std::hypot(v.x, v.y); }

Color hex(unsigned rgb, double alpha) {
  return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, alpha};
}
Color shade(Color c, double k) { return {c.r * (1 - k), c.g * (1 - k), c.b * (1 - k), c.a}; }
Color tint(Color c, double k) {
  return {c.r + (1 - c.r) * k, c.g + (1 - c.g) * k, c.b + (1 - c.b) * k, c.a};
}
Color mix(Color a, Color b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
void set_color(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void path_ellipse(cairo_t* cr, Vec c, double rx, double ry, double angle) {
  // Near-zero radii draw nothing, which avoids a degenerate scale.
  if (rx <= 0.01 || ry <= 0.01) return;
  cairo_save(cr);
  cairo_translate(cr, c.x, c.y);
  cairo_rotate(cr, angle);
  // Scaling a unit circle makes the ellipse; restore undoes the transform, but the arc already
  // added keeps its drawn shape.
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(cr);
}

void path_capsule(cairo_t* cr, Vec a, double ra, Vec b, double rb) {
  Vec d = b - a;
  double dist = length(d);
  // When one circle contains the other there are no outer tangents, so the capsule is just the
  // larger circle.
  if (dist <= std::fabs(ra - rb) + 0.01) {
    if (ra >= rb) {
      cairo_new_sub_path(cr);
      cairo_arc(cr, a.x, a.y, ra, 0, 2 * kPi);
    } else {
      cairo_new_sub_path(cr);
      cairo_arc(cr, b.x, b.y, rb, 0, 2 * kPi);
    }
    return;
  }
  double base = std::atan2(d.y, d.x);
  // th is the angle from the axis to the tangent points, with cos th = (ra - rb) / dist; e.g. ra =
  // rb gives th = π/2, so each end is exactly a half circle.
  double th = std::acos(std::clamp((ra - rb) / dist, -1.0, 1.0));
  cairo_new_sub_path(cr);
  cairo_arc(cr, a.x, a.y, ra, base + th, base + 2 * kPi - th);
  cairo_arc(cr, b.x, b.y, rb, base - th, base + th);
  cairo_close_path(cr);
}

void path_blob(cairo_t* cr, const std::vector<Vec>& p) {
  size_t n = p.size();
  if (n < 3) return;
  cairo_new_sub_path(cr);
  cairo_move_to(cr, p[0].x, p[0].y);
  for (size_t i = 0; i < n; ++i) {
    Vec p0 = p[(i + n - 1) % n], p1 = p[i], p2 = p[(i + 1) % n], p3 = p[(i + 2) % n];
    // Catmull-Rom to Bézier: the control points are p1 + (p2 - p0) / 6 and p2 - (p3 - p1) / 6, and
    // indices wrap so the closed curve stays smooth at p[0].
    Vec c1 = p1 + (p2 - p0) * (1.0 / 6.0);
    Vec c2 = p2 - (p3 - p1) * (1.0 / 6.0);
    cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, p2.x, p2.y);
  }
  cairo_close_path(cr);
}

void path_curve(cairo_t* cr, const std::vector<Vec>& p) {
  size_t n = p.size();
  if (n < 2) return;
  cairo_move_to(cr, p[0].x, p[0].y);
  for (size_t i = 0; i + 1 < n; ++i) {
    // At the ends the missing neighbour repeats the end point, so the curve still starts and stops
    // on the first and last points.
    Vec p0 = p[i == 0 ? 0 : i - 1], p1 = p[i], p2 = p[i + 1], p3 = p[std::min(i + 2, n - 1)];
    Vec c1 = p1 + (p2 - p0) * (1.0 / 6.0);
    Vec c2 = p2 - (p3 - p1) * (1.0 / 6.0);
    cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, p2.x, p2.y);
  }
}

Vec bezier(Vec p0, Vec p1, Vec p2, Vec p3, double t) {
  double u = 1 - t;
  return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

void path_tube(cairo_t* cr, Vec p0, Vec p1, Vec p2, Vec p3, double r0, double r1, int steps) {
  Vec prev = p0;
  double rprev = r0;
  for (int i = 1; i <= steps; ++i) {
    double t = static_cast<double>(i) / steps;
    Vec q = bezier(p0, p1, p2, p3, t);
    // The radius changes linearly with t, one capsule per step, and consecutive capsules share
    // their joint circles.
    double r = r0 + (r1 - r0) * t;
    path_capsule(cr, prev, rprev, q, r);
    prev = q;
    rprev = r;
  }
}

// Magnitudes below 0.32 snap to ±0.32 by sign, and zero goes to +0.32, so the drawn width never
// collapses.
double turn_scale(double face) {
  double m = 0.32;
  if (std::fabs(face) >= m) return face;
  return face < 0 ? -m : m;
}

void draw_group(cairo_t* cr, const Style& st, const std::vector<Shape>& shapes, Color fill,
                double shading) {
  cairo_save(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  // Outline: each shape stroked twice as wide as the outline, under the fill of all of them.
  for (const auto& s : shapes) {
    build(cr, {s});
    cairo_save(cr);
    cairo_identity_matrix(cr);
    // The stroke is twice the line width because the fill drawn over it hides the inner half; it
    // is never thinner than 0.5 device pixels.
    cairo_set_line_width(cr, std::max(0.5, st.line * 2 * line_scale));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    set_color(cr, st.outline);
    cairo_stroke(cr);
    cairo_restore(cr);
  }
  build(cr, shapes);
  // Extents are read after resetting to identity, so y0 and y1 are device rows; the + 1 keeps the
  // gradient from having zero length on a flat path.
  cairo_identity_matrix(cr);
  double x0, y0, x1, y1;
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  cairo_pattern_t* pat = cairo_pattern_create_linear(0, y0, 0, y1 + 1);
  // Gradient stops: the tint at the top, the plain fill 45% of the way down, and the shade at the
  // bottom.
  Color top = tint(fill, shading * 0.8), bottom = shade(fill, shading);
  cairo_pattern_add_color_stop_rgba(pat, 0, top.r, top.g, top.b, top.a);
  cairo_pattern_add_color_stop_rgba(pat, 0.45, fill.r, fill.g, fill.b, fill.a);
  cairo_pattern_add_color_stop_rgba(pat, 1, bottom.r, bottom.g, bottom.b, bottom.a);
  cairo_set_source(cr, pat);
  cairo_fill(cr);
  cairo_pattern_destroy(pat);
  cairo_restore(cr);
}

void fill_flat(cairo_t* cr, const std::vector<Shape>& shapes, Color fill) {
  cairo_save(cr);
  build(cr, shapes);
  set_color(cr, fill);
  cairo_fill(cr);
  cairo_restore(cr);
}

void fill_clipped(cairo_t* cr, const std::vector<Shape>& clip, const std::vector<Shape>& shapes,
                  Color fill) {
  cairo_save(cr);
  build(cr, clip);
  // The clip lasts until cairo_restore, so it doesn't affect later drawing.
  cairo_clip(cr);
  build(cr, shapes);
  set_color(cr, fill);
  cairo_fill(cr);
  cairo_restore(cr);
}

void stroke_line(cairo_t* cr, const Shape& shape, Color c, double width) {
  cairo_save(cr);
  cairo_new_path(cr);
  shape(cr);
  cairo_identity_matrix(cr);
  // Thin lines keep a floor of 0.35 device pixels even under a small LineScale.
  cairo_set_line_width(cr, std::max(0.35, width * line_scale));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  set_color(cr, c);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace petgen
