#include "background/documents.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <chrono>
#include <utility>

#include "constants/constants.h"
#include "plog/plog.h"

namespace background {

namespace {

// How a player mends the broken document of `name` (shown as typed).
std::string Repair(const std::string& name) {
  return fmt::sprintf("\"undo %s\" or \"restore %s N\" puts an earlier version back "
                      "(\"history %s\" lists them), or typing \"%s\" saves the client's "
                      "current settings in its place",
                      name, name, name, name);
}

}  // namespace

Documents DocumentsFor(const settingsdb::SettingsDB& settingsDB, const std::string& champion,
                       std::string shown) {
  auto read = settingsDB.GetSettingsBefore(
      {champion, "default"}, std::chrono::steady_clock::now() + constants::kDocumentReadLimit);
  const bool broken = !read[0] && settingsdb::IsBroken(read[0].error());
  Documents documents =
      ChooseDocuments(champion, std::move(shown), std::move(read[0]), std::move(read[1]));
  // The log names the file alone: where it is comes once, for the player to
  // find it.
  if (broken) documents.notice += fmt::format(" (the documents are in {})", settingsDB.path());
  return documents;
}

Documents ChooseDocuments(const std::string& champion, std::string shown,
                          error::Result<gamesettings::GameSettings> own,
                          error::Result<gamesettings::GameSettings> fallback) {
  if (shown.empty()) shown = champion;
  // A document that is broken, or cannot be read now (a file kept in the
  // cloud that cannot be fetched, one read too slowly for the game), says
  // nothing that can be used: the game goes on without it, and the log says
  // why and what to do.
  const auto why = [](const std::string& name, const error::Error& e) {
    if (settingsdb::IsBroken(e)) return e.message + ". " + Repair(name);
    return e.message;
  };
  const auto unusable = [](const error::Error& e) {
    return settingsdb::IsBroken(e) ? "is broken" : "cannot be read";
  };
  Documents documents;
  if (!own && fallback && !fallback->IsAbsent()) {
    // What it says cannot be known now, so the game gets what a champion
    // without a document gets, rather than keep the last game's champion's
    // bindings.
    documents.notice =
        settingsdb::IsBroken(own.error())
            ? fmt::sprintf("The default settings go in place of %s's own, which is broken: %s",
                           champion, why(champion, own.error()))
            : fmt::sprintf(
                  "The default settings go in place of %s's own, which cannot be read now: %s",
                  champion, own.error().message);
    documents.sent = fmt::format("the default document (the document of {} {})", shown,
                                 unusable(own.error()));
    documents.fallback = std::move(*fallback);
  } else if (!own) {
    // No default to put in its place: the client is left as it is.
    documents.notice =
        fmt::sprintf("No settings applied for %s: %s", champion, why(champion, own.error()));
    documents.sent =
        fmt::format("nothing sent: the document of {} {}", shown, unusable(own.error()));
  } else if (!fallback) {
    if (own->IsAbsent()) {
      documents.notice =
          fmt::sprintf("No settings applied for %s, who has no document of their own: %s. "
                       "Until the default is mended, the client keeps the bindings it holds",
                       champion, why("default", fallback.error()));
      documents.sent = fmt::format("nothing sent: the default document {}",
                                   unusable(fallback.error()));
    } else {
      documents.applied =
          fmt::sprintf("Champion settings applied without the default, which %s: %s",
                       unusable(fallback.error()), why("default", fallback.error()));
      documents.sent = fmt::format("the document of {} alone (the default {})", shown,
                                   unusable(fallback.error()));
      documents.own = std::move(*own);
    }
  } else if (!own->IsAbsent()) {
    documents.applied = "Champion settings applied";
    documents.sent = fmt::format("the document of {} over the default", shown);
    documents.fallback = std::move(*fallback);
    documents.own = std::move(*own);
  } else if (!fallback->IsAbsent()) {
    documents.notice = "No champion-specific settings: using default settings";
    documents.sent = "the default document";
    documents.fallback = std::move(*fallback);
  } else {
    // Sending it would leave the client with no bindings at all.
    documents.notice = fmt::sprintf(
        "No settings applied: there is no document for %s and no default. Type \"default\" "
        "to save the client's current settings as the default",
        champion);
    documents.sent = fmt::format("nothing sent: there is no document for {} and no default",
                                 shown);
  }
  return documents;
}

std::string Outcome(const Documents& documents, lolclient::LoLClient::PatchOutcome outcome) {
  switch (outcome) {
    case lolclient::LoLClient::PatchOutcome::kConfirmed:
      return documents.sent + ", confirmed by reading the settings back";
    case lolclient::LoLClient::PatchOutcome::kAlreadyInPlace:
      return documents.sent + ", in place already: nothing sent";
    case lolclient::LoLClient::PatchOutcome::kUnconfirmed:
      break;
  }
  return fmt::format("{}, sent {} times but never read back", documents.sent,
                     constants::kPatchAttempts);
}

error::Result<Sent> Send(const lolclient::LoLClient& client,
                         const settingsdb::SettingsDB& settingsDB, const Documents& documents) {
  auto patched = client.PatchGameSettingsMultiple(
      [&](const gamesettings::GameSettings& current)
          -> error::Result<gamesettings::GameSettings> {
        auto composed = settingsDB.Base().Compose(current, documents.fallback, documents.own);
        if (!composed.unkept.empty()) plog::Infof("%s\n", composed.unkept);
        return std::move(composed.target);
      });
  if (!patched) return std::unexpected(patched.error());
  if (patched->outcome != lolclient::LoLClient::PatchOutcome::kUnconfirmed) {
    if (const std::string unkept = settingsDB.Base().Settled(patched->settings);
        !unkept.empty()) {
      plog::Infof("%s\n", unkept);
    }
  }
  return Sent{patched->outcome, std::move(patched->settings)};
}

}  // namespace background
