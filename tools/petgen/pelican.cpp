/*
 * Draws the pelican from a BirdPose, and blend interpolates every field in PETGEN_BIRD_FIELDS for
 * timelines. draw_bird mirrors the drawing by turn_scale(face) about x = p.x and rotates it by
 * spin about the body centre. It then paints back to front: far foot, far wing, tail, body and
 * neck, breast wash, gape, pouch, lower mandible, head, upper mandible, eye and near wing.
 * body_point carries body-local points through squash and tilt. bird_marks repeats the spin and
 * mirror on plain points to locate the head and bill tip.
 */
#include "pelican.hpp"

#include <cmath>

#include "motion.hpp"

namespace petgen {

BirdPose blend(const BirdPose& a, const BirdPose& b, double t) {
  BirdPose r;
// Each listed field moves linearly from a at t = 0 to b at t = 1.
#define PETGEN_BLEND(n) r.n = a.n + (b.n - a.n) * t;
  PETGEN_BIRD_FIELDS(PETGEN_BLEND)
#undef PETGEN_BLEND
  return r;
}

namespace {

const Color kOutline = hex(0x3d3530);
const Color kWhite = hex(0xf6f3ec);
const Color kWhiteFar = hex(0xd9d5cc);
const Color kWingTip = hex(0x3f4248);
const Color kBill = hex(0xf3b23c);
const Color kPouch = hex(0xf08d4c);
const Color kLeg = hex(0xee9648);
const Color kEye = hex(0x2a211c);
const Color kEyeRing = hex(0xf7d56a);
const double kBodyRx = 165, kBodyRy = 112, kHeadR = 54, kBillLen = 270, kLegLen = 60;

// Local y is squashed first, then the point is rotated by -tilt about (x, y), so the squash acts
// along the body's own axis.
Vec body_point(const BirdPose& p, Vec local) {
  Vec s{local.x, local.y * p.squash};
  return Vec{p.x, p.y} + rotate(s, -p.tilt);
}

Vec head_centre(const BirdPose& p) { return Vec{p.x + p.head_x, p.y + p.head_y}; }

struct Bill {
  Vec base, tip, lower_tip;
};
Bill bill_of(const BirdPose& p) {
  Vec h = head_centre(p);
  // Angles are negated because y grows downward, so a positive bill_angle turns the bill up on
  // screen.
  Vec dir = rotate(Vec{1, 0}, -p.bill_angle);
  Vec base = h + rotate(Vec{kHeadR * 0.55, kHeadR * 0.2}, -p.bill_angle);
  Vec tip = base + dir * kBillLen;
  // The lower tip turns away from the upper bill by bill_open * 0.42 radians and is 3% shorter.
  Vec lower = base + rotate(dir, p.bill_open * 0.42) * (kBillLen * 0.97);
  return {base, tip, lower};
}

void draw_foot(cairo_t* cr, const Style& st, Vec hip, Vec foot, Color c) {
  Vec d = foot - hip;
  double dist = length(d);
  // If hip and foot coincide, the leg points straight down rather than dividing by zero.
  Vec u = dist > 1e-6 ? d * (1 / dist) : Vec{0, 1};
  Vec n{-u.y, u.x};
  // Taking the normal with a non-negative x puts the knee towards +x, which is forward before
  // mirroring.
  if (n.x < 0) n = n * -1;
  // Two segments of kLegLen meet at the knee, and h is found by Pythagoras: e.g. dist 96 gives
  // sqrt(3600 - 2304) = 36. The leg is straight (h = 0) once fully stretched.
  double h = dist < 2 * kLegLen ? std::sqrt(std::max(0.0, kLegLen * kLegLen - dist * dist / 4)) : 0;
  Vec knee = hip + d * 0.5 + n * h;  // the ankle bends forwards
  draw_group(cr, st,
             {[=](cairo_t* k) { path_capsule(k, hip, 17, knee, 13); },
              [=](cairo_t* k) { path_capsule(k, knee, 13, foot, 10); }},
             c);
  std::vector<Vec> web = {foot + Vec{-14, -6}, foot + Vec{44, 4}, foot + Vec{52, 12}, foot + Vec{-10, 12}};
  draw_group(cr, st, {[=](cairo_t* k) { path_blob(k, web); }}, c, 0.1);
}

void draw_wing(cairo_t* cr, const Style& st, const BirdPose& p, bool near) {
  double open = std::clamp(p.wing, 0.0, 1.0);
  Vec shoulder{near ? 92.0 : 75.0, near ? -58.0 : -72.0};
  // The folded wing in the body's own space, relative to the shoulder: it lies along the back and
  // reaches past the tail. Opening swings it up about the shoulder and spreads it.
  const std::vector<Vec> folded = {{8, -4},     {-50, -30},  {-150, -30}, {-245, -5}, {-318, 36},
                                   {-250, 62},  {-150, 84},  {-60, 80},   {0, 48}};
  // A folded wing has swing 0; fully open adds 1.95 radians, and flap adds on top of that.
  double swing = open * 1.95 + p.flap;
  double spread = 1 + 0.28 * open;
  // Points are stretched in the shoulder's space, rotated by swing, then carried into body space,
  // so the wing follows tilt and squash.
  auto place = [&](Vec v) {
    Vec s{v.x * spread, v.y * (1 + 0.15 * open)};
    return body_point(p, shoulder + rotate(s, swing));
  };
  std::vector<Vec> shape;
  for (Vec v : folded) shape.push_back(place(v));
  Color c = near ? kWhite : kWhiteFar;
  std::vector<Shape> wing{[=](cairo_t* k) { path_blob(k, shape); }};
  draw_group(cr, st, wing, c, 0.1);
  // Dark flight feathers along the rear of the wing, fanning out as it opens.
  std::vector<Shape> quills;
  for (int i = 0; i < 6; ++i) {
    // t runs from 0 to 1 across the six quills; as the wing opens, the first quills reach further
    // back and the last drop lower.
    double t = i / 5.0;
    Vec root = place({-150 - 40 * t, 20 + 50 * t});
    Vec end = place({-330 + 40 * t - 30 * open * (1 - t), 30 + 40 * t + 25 * open * t});
    quills.push_back([=](cairo_t* k) { path_capsule(k, root, 15, end, 9); });
  }
  // Clipping to the wing keeps the quills inside its outline.
  fill_clipped(cr, wing, quills, near ? kWingTip : shade(kWingTip, 0.1));
  // Lines of the coverts.
  Color line = shade(c, 0.2);
  stroke_line(cr, [=](cairo_t* k) { path_curve(k, {place({-20, 40}), place({-90, 52}), place({-150, 48})}); }, line, 3.0);
  stroke_line(cr, [=](cairo_t* k) { path_curve(k, {place({-40, 8}), place({-110, 12}), place({-170, 10})}); }, line, 2.6);
}

}  // namespace

BirdMarks bird_marks(const BirdPose& p) {
  auto world = [&](Vec v) {
    Vec c{p.x, p.y};
    // Applies the same spin about the body centre, then the mirror about p.x, as draw_bird's
    // matrix, so the marks match where the head and bill tip are drawn.
    Vec r = c + rotate(v - c, -p.spin);
    r.x = p.x + (r.x - p.x) * turn_scale(p.face);
    return r;
  };
  return {world(head_centre(p)), kHeadR, world(bill_of(p).tip)};
}

void draw_bird(cairo_t* cr, const BirdPose& p, double ground_y) {
  Style st{kOutline, 5.5};
  // The shadow is drawn before the mirror and spin, so it stays a flat ellipse on the ground; its
  // alpha scales with p.shadow.
  if (p.shadow > 0.01) {
    cairo_save(cr);
    cairo_translate(cr, p.x, ground_y + 1);
    cairo_scale(cr, 210, 14);
    cairo_pattern_t* pat = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(pat, 0, 0.12, 0.1, 0.1, 0.22 * p.shadow);
    cairo_pattern_add_color_stop_rgba(pat, 1, 0.12, 0.1, 0.1, 0);
    cairo_set_source(cr, pat);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(pat);
    cairo_restore(cr);
  }
  cairo_save(cr);
  // Mirror by turn_scale(face) about x = p.x, then rotate by -spin about the body centre.
  cairo_translate(cr, p.x, 0);
  cairo_scale(cr, turn_scale(p.face), 1);
  cairo_translate(cr, -p.x, 0);
  cairo_translate(cr, p.x, p.y);
  cairo_rotate(cr, -p.spin);
  cairo_translate(cr, -p.x, -p.y);

  Vec c{p.x, p.y};
  Vec hip_far = body_point(p, {-5, kBodyRy * 0.6});
  Vec hip_near = body_point(p, {15, kBodyRy * 0.62});
  draw_foot(cr, st, hip_far, c + Vec{p.far_foot_x, p.far_foot_y}, shade(kLeg, 0.15));
  // A near foot drawn before the body is covered by it; one lower than 0.95 body radii is drawn
  // after the body instead, in front.
  bool sitting = p.near_foot_y < kBodyRy * 0.95;  // the feet are hidden under the body
  if (sitting) draw_foot(cr, st, hip_near, c + Vec{p.near_foot_x, p.near_foot_y}, kLeg);
  draw_wing(cr, st, p, false);

  // Tail feathers.
  Vec tb = body_point(p, {-kBodyRx * 0.85, -10});
  Vec tt = body_point(p, {-kBodyRx * 1.22, -30 - 30 * p.tail});
  draw_group(cr, st, {[=](cairo_t* k) { path_capsule(k, tb, 40, tt, 16); }}, kWhiteFar);

  // Body: an egg, fuller at the breast.
  std::vector<Vec> body;
  for (int i = 0; i < 12; ++i) {
    double a = 2 * kPi * i / 12;
    // The breast side (cos > 0) is a little taller; the back side is a little longer and flatter.
    double rx = kBodyRx * (std::cos(a) > 0 ? 1.0 : 1.05);
    double ry = kBodyRy * (std::cos(a) > 0 ? 1.05 : 0.9);
    body.push_back(body_point(p, {std::cos(a) * rx, std::sin(a) * ry}));
  }
  // Neck: an S from the breast up to the head.
  Vec h = head_centre(p);
  Vec nb = body_point(p, {kBodyRx * 0.68, -kBodyRy * 0.42});
  Vec nd = h - nb;
  // side is perpendicular to the neck and deepens with neck_bend; adding it at one third and
  // subtracting it at 70% makes the S.
  Vec side = rotate(nd, kPi / 2) * (0.22 * (1 + p.neck_bend));
  Vec n1 = nb + nd * 0.33 + side;
  Vec n2 = nb + nd * 0.7 - side;
  std::vector<Shape> trunk{[=](cairo_t* k) { path_blob(k, body); },
                           [=](cairo_t* k) { path_tube(k, nb, n1, n2, h, 52, 36, 16); }};
  draw_group(cr, st, trunk, kWhite, 0.1);
  // A warm wash on the breast, as on a breeding pelican.
  Vec breast = body_point(p, {kBodyRx * 0.7, kBodyRy * 0.1});
  fill_clipped(cr, trunk, {[=](cairo_t* k) { path_ellipse(k, breast, 70, 60); }}, hex(0xf7ead0));

  if (!sitting) draw_foot(cr, st, hip_near, c + Vec{p.near_foot_x, p.near_foot_y}, kLeg);

  // Bill and pouch behind the head.
  Bill b = bill_of(p);
  Vec dir = rotate(Vec{1, 0}, -p.bill_angle);
  Vec nrm{-dir.y, dir.x};
  // nrm is turned to point down on screen while the bill faces forward, so the pouch hangs below
  // the bill.
  if (nrm.y < 0 && std::fabs(p.bill_angle) < kPi / 2) nrm = nrm * -1;
  // Opening the bill also fills the pouch, and the total is capped at 1.6.
  double pouch = std::clamp(p.pouch + p.bill_open * 0.6, 0.0, 1.6);
  Vec lower_dir = b.lower_tip - b.base;
  Vec lower_n{-lower_dir.y, lower_dir.x};
  lower_n = lower_n * (1 / std::max(1e-6, length(lower_n)));
  // lower_n is unit length and turned to the same side as nrm.
  if (lower_n.x * nrm.x + lower_n.y * nrm.y < 0) lower_n = lower_n * -1;
  // Bag depth grows with pouch: e.g. at pouch 1 the deepest point lies 89 pixels off the lower
  // mandible, 30% of the way along it.
  std::vector<Vec> bag = {b.base + nrm * 6 + lower_n * 10, mix(b.base, b.lower_tip, 0.3) + lower_n * (34 + 55 * pouch),
                          mix(b.base, b.lower_tip, 0.68) + lower_n * (20 + 38 * pouch), b.lower_tip + lower_n * 6,
                          mix(b.base, b.lower_tip, 0.6), mix(b.base, b.lower_tip, 0.2)};
  // The mouth lining is drawn only when the bill is open past 0.03, before the pouch, mandible and
  // head, which are painted over its edges.
  if (p.bill_open > 0.03) {
    std::vector<Vec> gape = {b.base, b.tip, b.lower_tip};
    draw_group(cr, st, {[=](cairo_t* k) { path_blob(k, gape); }}, hex(0xb4454a), 0.05);
  }
  draw_group(cr, st, {[=](cairo_t* k) { path_blob(k, bag); }}, kPouch, 0.12);
  // Lower mandible.
  Vec lt = b.lower_tip;
  draw_group(cr, st, {[=](cairo_t* k) { path_capsule(k, b.base + lower_n * 4, 13, lt, 5); }}, shade(kBill, 0.08));
  // Head.
  std::vector<Shape> head{[=](cairo_t* k) { path_ellipse(k, h, kHeadR * 1.08, kHeadR * 0.95, -p.bill_angle * 0.5); }};
  // Crest: a soft tuft at the back of the head.
  Vec back = h + rotate(Vec{-kHeadR * 0.85, -kHeadR * 0.45}, -p.bill_angle * 0.5);
  // A larger crest pushes the tuft's tip further back and higher.
  Vec crest_tip = back + rotate(Vec{-30 - 14 * p.crest, -22 - 10 * p.crest}, -p.bill_angle * 0.5);
  head.push_back([=](cairo_t* k) { path_capsule(k, back, 20, crest_tip, 9); });
  draw_group(cr, st, head, kWhite, 0.1);
  // Upper mandible with its hooked tip.
  Vec up0 = b.base - nrm * 12;
  Vec tip = b.tip;
  std::vector<Vec> upper = {up0, mix(up0, tip, 0.5) - nrm * 8, tip - nrm * 6, tip + dir * 10 + nrm * 6,
                            tip + nrm * 9, mix(b.base, tip, 0.5) + nrm * 10, b.base + nrm * 12};
  draw_group(cr, st, {[=](cairo_t* k) { path_blob(k, upper); }}, kBill, 0.12);
  stroke_line(cr, [=](cairo_t* k) { path_curve(k, {b.base + dir * 20, mix(b.base, tip, 0.5) - nrm * 1, tip - dir * 18}); },
              shade(kBill, 0.3), 2.6);
  // Eye with its bare ring of skin.
  Vec eye = h + rotate(Vec{kHeadR * 0.22, -kHeadR * 0.12}, -p.bill_angle * 0.5);
  // Below 0.1 only the lid line shows. Between 0.1 and 0.5 the open eye fades in while the line's
  // alpha falls from 1 to 0, e.g. open 0.3 gives alpha 0.5.
  double open = std::clamp(p.eye, 0.0, 1.0);
  fill_flat(cr, {[=](cairo_t* k) { path_ellipse(k, eye, 19, 17); }}, kEyeRing);
  if (open > 0.1) {
    draw_group(cr, st, {[=](cairo_t* k) { path_ellipse(k, eye, 10, 11 * open); }}, kEye, 0.0);
    fill_flat(cr, {[=](cairo_t* k) { path_ellipse(k, eye + Vec{3, -4 * open}, 3.5, 3.5 * open); }}, hex(0xffffff));
  }
  if (open < 0.5) {
    Color lc = kOutline;
    lc.a = std::clamp(1 - (open - 0.1) / 0.4, 0.0, 1.0);
    stroke_line(cr, [=](cairo_t* k) { path_curve(k, {eye + Vec{-12, -1}, eye + Vec{0, 5}, eye + Vec{12, -1}}); }, lc, 3.4);
  }
  // The near wing is painted last, over the body and head, before the transform is restored.
  draw_wing(cr, st, p, true);
  cairo_restore(cr);
}

}  // namespace petgen
