// What the real program costs while it waits, which is most of its life,
// and how soon it acts once the wait is over. For each build given, round
// after round so that the builds share whatever else the machine does:
//   - CPU with no client running: its own and that of every program it
//     starts for a look (children it has waited for, as the system adds them
//     to it, and any still running);
//   - CPU and session requests with a client between games;
//   - the delay from a game's start (its phase changing, pushed on the
//     event socket by the fake) to the PATCH of its settings;
//   - champion selects, on the event socket and with it refused (polled):
//     the delay from the lock-in to the PATCH, and the requests each one
//     costs, by resource, until varo has seen it end.
// Prints a few lines per build.
// Usage: varo_waiting_measure SECONDS ROUNDS PROGRAM...
//   Each PROGRAM is an end-to-end build of varo (build/varo_e2e_program of
//   some checkout); the test certificate is written where it expects its
//   static-data CA (e2e/data-dragon-ca.pem beside it).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fake_client_api.h"
#include "fake_client_process.h"
#include "temp_dir.h"
#include "test_cert.h"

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

// Champion selects of one kind (on the socket, or polled).
struct ChampSelects {
  std::vector<double> delays_ms;  // from the lock-in to its PATCH
  int selects = 0;
  double seconds = 0;  // in champion select, from its start to its end
  int champ_select_reads = 0;
  int session_reads = 0;
  int settings_reads = 0;
  int patches = 0;
  int others = 0;  // the socket's upgrades, the summoner, anything else
};

struct Total {
  double own = 0;
  double children = 0;
  double seconds = 0;
  // With a client between games.
  double between_cpu = 0;
  double between_seconds = 0;
  int between_sessions = 0;
  std::vector<double> delays_ms;
  ChampSelects on_socket;
  ChampSelects polled;
};

constexpr char kPuuid[] = "c7f7a19c-b63f-5718-9829-7dec9cda458d";
constexpr char kDefault[] = R"({"HUDEvents":{"evtCastSpell1":"[q]"}})";
constexpr char kOther[] = R"({"HUDEvents":{"evtCastSpell1":"[x]"}})";
constexpr int kGames = 5;

int Patches(const fake::ClientApi& api) {
  int n = 0;
  for (const auto& r : api.requests()) n += r.method == "PATCH";
  return n;
}

// Waits for a PATCH beyond the first `before`. Between looks it reads the
// count of the settings' requests alone: copying every request recorded, as
// often, would hold the fake's lock and slow the answers being timed.
bool WaitForPatch(const fake::ClientApi& api, int before, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  int seen = -1;
  while (std::chrono::steady_clock::now() < end) {
    if (const int n = api.Count(fake::kSettingsPath); n != seen) {
      seen = n;
      if (Patches(api) > before) return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

bool Fail(const std::string& program, const char* what, const e2e::Child& varo) {
  std::fprintf(stderr, "%s: %s\n--- stdout\n%s--- stderr\n%s", program.c_str(), what,
               varo.Stdout().c_str(), varo.Stderr().c_str());
  return false;
}

// A home whose default document makes every game's settings differ from
// kOther, so that each one needs a PATCH.
void WriteDefault(const testing_support::TempDir& home) {
  std::filesystem::create_directories(home.Join("Documents/VaroData"));
  std::ofstream(home.Join("Documents/VaroData/default.json")) << kDefault;
}

// A client between games for `window` seconds, then kGames games, each
// started at a random moment and timed from its start to its PATCH.
bool WithAClient(const std::string& program, int window, Total& total, std::mt19937& random) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  fake::ClientApi api("measure-token");
  api.SetSettings(kOther);
  testing_support::TempDir home;
  WriteDefault(home);
  fake::ClientProcess client(api.port(), api.token());
  e2e::Child varo({program}, {"HOME=" + home.path(), "PATH=" + std::string(std::getenv("PATH"))});
  if (!varo.WaitForStderr("No game started\n", seconds(30))) {
    return Fail(program, "never watched for a game", varo);
  }
  // The start's own work is not waiting.
  std::this_thread::sleep_for(seconds(2));
  const double cpu = varo.CpuSeconds() + ChildrenCpu(varo.pid());
  const int sessions = api.Count(fake::kSessionPath);
  std::this_thread::sleep_for(seconds(window));
  total.between_cpu += varo.CpuSeconds() + ChildrenCpu(varo.pid()) - cpu;
  total.between_sessions += api.Count(fake::kSessionPath) - sessions;
  total.between_seconds += window;

  std::uniform_int_distribution<int> offset(0, 999);
  for (int game = 1; game <= kGames; ++game) {
    std::this_thread::sleep_for(milliseconds(offset(random)));
    api.SetSettings(kOther);
    const int before = Patches(api);
    const auto start = std::chrono::steady_clock::now();
    api.SetSessions({fake::SessionBody("InProgress", kPuuid, 103)});
    while (Patches(api) == before) {
      if (std::chrono::steady_clock::now() - start > seconds(20)) {
        return Fail(program, "sent no settings for a game", varo);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    total.delays_ms.push_back(std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
    api.SetSessions({fake::SessionBody("EndOfGame"), fake::SessionBody("None")});
    if (!varo.WaitForStderr("Game finished\n", seconds(30), game)) {
      return Fail(program, "never saw a game end", varo);
    }
  }
  varo.Type("exit\n");
  varo.WaitForExit(seconds(5));
  return true;
}

// kGames champion selects of Ahri (who has no document of her own: the
// default goes in), on the event socket or, when `events` is false, with it
// refused so that varo polls. Each is entered with a hover, locked in at a
// random moment and timed to its PATCH, and ended without a game (a dodge,
// so that the next one applies again) a second after it. Its requests are
// counted from its start until varo says it ended.
bool InChampSelect(const std::string& program, bool events, ChampSelects& total,
                   std::mt19937& random) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  using std::chrono::steady_clock;
  fake::ClientApi api("measure-token");
  api.SetSettings(kOther);
  if (!events) api.SetEventSocket(fake::EventSocket::kRefuse);
  testing_support::TempDir home;
  WriteDefault(home);
  fake::ClientProcess client(api.port(), api.token());
  e2e::Child varo({program}, {"HOME=" + home.path(), "PATH=" + std::string(std::getenv("PATH"))});
  if (events && !varo.WaitForStderr("Listening to the client's game events\n", seconds(30))) {
    return Fail(program, "never listened to the event socket", varo);
  }
  if (!varo.WaitForStderr("No game started\n", seconds(30))) {
    return Fail(program, "never watched for a game", varo);
  }
  // A champion select begun before the subscriptions (phase, champion
  // select, settings) would go unheard: nothing is replayed on subscribing.
  for (const auto end = steady_clock::now() + seconds(5);
       events && api.EventSubscriptions() < 3 && steady_clock::now() < end;) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  std::this_thread::sleep_for(seconds(1));

  std::uniform_int_distribution<int> offset(0, 999);
  for (int select = 1; select <= kGames; ++select) {
    const size_t first = api.requests().size();
    const auto entered = steady_clock::now();
    api.SetSessions({fake::SessionBody("ChampSelect")});
    api.SetChampSelect(fake::ChampSelectBody({.champion_id = 0, .pick_intent = 103, .pick = 103},
                                             kPuuid));
    std::this_thread::sleep_for(milliseconds(offset(random)));
    api.SetSettings(kOther);
    const int before = Patches(api);
    const auto start = steady_clock::now();
    api.SetChampSelect(fake::ChampSelectBody(
        {.champion_id = 103, .pick = 103, .pick_completed = true}, kPuuid));
    if (!WaitForPatch(api, before, seconds(20))) {
      return Fail(program, "sent no settings for a lock-in", varo);
    }
    total.delays_ms.push_back(
        std::chrono::duration<double, std::milli>(steady_clock::now() - start).count());
    // Champion select goes on after a lock-in: what varo reads meanwhile
    // (the settings read back, the polls) belongs to it.
    std::this_thread::sleep_for(seconds(1));
    total.seconds += std::chrono::duration<double>(steady_clock::now() - entered).count();
    api.SetChampSelect("");
    api.SetSessions({fake::SessionBody("Lobby")});
    if (!varo.WaitForStderr("Champion select ended without a game\n", seconds(30), select)) {
      return Fail(program, "never saw a champion select end", varo);
    }
    const std::vector<fake::Recorded> requests = api.requests();
    for (size_t i = first; i < requests.size(); ++i) {
      const fake::Recorded& r = requests[i];
      const bool get = r.method == "GET";
      if (get && r.path == fake::kChampSelectPath) {
        ++total.champ_select_reads;
      } else if (get && r.path == fake::kSessionPath) {
        ++total.session_reads;
      } else if (get && r.path == fake::kSettingsPath) {
        ++total.settings_reads;
      } else if (r.method == "PATCH" && r.path == fake::kSettingsPath) {
        ++total.patches;
      } else {
        ++total.others;
      }
    }
    ++total.selects;
    std::this_thread::sleep_for(milliseconds(500));
  }
  varo.Type("exit\n");
  varo.WaitForExit(seconds(5));
  return true;
}

void PrintChampSelects(const char* how, ChampSelects& t) {
  std::sort(t.delays_ms.begin(), t.delays_ms.end());
  const double n = t.selects;
  std::printf("  champion select %s, %d selects: from the lock-in to its PATCH median %.1f ms, "
              "shortest %.1f ms, longest %.1f ms\n",
              how, t.selects, t.delays_ms[t.delays_ms.size() / 2], t.delays_ms.front(),
              t.delays_ms.back());
  std::printf("    requests per champion select (%.2f s on average): %.2f champ-select session "
              "GETs, %.2f gameflow session GETs, %.2f settings GETs, %.2f PATCHes, %.2f others "
              "(in all %d, %d, %d, %d, %d); %.2f champ-select session GETs per second of "
              "champion select\n",
              t.seconds / n, t.champ_select_reads / n, t.session_reads / n,
              t.settings_reads / n, t.patches / n, t.others / n, t.champ_select_reads,
              t.session_reads, t.settings_reads, t.patches, t.others,
              t.champ_select_reads / t.seconds);
}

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
  for (const std::string& program : programs) {
    const auto ca = std::filesystem::path(program).parent_path() / "e2e" / "data-dragon-ca.pem";
    std::filesystem::create_directories(ca.parent_path());
    std::filesystem::copy_file(testcert::Localhost().cert, ca,
                               std::filesystem::copy_options::overwrite_existing);
  }
  fake::DataDragon data_dragon(VARO_E2E_DATA_DRAGON_PORT);
  std::mt19937 random(20261216);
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
      if (!WithAClient(programs[i], window, totals[i], random)) return 1;
      if (!InChampSelect(programs[i], true, totals[i].on_socket, random)) return 1;
      if (!InChampSelect(programs[i], false, totals[i].polled, random)) return 1;
    }
  }
  for (size_t i = 0; i < programs.size(); ++i) {
    Total& t = totals[i];
    const double used = t.own + t.children;
    std::printf("%s\n  no client, over %.0f s: %.3f s of CPU (own %.3f s, started programs "
                "%.3f s) = %.4f %% of one core, %.1f ms per minute\n",
                programs[i].c_str(), t.seconds, used, t.own, t.children,
                100.0 * used / t.seconds, 60000.0 * used / t.seconds);
    std::printf("  a client between games, over %.0f s: %.3f s of CPU = %.4f %% of one core, "
                "%.1f ms per minute; %d session requests\n",
                t.between_seconds, t.between_cpu, 100.0 * t.between_cpu / t.between_seconds,
                60000.0 * t.between_cpu / t.between_seconds, t.between_sessions);
    std::sort(t.delays_ms.begin(), t.delays_ms.end());
    std::printf("  from a game's start to its PATCH, %zu games: median %.1f ms, shortest %.1f ms, "
                "longest %.1f ms\n",
                t.delays_ms.size(), t.delays_ms[t.delays_ms.size() / 2], t.delays_ms.front(),
                t.delays_ms.back());
    PrintChampSelects("on the event socket", t.on_socket);
    PrintChampSelects("polled (event socket refused)", t.polled);
  }
  return 0;
}
