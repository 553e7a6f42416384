// CPU of the real program while no client runs, which is most of its life:
// its own and that of every program it starts for a look (children it has
// waited for, as the system adds them to it, and any still running). Given
// several builds, runs them in turn round after round, so that they share
// whatever else the machine is doing. Prints one line per build.
// Usage: varo_idle_measure SECONDS ROUNDS PROGRAM...
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fake_client_process.h"
#include "temp_dir.h"

namespace {

// Fields 14 to 17 of /proc/PID/stat (utime, stime, cutime, cstime) in
// seconds, and the parent's id (field 4); nothing for a process gone.
struct Stat {
  pid_t parent = 0;
  double own = 0;       // utime + stime
  double children = 0;  // cutime + cstime: children it has waited for
};

bool ReadStat(pid_t pid, Stat& stat) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The name, field 2, is in parentheses and may hold blanks.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f(16);
  for (auto& field : f) fields >> field;
  if (!fields) return false;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  // f[0] is field 3.
  stat.parent = std::atoi(f[1].c_str());
  stat.own = (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / tick;
  stat.children = (std::atof(f[13].c_str()) + std::atof(f[14].c_str())) / tick;
  return true;
}

// The CPU seconds of `varo`'s programs: those it waited for, and those of
// its descendants still running.
double ChildrenCpu(pid_t varo) {
  std::map<pid_t, Stat> all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    Stat stat;
    if (ReadStat(std::atoi(name.c_str()), stat)) all[std::atoi(name.c_str())] = stat;
  }
  double total = all.count(varo) ? all[varo].children : 0;
  std::set<pid_t> family{varo};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, stat] : all) {
      if (family.count(stat.parent) && family.insert(pid).second) {
        total += stat.own + stat.children;
        grew = true;
      }
    }
  }
  return total;
}

struct Total {
  double own = 0;
  double children = 0;
  double seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
  using std::chrono::seconds;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s SECONDS ROUNDS PROGRAM...\n", argv[0]);
    return 2;
  }
  const int window = std::atoi(argv[1]);
  const int rounds = std::atoi(argv[2]);
  const std::vector<std::string> programs(argv + 3, argv + argc);
  if (!fake::OtherClientProcesses({}).empty()) {
    std::fprintf(stderr, "a process carries the client's arguments: no idle to measure\n");
    return 1;
  }
  std::vector<Total> totals(programs.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < programs.size(); ++i) {
      testing_support::TempDir home;
      e2e::Child varo({programs[i]},
                      {"HOME=" + home.path(), "PATH=" + std::string(std::getenv("PATH"))});
      if (!varo.WaitForStdout("Please open the League of Legends client\n", seconds(20))) {
        std::fprintf(stderr, "%s never asked for the client\n--- stdout\n%s--- stderr\n%s",
                     programs[i].c_str(), varo.Stdout().c_str(), varo.Stderr().c_str());
        return 1;
      }
      const double own = varo.CpuSeconds();
      const double children = ChildrenCpu(varo.pid());
      std::this_thread::sleep_for(seconds(window));
      totals[i].own += varo.CpuSeconds() - own;
      totals[i].children += ChildrenCpu(varo.pid()) - children;
      totals[i].seconds += window;
      varo.Type("exit\n");
      varo.WaitForExit(seconds(5));
    }
  }
  for (size_t i = 0; i < programs.size(); ++i) {
    const Total& t = totals[i];
    const double used = t.own + t.children;
    std::printf("%s: CPU with no client over %.0f s: %.3f s (own %.3f s, started programs "
                "%.3f s) = %.4f %% of one core, %.1f ms per minute\n",
                programs[i].c_str(), t.seconds, used, t.own, t.children,
                100.0 * used / t.seconds, 60000.0 * used / t.seconds);
  }
  return 0;
}
