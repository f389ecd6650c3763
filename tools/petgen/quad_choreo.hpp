/*
 * Declares quad_pose, which returns a pet's rig pose for a clip at a frame.
 */
#pragma once

#include "pets.hpp"
#include "quadruped.hpp"

namespace petgen {
QuadPose quad_pose(Pet pet, Clip clip, double frame);
}
