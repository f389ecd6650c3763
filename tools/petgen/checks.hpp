// Checks of the committed assets against the figures the page and the chase rely on.
#pragma once

#include <string>
#include <vector>

namespace petgen {

// Regenerates masks and sounds and compares them byte for byte with the files under `root`.
// Returns the problems found (empty when everything matches).
std::vector<std::string> verify_generated(const std::string& root, int workers);
// Checks the masks under `root`: frame counts, the reach point at the hit, the head-top rule on the
// standing frames, the sleep box, the mirror axis and the loop joins.
std::vector<std::string> check_masks(const std::string& root);

}  // namespace petgen
