// Measures the real program against the fakes: peak resident memory over a
// whole cycle (start-up, first-run default capture, a champion capture, a
// game with its verified patch), then CPU used over 60 seconds of waiting
// for a game. Prints one line per figure.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "child_process.h"
#include "fake_client_process.h"
#include "fake_client_api.h"
#include "temp_dir.h"
#include "test_cert.h"

namespace {

constexpr char kPuuid[] = "c7f7a19c-b63f-5718-9829-7dec9cda458d";

int Fail(const char* what, const e2e::Child& varo) {
  std::fprintf(stderr, "measurement failed: %s\n--- stdout\n%s--- stderr\n%s", what,
               varo.Stdout().c_str(), varo.Stderr().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using std::chrono::seconds;
  const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (!fake::OtherClientProcesses({}).empty()) {
    std::fprintf(stderr, "another process carries the client's arguments\n");
    return 1;
  }
  std::filesystem::create_directories(std::filesystem::path(VARO_E2E_CA_FILE).parent_path());
  std::filesystem::copy_file(testcert::Localhost().cert, VARO_E2E_CA_FILE,
                             std::filesystem::copy_options::overwrite_existing);
  fake::DataDragon data_dragon(VARO_E2E_DATA_DRAGON_PORT);
  fake::ClientApi api("measure-token");
  api.SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"}})");
  fake::ClientProcess client(api.port(), api.token());
  testing_support::TempDir home;
  e2e::Child varo({VARO_E2E_PROGRAM},
                  {"HOME=" + home.path(), "PATH=" + std::string(std::getenv("PATH"))});

  if (!varo.WaitForStdout("press \"Enter\"", seconds(20))) return Fail("no default request", varo);
  varo.Type("\n");
  if (!varo.WaitForStdout("to change default settings\n", seconds(20))) {
    return Fail("no prompt", varo);
  }
  api.SetSettings(R"({"HUDEvents":{"evtCastSpell1":"[e]","evtCastSpell2":"[w]"}})");
  varo.Type("Ahri\n");
  if (!varo.WaitForStdout("Champion settings saved", seconds(10))) return Fail("no capture", varo);
  api.SetSessions({fake::SessionBody("InProgress", kPuuid, 103),
                   fake::SessionBody("EndOfGame"), fake::SessionBody("None")});
  if (!varo.WaitForStderr("Game finished\n", seconds(30))) return Fail("no game", varo);
  std::printf("peak resident memory over a whole cycle: %ld kB "
              "(now %ld kB: %ld kB of mapped libraries and program, %ld kB of heap "
              "and stacks)\n",
              varo.StatusKb("VmHWM"), varo.StatusKb("VmRSS"), varo.StatusKb("RssFile"),
              varo.StatusKb("RssAnon"));

  const double before = varo.CpuSeconds();
  std::this_thread::sleep_for(seconds(idle_seconds));
  const double used = varo.CpuSeconds() - before;
  std::printf("CPU while waiting for a game: %.3f s over %d s = %.4f %% of one core\n", used,
              idle_seconds, 100.0 * used / idle_seconds);
  std::set<int> connections;
  int polls = 0;
  for (const auto& r : api.requests()) {
    if (r.path != fake::kSessionPath) continue;
    ++polls;
    connections.insert(r.remote_port);
  }
  std::printf("%d session polls over %zu connections\n", polls, connections.size());
  varo.Type("exit\n");
  return varo.WaitForExit(seconds(5)) == 0 ? 0 : Fail("exit", varo);
}
