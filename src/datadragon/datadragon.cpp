#include "datadragon/datadragon.h"

#include <fmt/printf.h>

#include <algorithm>
#include <string_view>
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

// The parts of `version` between its dots.
std::vector<std::string_view> VersionParts(std::string_view version) {
  std::vector<std::string_view> parts;
  for (size_t dot; (dot = version.find('.')) != std::string_view::npos;) {
    parts.push_back(version.substr(0, dot));
    version.remove_prefix(dot + 1);
  }
  parts.push_back(version);
  return parts;
}

bool IsVersionNumber(std::string_view part) {
  return !part.empty() && std::all_of(part.begin(), part.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

// Texts before numbers, numbers by their value however many digits they
// have (nothing is converted, so nothing overflows): a strict order, as the
// comparison of whole versions needs.
bool PartBefore(std::string_view a, std::string_view b) {
  const bool number = IsVersionNumber(a);
  if (number != IsVersionNumber(b)) return !number;
  if (!number) return a < b;
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

bool IsOlder(const Version& a, const Version& b) {
  const auto x = VersionParts(a);
  const auto y = VersionParts(b);
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), PartBefore);
}

DataDragonClient::DataDragonClient(std::string base_url, std::string ca_file)
    : http_(StaticDataOptions(std::move(ca_file))),
      base_url_(std::move(base_url)) {}

std::unique_ptr<DataDragonClient> NewDataDragonClient() {
  return std::make_unique<DataDragonClient>(ServiceURL(), ServiceCAFile());
}

error::Result<https::Response> DataDragonClient::get(const std::string& path) const {
  auto request = https::NewRequest("GET", base_url_ + path);
  if (!request) return std::unexpected(request.error());
  return http_.Do(*request);
}

namespace {

// Why `body` of `response` did not decode: an outage answers with a page of
// its own, whose status says more than that it is no JSON.
error::Error Undecoded(const https::Response& response, const error::Error& why) {
  if (response.status_code >= 200 && response.status_code <= 299) return why;
  return error::Error{"the service answered " + response.status};
}

}  // namespace

error::Result<std::vector<Version>> DataDragonClient::GetVersions() const {
  auto response = get("api/versions.json");
  if (!response) {
    return error::Wrap(response.error(), "Unable to get version list from DataDragon: %s");
  }
  auto versions = DecodeVersions(response->body);
  if (!versions) {
    return error::Wrap(Undecoded(*response, versions.error()),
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
  auto response = get(fmt::sprintf("cdn/%s/data/en_US/champion.json", clientVersion));
  if (!response) {
    return error::Wrap(response.error(), "Unable to get champion list from DataDragon: %s");
  }
  auto list = models::DecodeChampionList(response->body);
  if (!list) {
    return error::Wrap(Undecoded(*response, list.error()),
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
