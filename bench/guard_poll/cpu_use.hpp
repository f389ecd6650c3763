#pragma once
// CPU time that a stretch of work costs this process and the others it talks to: the accessibility
// bus daemon, the registry and the browsers (each with every process below it).

#include <cstdint>
#include <string>
#include <vector>

namespace wimbler::bench {

struct CpuSample {
  double program_ms = 0;  // this process, to the nanosecond
  double daemon_ms = 0;   // the rest from utime + stime in /proc (clock ticks)
  double registry_ms = 0;
  double browsers_ms = 0;
};

class CpuMeter {
 public:
  // The accessibility bus's daemon and registry are found over the bus; `browsers` are the
  // browsers' main processes, whose descendants count with them.
  explicit CpuMeter(const std::vector<std::uint32_t>& browsers);
  bool complete() const { return daemon_ != 0 && registry_ != 0 && !browsers_.empty(); }
  std::string describe() const;
  // A stretch runs from before() to after(): this process's own reading is outside it.
  CpuSample before() const;
  CpuSample after() const;

 private:
  std::uint32_t daemon_ = 0;
  std::uint32_t registry_ = 0;
  std::vector<std::uint32_t> browsers_;  // with their descendants
  void read_others(CpuSample& s) const;
};

CpuSample operator-(const CpuSample& a, const CpuSample& b);
CpuSample& operator+=(CpuSample& a, const CpuSample& b);

}  // namespace wimbler::bench
