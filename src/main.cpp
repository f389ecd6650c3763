#include <cstdio>

int main() {
  std::puts("Wimbler 1.4.0: the desktop side is not built yet, so the program has no window.");
  return 0;
}
