#pragma once
// The guard log's form of a list of texts: ["youtube.com", "reddit.com"].

#include <string>
#include <vector>

namespace wimbler {

std::string quoted_list(const std::vector<std::string>& items);

}  // namespace wimbler
