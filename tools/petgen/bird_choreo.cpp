/*
 * Computes the bird pet's pose for any clip at a frame number. bird_pose builds a Ctx holding the
 * figures data, the stage and the frame counts, then picks one function per clip. Most of those
 * functions chain hold and key steps on a Timeline of pose lambdas at increasing frames, with an
 * easing on each key, and sample it with at(f). Cue times come from PetFigures: some are frame
 * numbers, and exit_cue is in seconds, scaled by kFps. Clips that end asleep shift the sleep pose
 * by the clip length, so their last frame meets the Sleep clip's first.
 */
#include "bird_choreo.hpp"

#include <cmath>

#include "bird_poses.hpp"
#include "motion.hpp"

namespace petgen {

namespace {

using TL = Timeline<BirdPose>;

struct Ctx {
  const PetFigures* fig;
  BirdStage stage;
  int frames;
  int sleep_frames;
};

Ctx context(Clip clip) {
  const PetFigures& fig = pet_figures(Pet::Bird);
  int h = clip_height(Pet::Bird, clip);
  // The stage gets the clip height minus kBirdGround and the mirror axis scaled to clip pixels.
  // sleep_frames comes from the Sleep clip, so every clip's sleeping pose uses the same loop
  // length.
  return {&fig, {h - kBirdGround, fig.mirror_axis * kClipWidth}, clip_frames(Pet::Bird, clip),
          clip_frames(Pet::Bird, Clip::Sleep)};
}

BirdPose sleeping(const Ctx& c, double f) {
  // Three breaths per loop, and a slow shuffle of the wing once.
  double n = c.sleep_frames;
  // 3 * f / n reaches 3 at f = n, giving three whole breaths per loop, so the loop joins up.
  BirdPose p = bird_sleep(c.stage, 3 * f / n);
  p.wing += 0.08 * window(f, n * 0.6, n * 0.66, n * 0.7, n * 0.78);
  // The crest also lifts once, between 0.2 and 0.4 of the loop.
  p.crest += 0.3 * window(f, n * 0.2, n * 0.25, n * 0.3, n * 0.4);
  return p;
}

BirdPose with_blink(BirdPose p, double f, double at) {
  // Scales the eye by 1 minus the window spanning frames at to at + 5, closing it and opening it
  // again within those five frames.
  p.eye *= 1 - window(f, at, at + 2, at + 3, at + 5);
  return p;
}

BirdPose intro(const Ctx& c, double f) {
  const auto& cue = c.fig->exit_cue;
  // exit_cue limits are in seconds, and multiplying by kFps turns them into frames.
  double stand_end = cue[1].limit * kFps, bow_end = cue[2].limit * kFps, lie_end = cue[3].limit * kFps;
  double arrive = 70;
  TL tl;
  // The offset is -950 * (1 - u)^2, which eases to 0 at arrival (frame 70). For example, at frame
  // 35, u = 0.5 and the offset is -237.5.
  auto walk = [=](double fr) {
    double u = clamp01(fr / arrive);
    return bird_walk(c.stage, -950 * (1 - u) * (1 - u));
  };
  auto stand = [=](double fr) {
    BirdPose p = bird_stand(c.stage);
    p = with_blink(p, fr, arrive + 24);
    p = with_blink(p, fr, stand_end - 26);
    // Looks about: the head turns the bill up a little, then back.
    p.bill_angle += 0.18 * window(fr, arrive + 14, arrive + 24, arrive + 50, arrive + 60);
    p.wing += 0.3 * window(fr, stand_end - 40, stand_end - 32, stand_end - 24, stand_end - 16);
    return p;
  };
  auto bow = [=](double) { return bird_bow(c.stage); };
  auto sit = [=](double fr) { return with_blink(bird_sit_awake(c.stage), fr, lie_end - 10); };
  auto settle = [=](double) {
    BirdPose p = bird_sit_awake(c.stage);
    p.eye = 0.3;
    p.head_x = 50;
    p.head_y = -160;
    p.neck_bend = -0.3;
    return p;
  };
  // At the clip's last frame the shift gives sleeping(c, 0), which matches the first frame of the
  // Sleep clip.
  auto sleep = [=](double fr) { return sleeping(c, fr - c.frames); };
  tl.hold(0, walk)
      .key(arrive - 8, walk, Ease::Linear)
      .key(arrive + 4, stand, Ease::Out)
      .hold(stand_end - 10, stand)
      .key(stand_end + 4, bow, Ease::InOut)
      .hold(bow_end - 3, bow)
      .key(bow_end + 12, sit, Ease::InOut)
      .hold(lie_end, sit)
      .key(lie_end + 24, settle, Ease::InOut)
      .key(c.frames - 12, sleep, Ease::InOut)
      .hold(c.frames, sleep);
  return tl.at(f);
}

BirdPose exit_clip(const Ctx& c, double f) {
  const auto& cue = c.fig->exit_cue;
  // Uses the exit_cue starts, in seconds, for lying, bowing and standing, in that order through
  // the clip.
  double lie = cue[3].start * kFps, bow = cue[2].start * kFps, stand = cue[1].start * kFps;
  double turn_end = stand + 8;
  double out = c.frames - turn_end;
  TL tl;
  auto sleep = [=](double fr) { return sleeping(c, fr); };
  auto sit = [=](double) { return bird_sit_awake(c.stage); };
  auto bowp = [=](double) { return bird_bow(c.stage); };
  auto standp = [=](double) { return bird_stand(c.stage); };
  auto turned = [=](double) {
    BirdPose p = bird_stand(c.stage);
    p.face = -1;
    return p;
  };
  // The distance d = 1200 * u^1.3 speeds up as the bird leaves. The leg phase d / 230 ties the
  // stride to the distance covered. x moves left from 20 units left of the axis.
  auto run = [=](double fr) {
    double u = clamp01((fr - turn_end) / out);
    double d = 1200 * std::pow(u, 1.3);
    BirdPose p = bird_run(c.stage, d / 230);
    p.x = c.stage.axis - 20 - d;
    p.face = -1;
    return p;
  };
  // Sleep holds until 35% of the time before the lying cue, and then blends to sitting. The turn
  // at turn_end sets the facing before the run starts.
  tl.hold(0, sleep)
      .key(lie * 0.35, sleep, Ease::Linear)
      .key(lie, sit, Ease::InOut)
      .hold(lie + 3, sit)
      .key(bow, bowp, Ease::InOut)
      .hold(bow + 2, bowp)
      .key(stand, standp, Ease::InOut)
      .key(turn_end, turned, Ease::InOut)
      .key(turn_end + 5, run, Ease::Linear)
      .hold(c.frames, run);
  return tl.at(f);
}

// The standing, raised-crest pose that stare_in ends on and that guard_bark, flip, run_in, pounce
// and stare_out use as their steady pose.
BirdPose alert(const Ctx& c) {
  BirdPose p = bird_stand(c.stage);
  p.crest = 0.8;
  return p;
}

BirdPose stare_in(const Ctx& c, double f) {
  TL tl;
  auto sleep = [=](double fr) { return sleeping(c, fr); };
  auto sit = [=](double fr) { return with_blink(bird_sit_awake(c.stage), fr, 46); };
  auto rising = [=](double) {
    BirdPose p = bird_crouch(c.stage);
    p.wing = 0.35;
    return p;
  };
  auto stand = [=](double) { return alert(c); };
  // Sleeps to frame 8, is sitting by frame 32 and blinks at frame 46. It then rises from 52 to 72
  // and is fully alert by frame 94.
  tl.hold(0, sleep).hold(8, sleep).key(32, sit, Ease::Out).hold(52, sit).key(72, rising, Ease::InOut).key(94, stand, Ease::InOut).hold(c.frames, stand);
  return tl.at(f);
}

BirdPose guard_bark(const Ctx& c, double f) {
  const PetFigures& s = *c.fig;
  BirdPose base = alert(c);
  // Outside frames 12 to 108 the plain alert pose is returned, so the clip begins and ends on it.
  if (f < 12 || f > 108) return base;
  double o = s.bark_open, cl = s.bark_close;
  double open = window(f, o - 4, o + 3, cl - 8, cl);
  BirdPose p = bird_call(c.stage, open);
  p.crest = 0.8 + 0.2 * open;
  // The bill clatters while it is open.
  p.bill_open *= 0.82 + 0.18 * std::cos(2 * kPi * (f - o) / 5);
  // The bob's 96-frame period spans frames 12 to 108 exactly, so it starts and ends at 0.
  p.y += 2.5 * std::sin(2 * kPi * (f - 12) / 96);
  return p;
}

BirdPose flip(const Ctx& c, double f) {
  const PetFigures& s = *c.fig;
  double t0 = s.takeoff, t1 = s.landing;
  TL tl;
  auto stand = [=](double) { return alert(c); };
  auto crouch = [=](double) { return bird_crouch(c.stage); };
  auto spread = [=](double) {
    BirdPose p = bird_stand(c.stage);
    p.wing = 1;
    p.near_foot_y += 30;
    p.far_foot_y += 30;
    return p;
  };
  auto tuck = [=](double) {
    BirdPose p = bird_stand(c.stage);
    p.wing = 0.7;
    p.head_x = 120;
    p.head_y = -180;
    p.near_foot_y = p.far_foot_y = 150;
    return p;
  };
  tl.hold(0, stand)
      .hold(s.flip_cue, stand)
      .key(t0 - 5, crouch, Ease::InOut)
      .key(t0 + 2, spread, Ease::Out)
      .key(t0 + 7, tuck, Ease::InOut)
      .hold(t1 - 5, tuck)
      .key(t1 - 1, spread, Ease::InOut)
      .key(t1 + 4, crouch, Ease::Out)
      .key(t1 + 24, stand, Ease::InOut)
      .hold(c.frames, stand);
  BirdPose p = tl.at(f);
  // 4u(1 - u) is 0 at takeoff and landing and 1 at mid-flight. There the bird is 250 units up and
  // the shadow scale is 0.3. The spin makes one whole eased turn, and the flap makes two cycles.
  // All of this applies only strictly between takeoff and landing.
  double u = clamp01((f - t0) / (t1 - t0));
  if (f > t0 && f < t1) {
    p.y -= 250 * 4 * u * (1 - u);
    p.spin = 2 * kPi * ease_in_out(u);
    p.shadow = 1 - 0.7 * 4 * u * (1 - u);
    p.flap = 0.3 * std::sin(2 * kPi * u * 2);
  }
  return p;
}

// Frames per stride, shared by run_in, run and pounce.
constexpr double kRunCycle = 19;

BirdPose run_in(const Ctx& c, double f) {
  double on = c.fig->run_onset;
  TL tl;
  auto stand = [=](double) { return alert(c); };
  auto gather = [=](double) {
    BirdPose p = bird_crouch(c.stage);
    p.wing = 0.5;
    p.head_x += 20;
    return p;
  };
  // Shifting by c.frames gives phase 0 at the last frame, which matches frame 0 of the Run clip.
  auto run = [=](double fr) { return bird_run(c.stage, (fr - c.frames) / kRunCycle); };
  tl.hold(0, stand).key(on - 2, gather, Ease::InOut).key(on + 12, run, Ease::Out).hold(c.frames, run);
  return tl.at(f);
}

BirdPose run(const Ctx& c, double f) { return bird_run(c.stage, f / kRunCycle); }

BirdPose pounce(const Ctx& c, double f) {
  const PounceCues& P = c.fig->pounce;
  int h = clip_height(Pet::Bird, Clip::Pounce);
  // The reach target comes from fractions of the clip width and of the Pounce clip's height.
  Vec tip{c.fig->reach_u * kClipWidth, c.fig->reach_v * h};
  TL tl;
  auto run = [=](double fr) { return bird_run(c.stage, fr / kRunCycle); };
  auto crouch = [=](double) {
    BirdPose p = bird_crouch(c.stage);
    p.wing = 0.8;
    p.bill_angle = 0.3;
    return p;
  };
  auto reach = [=](double) { return bird_reach(c.stage, tip); };
  auto hang = [=](double) {
    BirdPose p = bird_reach(c.stage, tip);
    p.y += 20;
    p.flap = 0.2;
    return p;
  };
  auto fall = [=](double) {
    BirdPose p = bird_stand(c.stage);
    p.y -= 140;
    p.wing = 1;
    p.near_foot_y += 40;
    p.far_foot_y += 40;
    p.shadow = 0.6;
    return p;
  };
  auto land = [=](double) {
    BirdPose p = bird_crouch(c.stage);
    p.wing = 0.6;
    p.squash = 0.9;
    return p;
  };
  auto stand = [=](double) { return alert(c); };
  // Runs until 8 frames before takeoff, crouches, reaches at the hit, hangs until the drop, falls
  // and lands, then stands 10 frames after the end cue.
  tl.hold(0, run)
      .key(P.takeoff - 8, run, Ease::Linear)
      .key(P.takeoff, crouch, Ease::Out)
      .key(P.hit, reach, Ease::Out)
      .key(P.drop, hang, Ease::InOut)
      .key(P.landing - 2, fall, Ease::In)
      .key(P.landing, land, Ease::Out)
      .key(P.end + 10, stand, Ease::InOut)
      .hold(c.frames, stand);
  return tl.at(f);
}

BirdPose stare_out(const Ctx& c, double f) {
  TL tl;
  auto stand = [=](double) { return alert(c); };
  auto shake = [=](double fr) {
    BirdPose p = bird_stand(c.stage);
    // A 6-frame wing shiver with the crest fully raised.
    p.wing = 0.3 + 0.1 * std::sin(2 * kPi * fr / 6);
    p.crest = 1;
    return p;
  };
  auto crouch = [=](double) { return bird_crouch(c.stage); };
  auto sit = [=](double) { return bird_sit_awake(c.stage); };
  auto drowsy = [=](double) {
    BirdPose p = bird_sit_awake(c.stage);
    p.eye = 0.3;
    p.head_x = 50;
    p.head_y = -160;
    p.neck_bend = -0.3;
    return p;
  };
  // The same shifted sleep as intro, so the clip hands over to the Sleep loop.
  auto sleep = [=](double fr) { return sleeping(c, fr - c.frames); };
  tl.hold(0, stand)
      .key(12, shake, Ease::InOut)
      .hold(26, shake)
      .key(44, crouch, Ease::InOut)
      .key(62, sit, Ease::InOut)
      .key(92, drowsy, Ease::InOut)
      .key(c.frames - 4, sleep, Ease::InOut)
      .hold(c.frames, sleep);
  return tl.at(f);
}

}  // namespace

BirdPose bird_pose(Clip clip, double f) {
  Ctx c = context(clip);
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
  // Reached only for a clip value the switch does not list.
  return alert(c);
}

}  // namespace petgen
