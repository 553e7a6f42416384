// The real process listing, against real processes carrying the client's
// command line. Here rather than among the unit tests because such a process
// must never run beside an end-to-end test of varo, which would find it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "child_process.h"
#include "fake_client_process.h"
#include "discovery/discovery.h"

namespace discovery {
namespace {

// A process whose whole command line is `shown` (bash's exec -a), as the
// fake client's is; ended when it goes.
class Shown {
 public:
  explicit Shown(const std::string& shown)
      : child_({"/bin/bash", "-c", "exec -a '" + shown + "' sleep 600"},
               {"PATH=/usr/bin:/bin"}) {
    const std::string path = "/proc/" + std::to_string(child_.pid()) + "/cmdline";
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(path);
      const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
      if (cmdline.starts_with(shown)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  e2e::Child child_;
};

TEST(DiscoveryRealProcessTest, TheRealListingShowsAClientCommandLineAlone) {
  const std::string args =
      "LeagueClientUx.exe --app-port=61999 --remoting-auth-token=RealTok_3n";
  fake::ClientProcess client(61999, "RealTok_3n");
  Shown unrelated("OtherProgram --app-port=61998 --remoting-auth-token=NotTheClient");
  auto listing = getProcessesMac();
  ASSERT_TRUE(listing) << listing.error().message;
  EXPECT_NE(listing->find(args), std::string::npos) << *listing;
  EXPECT_EQ(listing->find("NotTheClient"), std::string::npos) << *listing;

  Discovery d([](std::chrono::milliseconds) {});
  auto info = d.getClientInfo(opsys::Current());
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->port, "61999");
  EXPECT_EQ(info->authToken, "RealTok_3n");
}

// The client's helpers carry its name without the port and the token.
TEST(DiscoveryRealProcessTest, AProcessNamedLikeTheClientWithoutItsArgumentsIsNoClient) {
  Shown helper("LeagueClientUx.exe --type=renderer");
  auto listing = getProcessesMac();
  ASSERT_TRUE(listing) << listing.error().message;
  EXPECT_NE(listing->find("LeagueClientUx.exe --type=renderer"), std::string::npos) << *listing;

  Discovery d([](std::chrono::milliseconds) {});
  testing::internal::CaptureStdout();
  auto info = d.getClientInfo(opsys::Current());
  const std::string said = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->port, "");
  EXPECT_EQ(info->authToken, "");
  EXPECT_EQ(said, "Please open the League of Legends client\n");
}

}  // namespace
}  // namespace discovery
