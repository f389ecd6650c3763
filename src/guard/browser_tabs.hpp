#pragma once
// Every tab of every browser window as one guard poll reads it: per window the address bar once
// (handed to the selected tab) and the tab items with their names and selection.

#include <vector>

#include "guard/browser_windows.hpp"

namespace wimbler {

std::vector<BrowserTab> read_browser_tabs(platform::Automation& client, const std::vector<BrowserWindow>& windows);

}  // namespace wimbler
