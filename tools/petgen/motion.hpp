// Easing curves and keyed timelines for the pets' poses.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace petgen {

constexpr double kPi = 3.14159265358979323846;

inline double clamp01(double t) { return std::clamp(t, 0.0, 1.0); }
inline double lerp(double a, double b, double t) { return a + (b - a) * t; }
inline double smooth(double t) {
  t = clamp01(t);
  return t * t * (3 - 2 * t);
}
inline double ease_in_out(double t) {
  t = clamp01(t);
  return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}
inline double ease_out(double t) {
  t = clamp01(t);
  return 1 - (1 - t) * (1 - t) * (1 - t);
}
inline double ease_in(double t) {
  t = clamp01(t);
  return t * t * t;
}
// 0 → 1 → 0 over [0, 1], smooth at both ends.
inline double bump(double t) {
  t = clamp01(t);
  return std::sin(kPi * t) * std::sin(kPi * t);
}
// Rises over [a, b], falls over [c, d].
inline double window(double f, double a, double b, double c, double d) {
  if (f <= a || f >= d) return 0;
  if (f < b) return smooth((f - a) / (b - a));
  if (f <= c) return 1;
  return 1 - smooth((f - c) / (d - c));
}
inline double frac(double x) { return x - std::floor(x); }

enum class Ease { Smooth, InOut, In, Out, Linear };

inline double apply(Ease e, double t) {
  switch (e) {
    case Ease::Smooth: return smooth(t);
    case Ease::InOut: return ease_in_out(t);
    case Ease::In: return ease_in(t);
    case Ease::Out: return ease_out(t);
    case Ease::Linear: return clamp01(t);
  }
  return t;
}

// A timeline of pose sources: between two keys the pose blends from the earlier source to the later
// one with the later key's easing; each source may itself move with the frame number.
template <class Pose>
class Timeline {
 public:
  using Source = std::function<Pose(double frame)>;
  Timeline& key(double frame, Source src, Ease ease = Ease::InOut) {
    keys_.push_back({frame, std::move(src), ease});
    return *this;
  }
  Timeline& hold(double frame, Source src) { return key(frame, std::move(src), Ease::Linear); }
  Pose at(double f) const {
    if (keys_.empty()) return Pose{};
    if (f <= keys_.front().frame) return keys_.front().src(f);
    for (size_t i = 1; i < keys_.size(); ++i) {
      const Key& a = keys_[i - 1];
      const Key& b = keys_[i];
      if (f <= b.frame) {
        double t = b.frame > a.frame ? (f - a.frame) / (b.frame - a.frame) : 1.0;
        return blend(a.src(f), b.src(f), apply(b.ease, t));
      }
    }
    return keys_.back().src(f);
  }

 private:
  struct Key {
    double frame;
    Source src;
    Ease ease;
  };
  std::vector<Key> keys_;
};

// Steps of a gait: where a foot is, relative to its joint, at gait phase p (0..1) with the given
// stance share, stride (foot travel during stance) and lift.
struct FootOffset {
  double dx;
  double lift;
};
inline FootOffset gait_foot(double p, double duty, double stride, double lift) {
  p = frac(p);
  if (p < duty) {
    double s = p / duty;
    return {stride * (0.5 - s), 0};
  }
  double s = (p - duty) / (1 - duty);
  double e = smooth(s);
  return {stride * (-0.5 + e), lift * std::sin(kPi * s)};
}

}  // namespace petgen
