#include "datadragon/datadragon.h"

#include <fmt/printf.h>

#include <utility>

#include "datadragon/service.h"
#include "json/parse.h"

namespace datadragon {
namespace {

https::Options StaticDataOptions(std::string ca_file) {
  https::Options options;
  options.verification = https::Verification::kTrustStore;
  options.ca_file = std::move(ca_file);
  options.proxy = https::Proxy::kFromEnvironment;
  // The champion list is large and may come over a slow link.
  options.total_timeout = std::chrono::seconds(120);
  return options;
}

// The version list: a JSON list of texts; null is an empty list.
error::Result<std::vector<Version>> DecodeVersions(std::string_view body) {
  auto parsed = json::Parse(body, json::Extent::kFirstValue);
  if (!parsed) return std::unexpected(parsed.error());
  std::vector<Version> versions;
  if (parsed->IsNull()) return versions;
  if (parsed->kind() != json::Kind::kList) {
    return error::Errorf("cannot decode %s into a list of versions",
                         json::KindName(parsed->kind()));
  }
  for (const json::Value& v : parsed->AsList()) {
    if (v.IsNull()) {
      versions.emplace_back();
    } else if (v.kind() == json::Kind::kString) {
      versions.push_back(v.AsString());
    } else {
      return error::Errorf("cannot decode %s into a version text",
                           json::KindName(v.kind()));
    }
  }
  return versions;
}

}  // namespace

DataDragonClient::DataDragonClient(std::string base_url, std::string ca_file)
    : http_(StaticDataOptions(std::move(ca_file))),
      base_url_(std::move(base_url)) {}

std::unique_ptr<DataDragonClient> NewDataDragonClient() {
  return std::make_unique<DataDragonClient>(ServiceURL(), ServiceCAFile());
}

error::Result<std::string> DataDragonClient::get(const std::string& path) const {
  auto request = https::NewRequest("GET", base_url_ + path);
  if (!request) return std::unexpected(request.error());
  auto response = http_.Do(*request);
  if (!response) return std::unexpected(response.error());
  return std::move(response->body);
}

error::Result<std::vector<Version>> DataDragonClient::GetVersions() const {
  auto body = get("api/versions.json");
  if (!body) {
    return error::Wrap(body.error(), "Unable to get version list from DataDragon: %s");
  }
  auto versions = DecodeVersions(*body);
  if (!versions) {
    return error::Wrap(versions.error(),
                       "Unable to decode versions from DataDragon response: %s");
  }
  if (versions->empty()) return error::Errorf("No versions found");
  return versions;
}

error::Result<Version> DataDragonClient::GetMostRecentVersion() const {
  auto versions = GetVersions();
  if (!versions) return std::unexpected(versions.error());
  return std::move(versions->front());
}

error::Result<models::ChampionListUnformatted>
DataDragonClient::GetUnformattedChampionList(const Version& clientVersion) const {
  auto body = get(fmt::sprintf("cdn/%s/data/en_US/champion.json", clientVersion));
  if (!body) {
    return error::Wrap(body.error(), "Unable to get champion list from DataDragon: %s");
  }
  auto list = models::DecodeChampionList(*body);
  if (!list) {
    return error::Wrap(list.error(),
                       "Unable to parse champion list from GetChampionList "
                       "response: %s");
  }
  return list;
}

error::Result<models::ChampionMap> DataDragonClient::GetChampionMapByKey(
    const Version& clientVersion) const {
  auto list = GetUnformattedChampionList(clientVersion);
  if (!list) return std::unexpected(list.error());
  return models::BuildChampionMap(*list);
}

}  // namespace datadragon
