// The real process listing, against a real process carrying the client's
// command line. Here rather than among the unit tests because such a process
// must never run beside an end-to-end test of varo, which would find it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"
#include "fake_client_process.h"
#include "discovery/discovery.h"

namespace discovery {
namespace {

TEST(DiscoveryRealProcessTest, TheRealListingShowsAClientCommandLine) {
  const std::string args =
      "LeagueClientUx.exe --app-port=61999 --remoting-auth-token=RealTok_3n";
  fake::ClientProcess client(61999, "RealTok_3n");
  auto listing = getProcessesMac();
  ASSERT_TRUE(listing) << listing.error().message;
  EXPECT_NE(listing->find(args), std::string::npos) << *listing;
}

}  // namespace
}  // namespace discovery
