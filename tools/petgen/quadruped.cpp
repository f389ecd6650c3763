/*
 * Draws the two four-legged pets with cairo from a pose of plain numbers and a look of colours and
 * body measures. draw_quad builds a Rig of joint positions from the pose, solves each two-bone leg
 * with knee_of, and paints far legs, tail, torso, near legs and head in that order under a
 * transform that spins the pet about (x, y) and mirrors it by turn_scale(face). quad_marks applies
 * the same transform to points, so mask checks see the head and near paw where they are drawn.
 * blend interpolates every pose field, so key poses can be tweened.
 */
#include "quadruped.hpp"

#include <cmath>

#include "motion.hpp"

namespace petgen {

// Every field listed in PETGEN_QUAD_FIELDS is mixed linearly, angles included, with no
// wrap-around. t = 0 gives a, t = 1 gives b, and values outside that range extrapolate; for
// example, pitch 0 to 0.4 at t = 0.25 gives 0.1.
QuadPose blend(const QuadPose& a, const QuadPose& b, double t) {
  QuadPose r;
// The macro expands once per field name, so a field added to PETGEN_QUAD_FIELDS is blended here
// with no further change.
#define PETGEN_BLEND(n) r.n = a.n + (b.n - a.n) * t;
  PETGEN_QUAD_FIELDS(PETGEN_BLEND)
#undef PETGEN_BLEND
  return r;
}

// The look is built once by an immediately invoked lambda on the first call, and the returned
// reference stays valid for the rest of the program. line keeps its default of 5.5.
const QuadLook& golden_look() {
  static const QuadLook look = [] {
    QuadLook l;
    l.cat = false;
    l.fur = hex(0xe2a654);
    l.fur_far = hex(0xc48a3f);
    l.light = hex(0xf6d9a4);
    l.outline = hex(0x4a2c17);
    l.nose = hex(0x2e1e16);
    l.eye = hex(0x2a1a12);
    l.iris = hex(0x5a3620);
    l.inner_ear = hex(0xc47f3a);
    l.tongue = hex(0xec7d86);
    l.mouth = hex(0x6e2430);
    l.marking = hex(0xc9893d);
    l.chest_r = 100;
    l.hip_r = 88;
    l.half_len = 112;
    l.front_upper = 104;
    l.front_lower = 104;
    l.back_upper = 108;
    l.back_lower = 112;
    l.leg_r = 23;
    l.paw_rx = 29;
    l.paw_ry = 17;
    l.head_r = 92;
    l.neck_r = 56;
    l.tail_len = 190;
    l.tail_r0 = 21;
    l.tail_r1 = 9;
    l.ground = 44;
    return l;
  }();
  return look;
}

// cat = true switches draw_quad to the cat paths: triangular ears, whiskers, a striped torso, a
// head-coloured rather than fur-coloured jaw, and a ringed tube tail in place of the plume.
const QuadLook& tabby_look() {
  static const QuadLook look = [] {
    QuadLook l;
    l.cat = true;
    l.fur = hex(0xab977c);
    l.fur_far = hex(0x8d7a62);
    l.light = hex(0xf4ede0);
    l.outline = hex(0x3b3029);
    l.nose = hex(0xd9837f);
    l.eye = hex(0x1f1a16);
    l.iris = hex(0x9cc24a);
    l.inner_ear = hex(0xe5a79d);
    l.tongue = hex(0xee8e95);
    l.mouth = hex(0x6a2a32);
    l.marking = hex(0x5f4c3c);
    l.chest_r = 80;
    l.hip_r = 80;
    l.half_len = 118;
    l.front_upper = 100;
    l.front_lower = 108;
    l.back_upper = 110;
    l.back_lower = 118;
    l.leg_r = 19;
    l.paw_rx = 23;
    l.paw_ry = 14;
    l.head_r = 80;
    l.neck_r = 44;
    l.tail_len = 300;
    l.tail_r0 = 12.5;
    l.tail_r1 = 10;
    l.ground = 44;
    return l;
  }();
  return look;
}

namespace {

// Joint and anchor positions in pet space, before draw_quad's spin and mirror. Torso points come
// through torso_point, while head is a plain offset from the centre.
struct Rig {
  Vec centre;
  double pitch;
  Vec chest, hip;       // torso circle centres (pet space)
  Vec shoulder, hipj;   // leg joints
  Vec neck_base, tail_base;
  Vec head;
};

// Maps a torso-local point (x along the spine, y across it) into pet space: x is scaled by
// stretch, y by squash, and the result is turned by -pitch about (x, y). A pose that leaves
// stretch and squash at their default 0 collapses every torso point onto the centre.
Vec torso_point(const QuadPose& p, Vec local) {
  Vec s{local.x * p.stretch, local.y * p.squash};
  return Vec{p.x, p.y} + rotate(s, -p.pitch);
}

// For the golden look the shoulder's local point is (112 + 8, 100 * 0.42) = (120, 42), and it then
// follows stretch, squash and pitch. The head skips torso_point, so pitching the torso does not
// move it.
Rig make_rig(const QuadLook& l, const QuadPose& p) {
  Rig r;
  r.centre = {p.x, p.y};
  r.pitch = p.pitch;
  r.chest = torso_point(p, {l.half_len, 0});
  r.hip = torso_point(p, {-l.half_len, l.cat ? 0.0 : 4.0});
  r.shoulder = torso_point(p, {l.half_len + 8, l.chest_r * 0.42});
  r.hipj = torso_point(p, {-l.half_len - 6, l.hip_r * 0.3});
  r.neck_base = torso_point(p, {l.half_len + l.chest_r * 0.25, -l.chest_r * 0.35});
  r.tail_base = torso_point(p, {-l.half_len - l.hip_r * 0.75, -l.hip_r * 0.45});
  r.head = Vec{p.x + p.head_x, p.y + p.head_y};
  return r;
}

// Two-bone leg: the joint bends backwards (towards the tail).
Vec knee_of(Vec j, Vec f, double l1, double l2) {
  // The knee lies where a circle of radius l1 about the joint meets one of radius l2 about the
  // foot. a is the distance along joint-to-foot to the chord, and h is the offset from that line.
  Vec d = f - j;
  double dist = length(d);
  // With the joint and foot on top of each other there is no direction, so the knee is put l1
  // straight back along -x.
  if (dist < 1e-6) return j + Vec{-l1, 0};
  Vec u = d * (1 / dist);
  Vec n{u.y, -u.x};
  // Of the two perpendiculars, the one with x <= 0 is kept, so the knee lands on the tail side for
  // a pet facing right.
  if (n.x > 0) n = n * -1;
  // When the foot is out of reach the leg goes straight and the knee splits the distance in the
  // ratio l1 : l2, so the foot still reaches its target. With l1 = l2 = 104 and dist 220, the knee
  // sits 110 along.
  if (dist >= l1 + l2) return j + u * (dist * l1 / (l1 + l2));
  // With l1 = l2 = 104 and dist 160: a = 25600 / 320 = 80 and h = sqrt(10816 - 6400) ≈ 66.5.
  double a = (l1 * l1 - l2 * l2 + dist * dist) / (2 * dist);
  // max turns a negative square, which comes from rounding or from a foot nearer than |l1 - l2|,
  // into a knee on the joint-foot line.
  double h = std::sqrt(std::max(0.0, l1 * l1 - a * a));
  return j + u * a + n * h;
}

struct Leg {
  Vec joint, knee, foot;
};

// y grows downwards, so only a knee below floor_y is raised. The foot is returned exactly as
// given, even when that changes the bone lengths.
Leg leg(Vec joint, Vec foot, double l1, double l2, double floor_y) {
  Vec k = knee_of(joint, foot, l1, l2);
  if (k.y > floor_y) k.y = floor_y;  // a folded leg rests on the ground, never below it
  return {joint, k, foot};
}

double paw_angle(const Leg& g) {
  Vec d = g.foot - g.knee;
  double a = std::atan2(d.y, d.x) - kPi / 2;  // 0 when the shin stands straight down
  return std::clamp(a * 0.6, -1.2, 1.2);
}

// The upper limb depends on the leg. A near front leg gets a wide shoulder capsule starting 18 px
// above the joint and then an upper arm. A near back leg gets a thigh ellipse along joint-to-knee.
// A far leg gets one slim capsule. Every leg then gets a shin, and the paw and toe lines go on top
// of it.
void draw_leg(cairo_t* cr, const QuadLook& l, const Style& st, const Leg& g, bool front, bool near,
              Color fur, Color paw_col, double floor_y) {
  double r = l.leg_r;
  std::vector<Shape> shapes;
  if (near) {
    if (front) {
      Vec top = mix(g.joint, g.knee, 0.35);
      shapes.push_back([=](cairo_t* c) { path_capsule(c, g.joint + Vec{0, -18}, r * 1.9, top, r * 1.35); });
      shapes.push_back([=](cairo_t* c) { path_capsule(c, top, r * 1.35, g.knee, r * 1.05); });
    } else {
      Vec d = g.knee - g.joint;
      double ang = std::atan2(d.y, d.x);
      Vec c0 = mix(g.joint, g.knee, 0.4);
      double rx = l.back_upper * 0.68, ry = r * 2.9;
      // The haunch rests on the ground when the leg folds, never below it.
      double reach_down = std::hypot(rx * std::sin(ang), ry * std::cos(ang));
      // Lifts the thigh so its lowest point is at most floor_y + 1.1 leg_r. Since draw_quad sets
      // floor_y to ground_y - 1.1 leg_r, that limit is the ground line itself. With floor_y at 1e9
      // the line has no effect.
      c0.y = std::min(c0.y, floor_y + l.leg_r * 1.1 - reach_down);
      shapes.push_back([=](cairo_t* c) { path_ellipse(c, c0, rx, ry, ang); });
    }
  } else {
    shapes.push_back([=](cairo_t* c) { path_capsule(c, g.joint, r * 1.3, g.knee, r * 1.05); });
  }
  shapes.push_back([=](cairo_t* c) { path_capsule(c, g.knee, r * 1.05, g.foot, r * 0.85); });
  double pa = paw_angle(g);
  // The paw centre sits 0.3 paw_rx ahead of the foot and 2 px up, both turned with the paw's tilt.
  Vec paw = g.foot + rotate(Vec{l.paw_rx * 0.3, -2}, pa);
  draw_group(cr, st, shapes, fur);
  draw_group(cr, st, {[=](cairo_t* c) { path_ellipse(c, paw, l.paw_rx, l.paw_ry, pa); }}, paw_col, 0.1);
  // Toe lines.
  for (int i = 0; i < 2; ++i) {
    // Each toe line runs from near the top to near the bottom of the paw ellipse, at two positions
    // across it, in the paw's tilted frame.
    Vec a = paw + rotate(Vec{l.paw_rx * (0.25 + 0.35 * i), l.paw_ry * 0.2}, pa);
    Vec b = paw + rotate(Vec{l.paw_rx * (0.2 + 0.35 * i), l.paw_ry * 0.95}, pa);
    stroke_line(cr, [=](cairo_t* c) { cairo_move_to(c, a.x, a.y); cairo_line_to(c, b.x, b.y); },
                shade(l.outline, 0) , 2.4);
  }
}

// The tail's Bezier control points come from three segments of 0.35, 0.35 and 0.32 tail_len, each
// turned by 0.9 * tail_curl from the one before. tail_angle 0 points along -x (backwards), and
// pi/2 gives dir0 = (0, -1), straight up.
void draw_tail(cairo_t* cr, const QuadLook& l, const Style& st, const Rig& rig, const QuadPose& p) {
  double a = p.tail_angle;  // 0 straight back, positive up
  double curl = p.tail_curl;
  Vec b = rig.tail_base;
  double L = l.tail_len;
  Vec dir0{-std::cos(a), -std::sin(a)};
  Vec p1 = b + dir0 * (L * 0.35);
  Vec dir1 = rotate(dir0, curl * 0.9);
  Vec p2 = p1 + dir1 * (L * 0.35);
  Vec dir2 = rotate(dir1, curl * 0.9);
  Vec p3 = p2 + dir2 * (L * 0.32);
  std::vector<Shape> tail;
  if (l.cat) {
    tail.push_back([=](cairo_t* c) { path_tube(c, b, p1, p2, p3, l.tail_r0, l.tail_r1, 16); });
  } else {
    // A feathered plume: a slim top edge and a full, softly waved underside.
    std::vector<Vec> top, bottom;
    // The plume is sampled at 15 points along the curve. At each one the tangent is a central
    // difference over ±0.02, clamped to [0, 1] at the ends, and the normal is perpendicular to it.
    const int n = 14;
    for (int i = 0; i <= n; ++i) {
      double t = double(i) / n;
      Vec c0 = bezier(b, p1, p2, p3, t);
      Vec c1 = bezier(b, p1, p2, p3, std::min(1.0, t + 0.02));
      Vec c_1 = bezier(b, p1, p2, p3, std::max(0.0, t - 0.02));
      Vec d = c1 - c_1;
      double len = std::max(1e-6, length(d));
      Vec nrm{-d.y / len, d.x / len};
      if (nrm.y - nrm.x < 0) nrm = nrm * -1;  // towards the ground and away from the body
      // The top edge tapers from tail_r0 to 0.45 tail_r0.
      double rt = l.tail_r0 * (1 - 0.55 * t);
      // The underside swells towards the middle. For golden at t = 0.5 it is 21 * (0.9 + 1.5 *
      // sin(0.525 pi)) * 0.825 ≈ 41.5 px.
      double rb = l.tail_r0 * (0.9 + 1.5 * std::sin(kPi * std::min(1.0, t * 1.05))) * (1 - 0.35 * t);
      // Interior odd samples are pulled in by 14%, which gives the underside its waves.
      if (i % 2 == 1 && i < n) rb *= 0.86;
      top.push_back(c0 - nrm * rt);
      bottom.push_back(c0 + nrm * rb);
    }
    // The closed outline runs along the top edge from base to tip, through one point pushed past
    // the tip along the last segment, and back along the bottom edge.
    std::vector<Vec> plume = top;
    plume.push_back(bezier(b, p1, p2, p3, 1.0) + (p3 - p2) * 0.18);
    for (int i = n; i >= 0; --i) plume.push_back(bottom[i]);
    tail.push_back([=](cairo_t* c) { path_blob(c, plume); });
  }
  // The tail is filled first, so the markings below can be clipped to its shape.
  draw_group(cr, st, tail, l.fur);
  if (l.cat) {
    std::vector<Shape> rings;
    // Five bands cross the cat's tail, each turned to the local tangent sampled 0.01 further on,
    // and a round patch covers the tip.
    for (double t : {0.3, 0.48, 0.64, 0.78, 0.9}) {
      Vec c0 = bezier(b, p1, p2, p3, t);
      Vec c1 = bezier(b, p1, p2, p3, t + 0.01);
      double ang = std::atan2(c1.y - c0.y, c1.x - c0.x);
      rings.push_back([=](cairo_t* c) { path_ellipse(c, c0, 6, 24, ang); });
    }
    Vec tip = bezier(b, p1, p2, p3, 1.0);
    rings.push_back([=](cairo_t* c) { path_ellipse(c, tip, 12, 12); });
    fill_clipped(cr, tail, rings, l.marking);
  } else {
    // The dog gets a lighter patch at 0.85 along the tail, clipped inside the plume.
    Vec t0 = bezier(b, p1, p2, p3, 0.85);
    fill_clipped(cr, tail, {[=](cairo_t* c) { path_ellipse(c, t0, 40, 26); }}, tint(l.fur, 0.25));
  }
}

// Ten points trace the outline: the rump around -half_len, the back at negative y, the chest
// around +half_len and the belly at positive y. They pass through torso_point so stretch, squash
// and pitch apply. The result is one closed blob, returned as a list so callers can add shapes or
// clip to it.
std::vector<Shape> torso_shapes(const QuadLook& l, const QuadPose& p) {
  double hl = l.half_len, rc = l.chest_r, rh = l.hip_r;
  std::vector<Vec> local = {
      {-hl - rh * 0.98, -rh * 0.05}, {-hl - rh * 0.6, -rh * 0.85}, {-hl * 0.2, -rh * 0.88},
      {hl * 0.55, -rc * 0.95},        {hl + rc * 0.6, -rc * 0.75},  {hl + rc * 0.98, 0},
      {hl + rc * 0.55, rc * 0.85},    {hl * 0.3, rc * 0.78},        {-hl * 0.35, rh * 0.72},
      {-hl - rh * 0.55, rh * 0.8}};
  std::vector<Vec> pts;
  for (Vec v : local) pts.push_back(torso_point(p, v));
  return {[pts](cairo_t* c) { path_blob(c, pts); }};
}

void draw_torso(cairo_t* cr, const QuadLook& l, const Style& st, const Rig& rig, const QuadPose& p) {
  auto torso = torso_shapes(l, p);
  // The neck joins the torso and the head in one outline.
  Vec nb = rig.neck_base;
  // The neck ends a quarter of the way from the head centre towards the neck base, inside the
  // head, which draw_quad paints later over the join.
  Vec nh = mix(rig.head, nb, 0.25);
  std::vector<Shape> body = torso;
  body.push_back([=](cairo_t* c) { path_capsule(c, nb, l.neck_r * 1.05, nh, l.neck_r * 0.9); });
  draw_group(cr, st, body, l.fur);
  // Light belly and chest.
  Vec chest = torso_point(p, {l.half_len + l.chest_r * 0.35, l.chest_r * 0.3});
  Vec belly = torso_point(p, {0, l.chest_r * 0.95});
  // The patches turn with the torso, like the points made by torso_point.
  double ang = -p.pitch;
  fill_clipped(cr, body,
               {[=](cairo_t* c) { path_ellipse(c, chest, l.chest_r * 0.62, l.chest_r * 0.75, ang); },
                [=](cairo_t* c) { path_ellipse(c, belly, l.half_len * 1.2, l.chest_r * 0.32, ang); }},
               l.light);
  if (l.cat) {
    // Tabby stripes over the back and the flank.
    std::vector<Shape> stripes;
    // Tabby stripes are spaced 52 px, starting 40 px behind the hip centre (x = -158 to 102 for
    // the tabby). Each is a tapering capsule from above the back down to mid-flank, followed by a
    // thinner tail.
    for (int i = 0; i < 6; ++i) {
      double x = -l.half_len - 40 + i * 52;
      Vec a = torso_point(p, {x, -l.hip_r * 1.1});
      Vec b = torso_point(p, {x - 22, -l.hip_r * 0.05});
      Vec b2 = torso_point(p, {x - 10, l.hip_r * 0.35});
      stripes.push_back([=](cairo_t* c) { path_capsule(c, a, 13, b, 7); });
      stripes.push_back([=](cairo_t* c) { path_capsule(c, b, 7, b2, 3); });
    }
    Vec spine0 = torso_point(p, {-l.half_len - 60, -l.hip_r * 0.92});
    Vec spine1 = torso_point(p, {l.half_len, -l.chest_r * 0.95});
    stripes.push_back([=](cairo_t* c) { path_capsule(c, spine0, 14, spine1, 12); });
    // Stripes are clipped to the torso alone, not the neck, so none run up the neck.
    fill_clipped(cr, torso, stripes, l.marking);
  } else {
    // A few fur tufts on the chest.
    for (int i = 0; i < 3; ++i) {
      // The three tufts step forward and down the chest. Each is a 16 x 10 px stroke turned with
      // the torso pitch.
      Vec a = torso_point(p, {l.half_len + l.chest_r * (0.55 + 0.1 * i), l.chest_r * (0.1 + 0.22 * i)});
      Vec b = a + rotate(Vec{-16, 10}, -p.pitch);
      stroke_line(cr, [=](cairo_t* c) { cairo_move_to(c, a.x, a.y); cairo_line_to(c, b.x, b.y); },
                  shade(l.light, 0.22), 3.0);
    }
  }
}

// Coordinates here are in head radii: the origin is the head centre, turned by -head_tilt, and x =
// 1 is one radius towards the muzzle. Parts go back to front: far ear, open mouth and tongue,
// lower jaw, skull and muzzle, markings, nose, closed mouth line, eye and lid line, brow, then the
// near ear.
void draw_head(cairo_t* cr, const QuadLook& l, const Style& st, const Rig& rig, const QuadPose& p) {
  cairo_save(cr);
  cairo_translate(cr, rig.head.x, rig.head.y);
  cairo_rotate(cr, -p.head_tilt);
  double R = l.head_r;
  cairo_scale(cr, R, R);
  Style hs = st;
  auto V = [](double x, double y) { return Vec{x, y}; };
  // mouth is clamped to [0, 1] and opens the jaw by up to 0.7 rad about a pivot at the back of the
  // mouth; mouth 0.5 gives 0.35 rad.
  double mouth = std::clamp(p.mouth, 0.0, 1.0);
  double jaw = mouth * 0.7;
  Vec pivot = l.cat ? V(0.35, 0.4) : V(0.3, 0.42);
  auto jawpt = [&](Vec v) { return pivot + rotate(v - pivot, jaw); };

  if (!l.cat) {
    // Far ear peeking over the skull.
    double e = p.ear;
    Vec fe = V(0.1, -0.72 - 0.08 * e);
    draw_group(cr, hs, {[=](cairo_t* c) { path_ellipse(c, fe, 0.32, 0.2, -0.5 - 0.3 * e); }}, l.fur_far);
  } else {
    double e = p.ear;
    std::vector<Vec> far = {V(0.05, -0.62), V(0.42 - 0.05 * e, -1.28 - 0.12 * e), V(0.62, -0.5)};
    draw_group(cr, hs, {[=](cairo_t* c) { path_blob(c, far); }}, l.fur_far);
  }
  // Open mouth: cavity and lower jaw under the skull.
  if (mouth > 0.02) {
    std::vector<Vec> cav = l.cat ? std::vector<Vec>{V(0.3, 0.28), V(1.06, 0.24), jawpt(V(1.02, 0.44)),
                                                    jawpt(V(0.5, 0.58))}
                                 : std::vector<Vec>{V(0.25, 0.28), V(1.32, 0.3), jawpt(V(1.22, 0.52)),
                                                    jawpt(V(0.5, 0.66))};
    draw_group(cr, hs, {[=](cairo_t* c) { path_blob(c, cav); }}, l.mouth, 0.05);
    Vec tg = jawpt(l.cat ? V(0.78, 0.44) : V(0.9, 0.5));
    fill_clipped(cr, {[=](cairo_t* c) { path_blob(c, cav); }},
                 {[=](cairo_t* c) { path_ellipse(c, tg, l.cat ? 0.25 : 0.34, 0.13, jaw); }}, l.tongue);
  }
  // The lower jaw is drawn even when closed; the skull painted after it then hides all but its
  // lower edge.
  std::vector<Vec> jawpts = l.cat ? std::vector<Vec>{jawpt(V(0.45, 0.42)), jawpt(V(0.98, 0.4)),
                                                     jawpt(V(0.95, 0.53)), jawpt(V(0.55, 0.6))}
                                  : std::vector<Vec>{jawpt(V(0.3, 0.44)), jawpt(V(1.2, 0.46)),
                                                     jawpt(V(1.14, 0.64)), jawpt(V(0.45, 0.72))};
  draw_group(cr, hs, {[=](cairo_t* c) { path_blob(c, jawpts); }}, l.cat ? l.light : tint(l.fur, 0.12));

  // Skull and muzzle.
  std::vector<Shape> head;
  if (l.cat) {
    head.push_back([=](cairo_t* c) { path_ellipse(c, V(0, -0.02), 1.05, 0.88); });
    head.push_back([=](cairo_t* c) { path_ellipse(c, V(0.15, 0.28), 0.9, 0.52); });
    head.push_back([=](cairo_t* c) { path_ellipse(c, V(0.78, 0.27), 0.4, 0.27); });
  } else {
    head.push_back([=](cairo_t* c) { path_ellipse(c, V(-0.05, -0.05), 1.0, 0.9); });
    head.push_back([=](cairo_t* c) { path_ellipse(c, V(0.8, 0.24), 0.58, 0.36, 0.06); });
  }
  draw_group(cr, hs, head, l.fur, 0.12);
  if (l.cat) {
    fill_clipped(cr, head,
                 {[=](cairo_t* c) { path_ellipse(c, V(0.8, 0.34), 0.48, 0.3); },
                  [=](cairo_t* c) { path_ellipse(c, V(0.45, 0.52), 0.5, 0.3); }},
                 l.light);
    // Forehead "M" stripes and a cheek stripe.
    fill_clipped(cr, head,
                 {[=](cairo_t* c) { path_capsule(c, V(-0.05, -0.9), 0.09, V(0.05, -0.5), 0.04); },
                  [=](cairo_t* c) { path_capsule(c, V(-0.35, -0.85), 0.08, V(-0.2, -0.48), 0.03); },
                  [=](cairo_t* c) { path_capsule(c, V(0.25, -0.9), 0.07, V(0.3, -0.55), 0.03); },
                  [=](cairo_t* c) { path_capsule(c, V(-0.55, 0.05), 0.07, V(-0.1, 0.15), 0.03); },
                  [=](cairo_t* c) { path_capsule(c, V(-0.6, 0.3), 0.06, V(-0.15, 0.32), 0.03); }},
                 l.marking);
  } else {
    fill_clipped(cr, head,
                 {[=](cairo_t* c) { path_ellipse(c, V(0.95, 0.32), 0.5, 0.3, 0.05); }},
                 tint(l.fur, 0.38));
  }
  // Nose.
  Vec nose = l.cat ? V(1.13, 0.14) : V(1.34, 0.1);
  if (l.cat) {
    std::vector<Vec> tri = {nose + V(-0.1, -0.05), nose + V(0.05, -0.06), nose + V(0.02, 0.06)};
    draw_group(cr, hs, {[=](cairo_t* c) { path_blob(c, tri); }}, l.nose, 0.1);
  } else {
    draw_group(cr, hs, {[=](cairo_t* c) { path_ellipse(c, nose, 0.17, 0.125, 0.1); }}, l.nose, 0.2);
    fill_flat(cr, {[=](cairo_t* c) { path_ellipse(c, nose + V(-0.04, -0.05), 0.05, 0.03); }},
              hex(0x8a7a70));
  }
  // Mouth line when closed: a small smile.
  if (mouth < 0.3) {
    Color lc = l.outline;
    lc.a = 1 - mouth / 0.3;
    if (l.cat) {
      stroke_line(cr, [=](cairo_t* c) { path_curve(c, {nose + V(0.0, 0.05), V(1.1, 0.3), V(0.98, 0.38), V(0.88, 0.34)}); }, lc, 3.2);
    } else {
      stroke_line(cr, [=](cairo_t* c) { path_curve(c, {nose + V(-0.02, 0.1), V(1.26, 0.38), V(1.08, 0.47), V(0.84, 0.42)}); }, lc, 3.6);
    }
  }
  // Eye.
  Vec eye = l.cat ? V(0.42, -0.12) : V(0.45, -0.14);
  double open = std::clamp(p.eye, 0.0, 1.0);
  // Below 0.08 no eye is drawn. Above it, the eye's height scales with open, and the pupil and
  // highlights shift by up to 0.04 and 0.03 head radii per unit of look_x and look_y, clipped to
  // the eye.
  if (open > 0.08) {
    double rx = l.cat ? 0.17 : 0.13, ry = (l.cat ? 0.15 : 0.16) * open;
    Vec look = V(p.look_x * 0.04, p.look_y * 0.03);
    draw_group(cr, hs, {[=](cairo_t* c) { path_ellipse(c, eye, rx, ry); }}, l.cat ? l.iris : l.eye, 0.1);
    if (l.cat) {
      fill_clipped(cr, {[=](cairo_t* c) { path_ellipse(c, eye, rx, ry); }},
                   {[=](cairo_t* c) { path_ellipse(c, eye + look, 0.045, 0.13); }}, l.eye);
    } else {
      fill_clipped(cr, {[=](cairo_t* c) { path_ellipse(c, eye, rx, ry); }},
                   {[=](cairo_t* c) { path_ellipse(c, eye + look + V(0.02, 0.03), 0.09, 0.11); }},
                   shade(l.iris, 0.3));
    }
    fill_clipped(cr, {[=](cairo_t* c) { path_ellipse(c, eye, rx, ry); }},
                 {[=](cairo_t* c) { path_ellipse(c, eye + look + V(0.04, -0.06), 0.045, 0.045); },
                  [=](cairo_t* c) { path_ellipse(c, eye + look + V(-0.05, 0.06), 0.02, 0.02); }},
                 hex(0xffffff));
  }
  // The lid line fades from alpha 1 at open 0.08 to 0 at open 0.5, so open 0.29 gives 0.5 and the
  // line cross-fades with the eye drawn above.
  if (open < 0.5) {
    Color lc = l.outline;
    lc.a = std::clamp(1 - (open - 0.08) / 0.42, 0.0, 1.0);
    stroke_line(cr, [=](cairo_t* c) { path_curve(c, {eye + V(-0.14, -0.02), eye + V(0, 0.05), eye + V(0.14, -0.01)}); }, lc, 3.6);
  }
  // Brow.
  double bw = p.brow;
  // Raising brow moves the three brow points up by 0.05, 0.06 and 0.03 head radii per unit.
  stroke_line(cr, [=](cairo_t* c) {
    path_curve(c, {eye + V(-0.14, -0.22 - 0.05 * bw), eye + V(0.0, -0.27 - 0.06 * bw), eye + V(0.13, -0.21 - 0.03 * bw)});
  }, l.cat ? shade(l.marking, 0.1) : shade(l.fur, 0.35), 3.2);
  if (l.cat) {
    // Whiskers.
    Color wc = tint(l.outline, 0.15);
    for (int i = 0; i < 3; ++i) {
      // The three whiskers use dy = -0.06, 0.03 and 0.12. Their tips spread 1.8 times as far as
      // their middles, so they fan out.
      double dy = -0.06 + 0.09 * i;
      stroke_line(cr, [=](cairo_t* c) {
        path_curve(c, {V(0.85, 0.3 + dy * 0.5), V(1.25, 0.27 + dy), V(1.62, 0.25 + dy * 1.8)});
      }, wc, 2.0);
    }
    // Near ear.
    double e = p.ear;
    std::vector<Vec> ear = {V(-0.55, -0.45), V(-0.42 - 0.05 * e, -1.22 - 0.12 * e), V(0.0, -0.7)};
    draw_group(cr, hs, {[=](cairo_t* c) { path_blob(c, ear); }}, l.fur);
    std::vector<Vec> inner = {V(-0.43, -0.55), V(-0.38 - 0.04 * e, -1.02 - 0.1 * e), V(-0.12, -0.72)};
    fill_flat(cr, {[=](cairo_t* c) { path_blob(c, inner); }}, l.inner_ear);
  } else {
    // Floppy near ear, hanging from the back of the skull; perks up a little when alert.
    double e = p.ear;
    Vec at = V(-0.2, -0.58);
    // Ear points are turned about the attachment point by -0.25 * ear, so the ear value swings the
    // hanging ear.
    auto ep = [&](double x, double y) { return at + rotate(V(x, y), -0.25 * e); };
    std::vector<Vec> ear = {ep(0.22, -0.05), ep(-0.18, -0.1), ep(-0.48, 0.22), ep(-0.5, 0.75),
                            ep(-0.3, 1.02), ep(-0.06, 0.85), ep(0.08, 0.4)};
    draw_group(cr, hs, {[=](cairo_t* c) { path_blob(c, ear); }}, l.marking, 0.12);
  }
  // Restoring here keeps the head's translate, rotate and scale from reaching anything drawn
  // later.
  cairo_restore(cr);
}

}  // namespace

// The near paw is the pose's foot target, because leg() leaves the foot where asked. head_r is
// returned without the face scale.
QuadMarks quad_marks(const QuadLook& l, const QuadPose& p) {
  // The same transforms as draw_quad, applied to points.
  auto world = [&](Vec v) {
    Vec c{p.x, p.y};
    // As in draw_quad, the spin about (x, y) is applied first, and then x is scaled about p.x by
    // turn_scale(face).
    Vec r = c + rotate(v - c, -p.spin);
    r.x = p.x + (r.x - p.x) * turn_scale(p.face);
    return r;
  };
  Rig rig = make_rig(l, p);
  Vec foot{p.x + p.front_near_x, p.y + p.front_near_y};
  return {world(rig.head), l.head_r, world(foot)};
}

// The shadow is drawn first, outside the spin and mirror, so it stays flat on the ground line
// under the pet. Its alpha falls from 0.22 * shadow at the centre to 0 at the rim; golden's
// half-width is (112 + 100) * 1.25 = 265 px, by 16 px high.
void draw_quad(cairo_t* cr, const QuadLook& l, const QuadPose& p, double ground_y) {
  Style st{l.outline, l.line};
  // Ground shadow, fading as the pet leaves the ground.
  if (p.shadow > 0.01) {
    cairo_save(cr);
    double w = (l.half_len + l.chest_r) * 1.25;
    cairo_translate(cr, p.x, ground_y + 2);
    cairo_scale(cr, w, 16);
    // The gradient is made in the scaled space, so the unit circle and its fade become an ellipse.
    cairo_pattern_t* pat = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(pat, 0, 0.16, 0.1, 0.05, 0.22 * p.shadow);
    cairo_pattern_add_color_stop_rgba(pat, 1, 0.16, 0.1, 0.05, 0);
    cairo_set_source(cr, pat);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(pat);
    cairo_restore(cr);
  }
  // cairo applies the later calls to points first, so a pose point is spun about (x, y) and then
  // mirrored horizontally about x = p.x; quad_marks repeats that order.
  cairo_save(cr);
  cairo_translate(cr, p.x, 0);
  cairo_scale(cr, turn_scale(p.face), 1);
  cairo_translate(cr, -p.x, 0);
  cairo_translate(cr, p.x, p.y);
  cairo_rotate(cr, -p.spin);
  cairo_translate(cr, -p.x, -p.y);

  Rig rig = make_rig(l, p);
  Vec c{p.x, p.y};
  // In the air (a flip) the ground does not hold the knees.
  double floor_y = std::fabs(std::sin(p.spin)) > 0.05 || std::cos(p.spin) < 0 ? 1e9 : ground_y - l.leg_r * 1.1;
  // Far legs hang from joints 14 px back and 4 px up from the near ones.
  Leg ff = leg(rig.shoulder + Vec{-14, -4}, c + Vec{p.front_far_x, p.front_far_y}, l.front_upper, l.front_lower, floor_y);
  Leg fn = leg(rig.shoulder, c + Vec{p.front_near_x, p.front_near_y}, l.front_upper, l.front_lower, floor_y);
  Leg bf = leg(rig.hipj + Vec{-14, -4}, c + Vec{p.back_far_x, p.back_far_y}, l.back_upper, l.back_lower, floor_y);
  Leg bn = leg(rig.hipj, c + Vec{p.back_near_x, p.back_near_y}, l.back_upper, l.back_lower, floor_y);
  Color paw_col = l.cat ? l.light : l.fur;
  Color paw_far = l.cat ? shade(l.light, 0.12) : l.fur_far;

  // Order is back to front: far back leg, far front leg, tail, torso, near back leg, near front
  // leg, head.
  draw_leg(cr, l, st, bf, false, false, l.fur_far, paw_far, floor_y);
  draw_leg(cr, l, st, ff, true, false, l.fur_far, paw_far, floor_y);
  draw_tail(cr, l, st, rig, p);
  draw_torso(cr, l, st, rig, p);
  draw_leg(cr, l, st, bn, false, true, l.fur, paw_col, floor_y);
  draw_leg(cr, l, st, fn, true, true, l.fur, paw_col, floor_y);
  draw_head(cr, l, st, rig, p);
  cairo_restore(cr);
}

}  // namespace petgen
