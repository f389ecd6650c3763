// Key poses of the pelican, placed on a frame's ground line around its centre line.
#pragma once

#include "pelican.hpp"

namespace petgen {

struct BirdStage {
  double ground;
  double axis;
};

BirdPose bird_stand(const BirdStage& s);
BirdPose bird_sleep(const BirdStage& s, double breath);
BirdPose bird_sit_awake(const BirdStage& s);
BirdPose bird_bow(const BirdStage& s);
BirdPose bird_crouch(const BirdStage& s);
BirdPose bird_call(const BirdStage& s, double open);
BirdPose bird_run(const BirdStage& s, double phase);
BirdPose bird_walk(const BirdStage& s, double dist);
BirdPose bird_reach(const BirdStage& s, Vec bill_tip);

}  // namespace petgen
