// The verified patch: send a document, then read the settings back until the
// client shows a change.
#include "constants/constants.h"
#include "lolclient/lolclient.h"
#include "plog/plog.h"

namespace lolclient {

// What is sent is the client's settings as read first, with the layers put
// over them: a document changes what it names and nothing else. The test is
// whether the client's settings changed since before the first attempt, not whether they now equal `gameSettings`: the client normalises
// what it stores, so the read-back need not match what was sent. Settings
// are the same when their canonical encodings are equal byte for byte, so a
// read-back in another member order is no change, and a document that
// encodes like the client's settings is already in place.
error::Result<LoLClient::PatchOutcome> LoLClient::PatchGameSettingsMultiple(
    const std::vector<gamesettings::GameSettings>& layers) const {
  auto patched = PatchGameSettingsMultiple(
      [&layers](const gamesettings::GameSettings& current)
          -> error::Result<gamesettings::GameSettings> {
        gamesettings::GameSettings gameSettings = current;
        for (const auto& layer : layers) {
          gameSettings = gamesettings::Overlay(std::move(gameSettings), layer);
        }
        return gameSettings;
      });
  if (!patched) return std::unexpected(patched.error());
  return patched->outcome;
}

error::Result<LoLClient::Patched> LoLClient::PatchGameSettingsMultiple(
    const Compose& compose) const {
  auto start = GetGameSettings();
  if (!start) return std::unexpected(start.error());
  auto startJson = gamesettings::Encode(*start);
  if (!startJson) return std::unexpected(startJson.error());
  auto composed = compose(*start);
  if (!composed) return std::unexpected(composed.error());
  const gamesettings::GameSettings& gameSettings = *composed;
  // A document the client already holds would show no change however often
  // it is sent (the same champion twice in a row).
  if (auto wanted = gamesettings::Encode(gameSettings); wanted && *wanted == *startJson) {
    plog::Infof("Settings already in place");
    return Patched{PatchOutcome::kAlreadyInPlace, std::move(*start)};
  }

  for (int i = 0; i < constants::kPatchAttempts;) {
    if (auto patched = PatchGameSettings(gameSettings); !patched) {
      return std::unexpected(patched.error());
    }
    auto after = GetGameSettings();
    if (!after) return std::unexpected(after.error());
    auto afterJson = gamesettings::Encode(*after);
    if (!afterJson) return std::unexpected(afterJson.error());
    ++i;
    if (*afterJson != *startJson) {
      plog::Debugf("Successfully patched game settings. Took %d tries", i);
      return Patched{PatchOutcome::kConfirmed, std::move(*after)};
    }
    plog::Debugf("Unable to patch game settings, trying again");
    sleep_(constants::kPatchRetryDelay);
  }
  return Patched{PatchOutcome::kUnconfirmed, std::move(*start)};
}

}  // namespace lolclient
