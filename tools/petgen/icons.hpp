// The application and tray icons: the puppy's portrait on an amber disc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace petgen {

std::vector<uint8_t> icon_png(int size);
std::vector<uint8_t> icon_ico(const std::vector<int>& sizes);
// Writes 32x32.png, 128x128.png, 128x128@2x.png, icon.png and icon.ico into `dir`.
void write_icons(const std::string& dir);

}  // namespace petgen
