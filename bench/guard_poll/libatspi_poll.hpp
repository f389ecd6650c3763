#pragma once
// The guard poll's queries made through libatspi instead of the program's own AT-SPI client: the
// reference the benchmark measures beside it. Only the benchmark links libatspi.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wimbler::bench {

// Connects libatspi (its calls bounded by 200 ms, as the program's are); false when it cannot.
bool libatspi_start();

// One poll: the desktop's applications (ours, `own_pid`, left out), their windows of a browser
// toolkit, per window its name, the entries and combo boxes (in document order, through the
// Collection interface, none inside a web document) with their texts up to the first address, the
// tabs with their names and selection. Returns the number of tabs read; `windows`, when given,
// gains each window's title and its number of tabs.
std::size_t libatspi_poll(std::uint32_t own_pid,
                          std::vector<std::pair<std::string, std::size_t>>* windows = nullptr);

}  // namespace wimbler::bench
