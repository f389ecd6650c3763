/*
 * Choreographs the dog and cat clips: for a clip and a frame it returns the pose to draw. Each
 * clip function keys base poses from quad_poses on a Timeline, mostly as lambdas of the frame, and
 * samples it at f; some functions add motion on top. Cue frames come from PetFigures, so the
 * motion lines up with the frames the page seeks to. Clips that end or begin asleep sample the
 * sleep loop at frame 0 so they join the Sleep clip. quad_pose rebuilds the context on every call,
 * so no state carries between frames.
 */
#include "quad_choreo.hpp"

#include <cmath>

#include "motion.hpp"
#include "quad_poses.hpp"

namespace petgen {

namespace {

using TL = Timeline<QuadPose>;

// Per-clip context. The stage ground is measured from the top of this clip's frame, so the taller
// Flip and Pounce clips put it lower. The axis is the mirror axis in pixels, for example 610 for
// the dog.
struct Ctx {
  Pet pet;
  const PetFigures* fig;
  QuadStage stage;
  bool cat;
  int frames;
  int sleep_frames;
  double breaths;  // breaths per sleep loop
};

// Any pet other than the cat takes the golden look. The cat breathes twice per sleep loop and the
// dog once.
Ctx context(Pet pet, Clip clip) {
  const QuadLook& look = pet == Pet::Cat ? tabby_look() : golden_look();
  const PetFigures& fig = pet_figures(pet);
  int h = clip_height(pet, clip);
  Ctx c{pet, &fig, {&look, h - look.ground, fig.mirror_axis * kClipWidth}, look.cat,
        clip_frames(pet, clip), clip_frames(pet, Clip::Sleep), pet == Pet::Cat ? 2.0 : 1.0};
  return c;
}

// A standing pose looking forward and up, used at the start or end of the awake clips.
QuadPose alert(const Ctx& c) {
  QuadPose p = quad_stand(c.stage);
  p.look_x = 0.6;
  p.look_y = 0.3;
  return p;
}

// The sleep loop's pose at frame f of the loop (periodic).
QuadPose sleeping(const Ctx& c, double f) {
  // The breath phase runs from 0 to breaths over one loop, so frame sleep_frames repeats frame 0.
  // The dog's 76-frame loop holds one breath and the cat's 121 frames hold two.
  QuadPose p = quad_sleep(c.stage, f * c.breaths / c.sleep_frames);
  double n = c.sleep_frames;
  if (c.cat) {
    // The tail tip flicks once per loop.
    double w = window(f, n * 0.55, n * 0.62, n * 0.66, n * 0.75);
    // A 12-frame sine weighted by a window that opens at 0.55 of the loop, about frame 66.6 of the
    // cat's 121.
    p.tail_curl += 0.12 * w * std::sin(2 * kPi * (f - n * 0.55) / 12);
    p.ear += 0.3 * window(f, n * 0.2, n * 0.24, n * 0.26, n * 0.3);
  } else {
    // An ear twitch.
    p.ear += 0.35 * window(f, n * 0.5, n * 0.55, n * 0.58, n * 0.66);
  }
  return p;
}

// Adds a tail sine with the given period in frames.
QuadPose with_wag(QuadPose p, double f, double amount, double period = 14) {
  p.tail_angle += amount * std::sin(2 * kPi * f / period);
  return p;
}

QuadPose with_blink(QuadPose p, double f, double at) {
  // Multiplies eye openness by one minus the window over frames at to at + 5.
  p.eye *= 1 - window(f, at, at + 2, at + 3, at + 5);
  return p;
}

QuadPose intro(const Ctx& c, double f) {
  const auto& cue = c.fig->exit_cue;
  // The phase ends come from the exit cue limits in seconds: for the dog, 6.6, 7.1 and 7.9 s give
  // frames 158.4, 170.4 and 189.6.
  double stand_end = cue[1].limit * kFps, bow_end = cue[2].limit * kFps, lie_end = cue[3].limit * kFps;
  double arrive = c.cat ? 62 : 74;
  double dist = c.cat ? 900 : 1000;
  TL tl;
  auto trot = [=](double fr) {
    double u = clamp01(fr / arrive);
    // The offset starts at -dist (-1000 px for the dog) and eases quadratically to 0 at arrive.
    // The trot therefore enters from the left and slows to a stop on the axis.
    double d = -dist * (1 - u) * (1 - u);
    QuadPose p = quad_trot(c.stage, d);
    p.tail_angle += 0.2;
    return p;
  };
  auto stand = [=](double fr) {
    QuadPose p = alert(c);
    p.look_x = 0.8;
    p = with_wag(p, fr, c.cat ? 0.08 : 0.28, c.cat ? 40 : 12);
    p = with_blink(p, fr, arrive + 30);
    p = with_blink(p, fr, stand_end - 30);
    p.head_tilt += 0.12 * window(fr, arrive + 20, arrive + 30, stand_end - 40, stand_end - 28);
    return p;
  };
  auto bow = [=](double) { return quad_bow(c.stage); };
  auto awake = [=](double fr) {
    QuadPose p = quad_lie_awake(c.stage);
    return with_blink(p, fr, lie_end - 8);
  };
  auto settle = [=](double fr) {
    QuadPose p = quad_lie_awake(c.stage);
    p.eye = 0.35;
    p.head_y += c.cat ? 60 : 70;
    p.head_x += 15;
    (void)fr;
    return p;
  };
  // Offsetting by c.frames makes the last intro frame sample loop frame 0, the first frame of the
  // Sleep clip.
  auto sleep = [=](double fr) { return sleeping(c, fr - c.frames); };
  tl.hold(0, trot)
      .key(arrive - 10, trot, Ease::Linear)
      .key(arrive + 4, stand, Ease::Out)
      .hold(stand_end - 10, stand)
      .key(stand_end + 3, bow, Ease::InOut)
      .hold(bow_end - 2, bow)
      .key(bow_end + 9, awake, Ease::InOut)
      .hold(lie_end, awake)
      .key(lie_end + 22, settle, Ease::InOut)
      .key(c.frames - 14, sleep, Ease::InOut)
      .hold(c.frames, sleep);
  return tl.at(f);
}

// The exit runs through the intro's phases in reverse order, starting at the cue start times. For
// the dog, 1.25, 2.2 and 3.0 s put lie, bow and stand at frames 30, 52.8 and 72, the same cues
// clip_keyframes marks.
QuadPose exit_clip(const Ctx& c, double f) {
  const auto& cue = c.fig->exit_cue;
  double lie = cue[3].start * kFps, bow = cue[2].start * kFps, stand = cue[1].start * kFps;
  double turn_end = stand + 9;
  // Frames left for trotting off after the turn: 103 - 81 = 22 for the dog.
  double out = c.frames - turn_end;
  TL tl;
  auto sleep = [=](double fr) { return sleeping(c, fr); };
  auto awake = [=](double) { return quad_lie_awake(c.stage); };
  auto bowp = [=](double) { return quad_bow(c.stage); };
  auto standp = [=](double) { return quad_stand(c.stage); };
  auto turned = [=](double) {
    QuadPose p = quad_stand(c.stage);
    p.face = -1;
    return p;
  };
  auto trot = [=](double fr) {
    double u = clamp01((fr - turn_end) / out);
    // The distance grows as u^1.35, so the pet accelerates away. x is overridden as the axis minus
    // d, so the pet leaves to the left while facing left.
    double d = 1150 * std::pow(u, 1.35);
    QuadPose p = quad_trot(c.stage, d);
    p.x = c.stage.axis - d;
    p.face = -1;
    p.tail_angle += 0.2;
    return p;
  };
  tl.hold(0, sleep)
      .key(lie * 0.35, sleep, Ease::Linear)
      .key(lie, awake, Ease::InOut)
      .hold(lie + 3, awake)
      .key(bow, bowp, Ease::InOut)
      .hold(bow + 2, bowp)
      .key(stand, standp, Ease::InOut)
      .key(turn_end, turned, Ease::InOut)
      .key(turn_end + 4, trot, Ease::Linear)
      .hold(c.frames, trot);
  return tl.at(f);
}

QuadPose stare_in(const Ctx& c, double f) {
  TL tl;
  // Starts at sleep loop frame 0, matching the Sleep clip's start.
  auto sleep = [=](double fr) { return sleeping(c, fr); };
  auto perk = [=](double fr) {
    QuadPose p = quad_lie_awake(c.stage);
    p.ear = 1;
    p.look_x = 0.8;
    p.look_y = 0.4;
    return with_blink(p, fr, 44);
  };
  auto up = [=](double) {
    QuadPose p = quad_sit_up(c.stage);
    p.ear = 1;
    p.look_x = 0.8;
    return p;
  };
  auto stand = [=](double) { return alert(c); };
  tl.hold(0, sleep)
      .hold(8, sleep)
      .key(30, perk, Ease::Out)
      .hold(50, perk)
      .key(70, up, Ease::InOut)
      .key(92, stand, Ease::InOut)
      .hold(c.frames, stand);
  return tl.at(f);
}

QuadPose guard_bark(const Ctx& c, double f) {
  const PetFigures& s = *c.fig;
  double o = s.bark_open, cl = s.bark_close;
  QuadPose base = alert(c);
  // Outside frames 12 to 108 the pose is exactly alert.
  if (f < 12 || f > 108) return base;
  // Mouth opening and the pre-bark breath are windows around bark_open and bark_close. For the
  // dog, o = 23 and cl = 41, so the breath window spans frames 12 to 22.
  double open = window(f, o - 3, o + 2, cl - 7, cl);
  double pre = window(f, o - 11, o - 5, o - 4, o - 1);
  QuadPose p = quad_bark(c.stage, open);
  p.look_x = 0.6;
  p.look_y = 0.3;
  // A breath before the bark, and the body settling after it.
  p.y += 10 * pre;
  p.head_y += 12 * pre;
  double after = window(f, cl, cl + 6, cl + 10, cl + 22);
  p.tail_angle += 0.18 * after * std::sin(2 * kPi * (f - cl) / 8);
  // A slow breath over the range, so that frames 12 and 108 are the same pose.
  p.y += 2.5 * std::sin(2 * kPi * (f - 12) / 96);
  return p;
}

QuadPose flip(const Ctx& c, double f) {
  const PetFigures& s = *c.fig;
  // The Timeline gives the leg poses. The arc, spin and shadow are added on top only while the pet
  // is in the air between takeoff and landing.
  double t0 = s.takeoff, t1 = s.landing;
  TL tl;
  auto stand = [=](double) { return alert(c); };
  auto crouch = [=](double) { return quad_crouch(c.stage); };
  auto tuck = [=](double) {
    QuadPose p = quad_crouch(c.stage);
    // Legs drawn in under the body.
    p.front_near_x = 70;
    p.front_far_x = 50;
    p.back_near_x = -70;
    p.back_far_x = -90;
    p.front_near_y = p.front_far_y = p.back_near_y = p.back_far_y = 120;
    p.tail_angle = 0.2;
    p.ear = 1;
    p.mouth = 0.3;
    return p;
  };
  auto stretch = [=](double) {
    QuadPose p = quad_stand(c.stage);
    p.back_near_y += 30;
    p.back_far_y += 30;
    p.front_near_x += 20;
    p.mouth = 0.2;
    return p;
  };
  tl.hold(0, stand)
      .hold(s.flip_cue, stand)
      .key(t0 - 6, crouch, Ease::InOut)
      .key(t0 + 1, stretch, Ease::Out)
      .key(t0 + 7, tuck, Ease::InOut)
      .hold(t1 - 7, tuck)
      .key(t1 - 1, stretch, Ease::InOut)
      .key(t1 + 4, crouch, Ease::Out)
      .key(t1 + 22, stand, Ease::InOut)
      .hold(c.frames, stand);
  QuadPose p = tl.at(f);
  // u runs from 0 to 1 over the flight, and 4u(1 - u) peaks at 1 when u = 0.5. For the dog,
  // takeoff 42 and landing 65 give 23 airborne frames; at mid-flight the dog is 470 px up and its
  // shadow has shrunk to 0.3, and it turns one full circle over the flight.
  double air = (t1 - t0);
  double u = clamp01((f - t0) / air);
  double apex = c.cat ? 400 : 470;
  if (f > t0 && f < t1) {
    p.y -= apex * 4 * u * (1 - u);
    p.spin = 2 * kPi * ease_in_out(u);
    p.shadow = 1 - 0.7 * 4 * u * (1 - u);
  }
  return p;
}

// Frames per stride. Run's frame counts are whole strides, 64 = 4 × 16 for the dog and 44 = 4 × 11
// for the cat, so the Run clip loops on its phase.
double gallop_cycle(const Ctx& c) { return c.cat ? 11 : 16; }

QuadPose run_in(const Ctx& c, double f) {
  double on = c.fig->run_onset;
  double cyc = gallop_cycle(c);
  TL tl;
  auto stand = [=](double) { return alert(c); };
  auto gather = [=](double) {
    QuadPose p = quad_crouch(c.stage);
    p.pitch = -0.06;
    p.x -= 18;
    p.head_y += 10;
    p.tail_angle += 0.3;
    return p;
  };
  // The phase (fr - frames) / cyc is 0 on the last frame, matching Run's frame 0 so that run_in
  // hands over to run.
  auto gallop = [=](double fr) { return quad_gallop(c.stage, (fr - c.frames) / cyc); };
  tl.hold(0, stand).key(on - 2, gather, Ease::InOut).key(on + 10, gallop, Ease::Out).hold(c.frames, gallop);
  return tl.at(f);
}

QuadPose run(const Ctx& c, double f) { return quad_gallop(c.stage, f / gallop_cycle(c)); }

QuadPose pounce(const Ctx& c, double f) {
  const PounceCues& P = c.fig->pounce;
  int h = clip_height(c.pet, Clip::Pounce);
  // The reach point in pixels of the Pounce clip: for the dog, 0.603 × 1290 ≈ 778 and 0.038 × 1050
  // ≈ 40, near the top edge.
  Vec paw{c.fig->reach_u * kClipWidth, c.fig->reach_v * h};
  double cyc = gallop_cycle(c);
  TL tl;
  // Starts at gallop phase 0, as Run does at frame 0.
  auto gallop = [=](double fr) { return quad_gallop(c.stage, fr / cyc); };
  auto crouch = [=](double) {
    QuadPose p = quad_crouch(c.stage);
    p.pitch = 0.12;
    p.head_tilt = 0.3;
    return p;
  };
  auto reach = [=](double) { return quad_reach(c.stage, paw); };
  auto hang = [=](double) {
    QuadPose p = quad_reach(c.stage, paw);
    p.front_near_y += 25;
    p.front_far_y += 25;
    p.y += 10;
    return p;
  };
  auto fall = [=](double) {
    QuadPose p = quad_stand(c.stage);
    p.y -= 120;
    p.front_near_x += 15;
    p.front_far_x += 15;
    p.front_near_y += 4;
    p.front_far_y += 4;
    p.back_near_y += 8;
    p.back_far_y += 8;
    p.shadow = 0.6;
    return p;
  };
  auto land = [=](double) {
    QuadPose p = quad_crouch(c.stage);
    p.squash = 0.9;
    p.stretch = 1.04;
    return p;
  };
  auto stand = [=](double) { return alert(c); };
  tl.hold(0, gallop)
      .key(P.takeoff - 6, gallop, Ease::Linear)
      .key(P.takeoff, crouch, Ease::Out)
      .key(P.hit, reach, Ease::Out)
      .key(P.drop, hang, Ease::InOut)
      .key(P.landing - 2, fall, Ease::In)
      .key(P.landing, land, Ease::Out)
      .key(P.end + 8, stand, Ease::InOut)
      .hold(c.frames, stand);
  return tl.at(f);
}

QuadPose stare_out(const Ctx& c, double f) {
  TL tl;
  auto stand = [=](double) { return alert(c); };
  auto relaxed = [=](double fr) { return with_wag(quad_stand_relaxed(c.stage), fr, 0.15, 16); };
  auto up = [=](double) { return quad_sit_up(c.stage); };
  auto awake = [=](double) { return quad_lie_awake(c.stage); };
  auto drowsy = [=](double) {
    QuadPose p = quad_lie_awake(c.stage);
    p.eye = 0.3;
    p.head_y += c.cat ? 60 : 70;
    p.head_x += 15;
    return p;
  };
  // Like the intro, ends on sleep loop frame 0.
  auto sleep = [=](double fr) { return sleeping(c, fr - c.frames); };
  tl.hold(0, stand)
      .key(14, relaxed, Ease::InOut)
      .hold(24, relaxed)
      .key(46, up, Ease::InOut)
      .key(64, awake, Ease::InOut)
      .key(92, drowsy, Ease::InOut)
      .key(c.frames - 4, sleep, Ease::InOut)
      .hold(c.frames, sleep);
  return tl.at(f);
}

}  // namespace

// The context is recomputed from the figures on every call.
QuadPose quad_pose(Pet pet, Clip clip, double f) {
  Ctx c = context(pet, clip);
  switch (clip) {
    case Clip::Intro: return intro(c, f);
    case Clip::Sleep: return sleeping(c, f);
    case Clip::Exit: return exit_clip(c, f);
    case Clip::StareIn: return stare_in(c, f);
    case Clip::StareOut: return stare_out(c, f);
    case Clip::GuardBark: return guard_bark(c, f);
    case Clip::Flip: return flip(c, f);
    case Clip::RunIn: return run_in(c, f);
    case Clip::Run: return run(c, f);
    case Clip::Pounce: return pounce(c, f);
  }
  // Only for a value outside Clip.
  return alert(c);
}

}  // namespace petgen
