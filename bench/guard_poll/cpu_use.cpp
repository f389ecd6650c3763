/*
 * Measures the CPU time a stretch of work costs this process, the accessibility bus daemon, the
 * AT-SPI registry and the browsers' process trees. The constructor asks the bus named by
 * AT_SPI_BUS_ADDRESS which pids own the bus and registry names. It then reads every process's
 * parent from /proc and keeps those whose ancestry reaches a given browser pid. before() and
 * after() each read all four totals; their difference by operator- is one stretch, and operator+=
 * adds stretches. Own time comes from the process CPU clock, the others from utime plus stime in
 * /proc/PID/stat.
 */
#include "cpu_use.hpp"

#include <dirent.h>
#include <gio/gio.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace wimbler::bench {
namespace {

struct Stat {
  std::uint32_t ppid = 0;
  double cpu_ms = 0;
};

// /proc/PID/stat: the parent (field 4) and utime + stime (fields 14 and 15).
bool read_stat(std::uint32_t pid, Stat& out) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The command name in field 2 may hold spaces or ')', so parsing starts after the last ')' and
  // skips the space after it. fields[0] is then field 3, fields[1] the parent, and fields[11] and
  // [12] utime and stime. A vanished process gives empty text and false.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  std::vector<std::string> fields;
  while (rest >> field) fields.push_back(field);
  if (fields.size() < 13) return false;  // fields from the 3rd on
  out.ppid = static_cast<std::uint32_t>(std::strtoul(fields[1].c_str(), nullptr, 10));
  const double ticks = std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr);
  // Ticks to milliseconds: at 100 ticks per second, 250 ticks are 2,500 ms.
  out.cpu_ms = ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return true;
}

std::vector<std::uint32_t> all_processes() {
  std::vector<std::uint32_t> out;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      char* end = nullptr;
      const unsigned long pid = std::strtoul(e->d_name, &end, 10);
      // Only fully numeric names are processes; ".", ".." and "self" are skipped.
      if (end != e->d_name && *end == '\0') out.push_back(static_cast<std::uint32_t>(pid));
    }
    closedir(d);
  }
  return out;
}

std::uint32_t owner_pid(GDBusConnection* bus, const char* name) {
  // Asks the bus for the pid behind a name, waiting at most 2,000 ms; 0 on failure, which
  // complete() reports as missing.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply == nullptr) return 0;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  g_variant_unref(reply);
  return pid;
}

double sum(const std::vector<std::uint32_t>& pids) {
  double ms = 0;
  for (std::uint32_t pid : pids) {
    Stat s;
    // A pid of 0, or one that has exited, has no readable stat and adds nothing.
    if (read_stat(pid, s)) ms += s.cpu_ms;
  }
  return ms;
}

double own_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

CpuMeter::CpuMeter(const std::vector<std::uint32_t>& browsers) {
  if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS")) {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus != nullptr) {
      daemon_ = owner_pid(bus, "org.freedesktop.DBus");
      registry_ = owner_pid(bus, "org.a11y.atspi.Registry");
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
  }
  std::map<std::uint32_t, std::uint32_t> parent;
  for (std::uint32_t pid : all_processes()) {
    Stat s;
    if (read_stat(pid, s)) parent[pid] = s.ppid;
  }
  const std::set<std::uint32_t> roots(browsers.begin(), browsers.end());
  for (const auto& [pid, ppid] : parent) {
    // Climbs parents from each process, itself first, until it meets a browser root, pid 1, an
    // unknown parent or 64 steps. Processes started after construction are never counted.
    for (std::uint32_t p = pid, depth = 0; p > 1 && depth < 64; ++depth) {
      if (roots.count(p)) {
        browsers_.push_back(pid);
        break;
      }
      auto it = parent.find(p);
      if (it == parent.end()) break;
      p = it->second;
    }
  }
}

std::string CpuMeter::describe() const {
  return "bus daemon pid " + std::to_string(daemon_) + ", registry pid " + std::to_string(registry_) + ", " +
         std::to_string(browsers_.size()) + " browser processes";
}

void CpuMeter::read_others(CpuSample& s) const {
  s.daemon_ms = sum({daemon_});
  s.registry_ms = sum({registry_});
  s.browsers_ms = sum(browsers_);
}

CpuSample CpuMeter::before() const {
  CpuSample s;
  read_others(s);
  s.program_ms = own_ms();
  return s;
}

CpuSample CpuMeter::after() const {
  CpuSample s;
  s.program_ms = own_ms();
  read_others(s);
  return s;
}

CpuSample operator-(const CpuSample& a, const CpuSample& b) {
  return {a.program_ms - b.program_ms, a.daemon_ms - b.daemon_ms, a.registry_ms - b.registry_ms,
          a.browsers_ms - b.browsers_ms};
}

CpuSample& operator+=(CpuSample& a, const CpuSample& b) {
  a.program_ms += b.program_ms;
  a.daemon_ms += b.daemon_ms;
  a.registry_ms += b.registry_ms;
  a.browsers_ms += b.browsers_ms;
  return a;
}

}  // namespace wimbler::bench
