#include "https/https.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "fake_https_server.h"

namespace https {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(HttpsTest, APeerThatAcceptsAndNeverAnswersFailsTheRequest) {
  fake::HttpsServer server;
  server.Handle("GET", "/x", [](const fake::Recorded&) { return fake::Reply{200, "ok"}; });
  Options options;
  options.verification = Verification::kOff;
  options.proxy = Proxy::kNone;
  options.stall_timeout = seconds(1);
  const Client client(options);
  auto request = NewRequest("GET", server.url() + "x");
  ASSERT_TRUE(request) << request.error().message;

  server.SetHanging(true);
  const auto start = std::chrono::steady_clock::now();
  auto hung = client.Do(*request);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(hung);
  EXPECT_THAT(hung.error().message, testing::StartsWith("GET \"" + server.url() + "x\": "));
  EXPECT_GE(took, milliseconds(900));
  EXPECT_LT(took, seconds(10));

  // The client stays usable once the peer answers again.
  server.SetHanging(false);
  auto answered = client.Do(*request);
  ASSERT_TRUE(answered) << answered.error().message;
  EXPECT_EQ(answered->body, "ok");
}

}  // namespace
}  // namespace https
