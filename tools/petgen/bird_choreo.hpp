/*
 * Declares the lookup of the bird's pose for a clip at a given frame.
 */
#pragma once

#include "pelican.hpp"
#include "pets.hpp"

namespace petgen {
BirdPose bird_pose(Clip clip, double frame);
}
