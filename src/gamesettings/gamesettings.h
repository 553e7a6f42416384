// The settings document: the client's input settings, as read from and
// written to the client and the settings store.
//
// A document is an object of sections, each an object of setting name to a
// generic JSON value, or a null section. A document can be absent (nothing
// stored); it then encodes as `null` and compares as a document without
// sections. Documents are plain values, never shared between threads.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/parse.h"
#include "json/value.h"

namespace gamesettings {

// Setting name to value.
using Settings = json::Object;
// A section's settings, or nullopt for a section that is null.
using Section = std::optional<Settings>;
using Sections = std::map<std::string, Section, std::less<>>;
// Section name to the names of the settings that differ (each mapped to
// true); a section appears only with at least one name.
using ChangeSet = std::map<std::string, std::map<std::string, bool>>;

class GameSettings {
 public:
  // A present document without sections.
  GameSettings() = default;
  static GameSettings Absent();

  bool IsAbsent() const { return absent_; }
  const Sections& sections() const { return sections_; }
  Sections& sections() { return sections_; }

  // The settings that differ between this document (old) and `newer`: those
  // on one side only, of different kinds, or of one kind and unequal
  // (numbers numerically, strings byte for byte, lists and objects member by
  // member). Symmetric; an absent document counts as one without sections.
  ChangeSet GetChanges(const GameSettings& newer) const;

 private:
  bool absent_ = false;
  Sections sections_;
};

// A new, present, empty document.
GameSettings NewGameSettings();

// `base` with `layer` put over it, section by section and setting by
// setting: every setting the layer holds takes its place, every other one
// stays, and a section the layer holds as null becomes null. An absent base
// counts as a document without sections; an absent layer changes nothing.
GameSettings Overlay(GameSettings base, const GameSettings& layer);

// The document in `text`: a top-level null gives an absent document; an
// object gives its members as sections (objects or null). Anything else, or
// text that is not JSON, fails with the reader's description.
[[nodiscard]] error::Result<GameSettings> Decode(std::string_view text,
                                                 json::Extent extent);

// The canonical encoding of `doc` (`null` when absent). Fails only for a
// number that is not finite, which decoding never produces.
[[nodiscard]] error::Result<std::string> Encode(const GameSettings& doc);

}  // namespace gamesettings
