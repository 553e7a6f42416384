#include "datadragon/datadragon.h"

#include <gtest/gtest.h>

#include <utility>

#include "fake_client_api.h"
#include "test_cert.h"

namespace datadragon {
namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0 && text.size() > prefix.size();
}

DataDragonClient ClientFor(const fake::DataDragon& service) {
  return DataDragonClient(service.url(), testcert::Localhost().cert);
}

TEST(DataDragonTest, MostRecentVersionIsTheFirstListed) {
  fake::DataDragon service;
  EXPECT_EQ(*ClientFor(service).GetMostRecentVersion(), "11.2.1");
  service.SetVersions({200, R"(["0.1.0","99.1.1"] ignored)"});
  EXPECT_EQ(*ClientFor(service).GetMostRecentVersion(), "0.1.0");
  EXPECT_EQ(service.requests().back().path, "/api/versions.json");
  EXPECT_TRUE(service.requests().back().headers.size() > 0);
  EXPECT_FALSE(service.requests().back().HasHeader("Authorization"));
}

TEST(DataDragonTest, VersionsAreOlderPartByPart) {
  const struct {
    const char* older;
    const char* newer;
  } rows[] = {
      {"11.2.1", "11.10.1"},  // as numbers, not as text
      {"10.25.1", "11.1.1"},
      {"11.2.1", "11.2.2"},
      {"11.2", "11.2.1"},     // a version that goes on is the newer
      {"011.2.1", "11.3.1"},  // leading zeros count for nothing
      {"9.1.1", "99999999999999999999.1.1"},  // beyond any integer type
      {"lolpatch_3.7", "0.151.2"},  // the service's oldest names
      {"lolpatch_3.7", "lolpatch_4.20"},
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(IsOlder(row.older, row.newer)) << row.older << " < " << row.newer;
    EXPECT_FALSE(IsOlder(row.newer, row.older)) << row.newer << " < " << row.older;
  }
  // The same version, however written: neither is older.
  const std::pair<const char*, const char*> same[] = {
      {"11.10.1", "11.10.1"}, {"011.2.1", "11.2.1"}, {"lolpatch_3.7", "lolpatch_3.7"}, {"", ""}};
  for (const auto& [a, b] : same) {
    EXPECT_FALSE(IsOlder(a, b)) << a << " < " << b;
    EXPECT_FALSE(IsOlder(b, a)) << b << " < " << a;
  }
}

TEST(DataDragonTest, VersionFailures) {
  fake::DataDragon service;
  const auto client = ClientFor(service);
  for (const char* body : {"[]", "null"}) {
    service.SetVersions({200, body});
    auto v = client.GetMostRecentVersion();
    ASSERT_FALSE(v) << body;
    EXPECT_EQ(v.error().message, "No versions found");
  }
  for (const char* body : {"<html><body>Bad Gateway</body></html>", "", "[1]", "{}"}) {
    service.SetVersions({200, body});
    auto v = client.GetVersions();
    ASSERT_FALSE(v) << body;
    EXPECT_TRUE(StartsWith(v.error().message,
                           "Unable to decode versions from DataDragon response: "))
        << v.error().message;
  }
  // An outage's page that is no JSON: its status says why.
  service.SetVersions({503, "<html><body>Service Unavailable</body></html>"});
  auto outage = client.GetVersions();
  ASSERT_FALSE(outage);
  EXPECT_EQ(outage.error().message,
            "Unable to decode versions from DataDragon response: the service answered 503 "
            "Service Unavailable");
}

TEST(DataDragonTest, UnreachableOrUntrustedServiceFailsTheRequest) {
  fake::DataDragon service;
  const auto untrusted = DataDragonClient(service.url(), testcert::Stranger().cert);
  auto v = untrusted.GetVersions();
  ASSERT_FALSE(v);
  EXPECT_TRUE(StartsWith(v.error().message, "Unable to get version list from DataDragon: "))
      << v.error().message;
  auto list = untrusted.GetUnformattedChampionList("11.2.1");
  ASSERT_FALSE(list);
  EXPECT_TRUE(StartsWith(list.error().message,
                         "Unable to get champion list from DataDragon: "))
      << list.error().message;
#if !defined(_WIN32)
  // (WinHTTP cannot be given a CA file: there the certificate is judged once
  // the answer is in, and the answer thrown away.)
  EXPECT_TRUE(service.requests().empty());
#endif

  service.Stop();
  auto gone = ClientFor(service).GetMostRecentVersion();
  ASSERT_FALSE(gone);
  EXPECT_TRUE(StartsWith(gone.error().message, "Unable to get version list from DataDragon: "))
      << gone.error().message;
}

TEST(DataDragonTest, ChampionMapOfTheRealList) {
  fake::DataDragon service;
  const auto client = ClientFor(service);
  auto map = client.GetChampionMapByKey("11.2.1");
  ASSERT_TRUE(map) << map.error().message;
  EXPECT_EQ(map->size(), 155u);
  EXPECT_EQ(map->at("103")->Name, "Ahri");
  EXPECT_EQ(service.requests().back().path, "/cdn/11.2.1/data/en_US/champion.json");
}

TEST(DataDragonTest, ChampionListEdgeCases) {
  fake::DataDragon service;
  const auto client = ClientFor(service);
  service.SetChampions("1.0", {200, R"({"type":"champion","version":"1.0"})"});
  auto empty = client.GetChampionMapByKey("1.0");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->empty());

  service.SetChampions("2.0", {200, R"({"data":{"X":{"key":"266","name":"Aatrox"}}})"});
  auto one = client.GetChampionMapByKey("2.0");
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->at("266")->Name, "Aatrox");

  // An unknown version gets the service's error page, which is no JSON.
  service.SetChampions("9.9.9", {403, "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code></Error>"});
  auto missing = client.GetChampionMapByKey("9.9.9");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Unable to parse champion list from GetChampionList response: the service "
            "answered 403 Forbidden");

  // An error status whose body is JSON is used like any other answer.
  service.SetChampions("8.8.8", {404, R"({"message":"not found"})"});
  auto json_error = client.GetChampionMapByKey("8.8.8");
  ASSERT_TRUE(json_error) << json_error.error().message;
  EXPECT_TRUE(json_error->empty());
}

}  // namespace
}  // namespace datadragon
