/*
 * Turns JSON text into a settings document and back, and compares or layers two documents. Decode
 * sorts each top-level member into a null or filled section, and Encode walks the same sections to
 * write them out. GetChanges and Overlay work on the decoded sections alone, where a null section
 * has no settings to compare or merge.
 */
#include "gamesettings/gamesettings.h"

#include <utility>

#include "gamesettings/helpers.h"
#include "json/canonical.h"

namespace gamesettings {
namespace {

// Marks every setting of `from` that `to` lacks or holds differently. Run
// once in each direction, so a setting present on one side only is found
// whichever side it is on.
void MarkDifferences(const Sections& from, const Sections& to,
                     ChangeSet& changes) {
  for (const auto& [section_name, section] : from) {
    if (!section) continue;
    const auto other = to.find(section_name);
    // A null section counts like a missing one here, so every setting of `from` in it is marked.
    // With {"a":null} against {"a":{"x":1}}, the first pass skips "a" and the second marks x.
    const Settings* other_settings =
        other != to.end() && other->second ? &*other->second : nullptr;
    for (const auto& [name, value] : *section) {
      bool differs = true;
      if (other_settings != nullptr) {
        const auto it = other_settings->find(name);
        differs = it == other_settings->end() || !json::Equal(value, it->second);
      }
      if (differs) safeMapBoolAdd(changes, section_name, name);
    }
  }
}

}  // namespace

GameSettings GameSettings::Absent() {
  GameSettings doc;
  // Filling sections() later does not clear this flag, and Encode would still write `null`.
  doc.absent_ = true;
  return doc;
}

GameSettings NewGameSettings() { return GameSettings(); }

ChangeSet GameSettings::GetChanges(const GameSettings& newer) const {
  ChangeSet changes;
  MarkDifferences(sections_, newer.sections_, changes);
  MarkDifferences(newer.sections_, sections_, changes);
  return changes;
}

GameSettings Overlay(GameSettings base, const GameSettings& layer) {
  if (layer.IsAbsent()) return base;
  // A new document is present even when the base was absent, so the layer's sections are not lost
  // on encoding.
  GameSettings out = NewGameSettings();
  out.sections() = std::move(base.sections());
  for (const auto& [name, section] : layer.sections()) {
    auto at = out.sections().find(name);
    // Merging needs settings on both sides. Otherwise the layer's section is taken whole, which
    // also keeps at->second from being dereferenced while null.
    if (!section || at == out.sections().end() || !at->second) {
      out.sections().insert_or_assign(name, section);
      continue;
    }
    // Values are replaced whole, not merged deeper: {"o":{"a":1}} under {"o":{"b":2}} gives
    // {"o":{"b":2}}.
    for (const auto& [key, value] : *section) at->second->insert_or_assign(key, value);
  }
  return out;
}

error::Result<GameSettings> Decode(std::string_view text, json::Extent extent) {
  auto parsed = json::Parse(text, extent);
  if (!parsed) return std::unexpected(parsed.error());
  json::Value& top = *parsed;
  if (top.IsNull()) return GameSettings::Absent();
  if (top.kind() != json::Kind::kObject) {
    return error::Errorf("settings must be a JSON object, not %s",
                         json::KindName(top.kind()));
  }
  GameSettings doc = NewGameSettings();
  for (auto& [name, value] : top.AsObject()) {
    if (value.IsNull()) {
      doc.sections().emplace(name, std::nullopt);
    } else if (value.kind() == json::Kind::kObject) {
      doc.sections().emplace(name, std::move(value.AsObject()));
    } else {
      return error::Errorf("section %s must be a JSON object or null, not %s",
                           name, json::KindName(value.kind()));
    }
  }
  return doc;
}

error::Result<std::string> Encode(const GameSettings& doc) {
  if (doc.IsAbsent()) return std::string("null");
  std::string out;
  out.push_back('{');
  bool first = true;
  for (const auto& [name, section] : doc.sections()) {
    if (!first) out.push_back(',');
    // Cleared before the null case continues, so a section after a null one still gets its comma.
    first = false;
    json::AppendString(out, name);
    out.push_back(':');
    if (!section) {
      out.append("null");
      continue;
    }
    out.push_back('{');
    bool first_setting = true;
    for (const auto& [setting, value] : *section) {
      if (!first_setting) out.push_back(',');
      first_setting = false;
      json::AppendString(out, setting);
      out.push_back(':');
      // A failure returns only the error; the text built so far is dropped.
      if (auto s = json::AppendCanonical(out, value); !s) {
        return std::unexpected(s.error());
      }
    }
    out.push_back('}');
  }
  out.push_back('}');
  return out;
}

}  // namespace gamesettings
