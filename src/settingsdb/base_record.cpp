#include "settingsdb/base_record.h"

#include <fmt/format.h>

#include <cstdint>
#include <utility>

#include "json/canonical.h"
#include "json/record_reader.h"

namespace settingsdb {
namespace {

// The file's form: {"settings": {SECTION: {NAME: {"before": V, "set": V}}},
// "version": 1}, canonical as the store writes documents; a change whose
// send is not known to have taken keeps the value set before it ("was").
struct RecordFile {
  std::int64_t Version = 0;
  std::optional<json::Value> Settings;
};

const json::Fields<RecordFile>& FieldsOf(const RecordFile*) {
  using R = RecordFile;
  static const json::Fields<R> fields{
      {"settings", json::Member<&R::Settings>},
      {"version", json::Member<&R::Version>},
  };
  return fields;
}

constexpr std::int64_t kVersion = 1;
// What encode gives for a record of no change: what no file stands for.
constexpr std::string_view kNoChanges = R"({"settings":{},"version":1})";

// The setting `name` of section `section` in `doc`; nullptr when the
// document does not name it (a null section names nothing).
const json::Value* Named(const gamesettings::GameSettings& doc, std::string_view section,
                         std::string_view name) {
  const auto at = doc.sections().find(section);
  if (at == doc.sections().end() || !at->second) return nullptr;
  const auto setting = at->second->find(name);
  return setting == at->second->end() ? nullptr : &setting->second;
}

const json::Object* ObjectIn(const json::Value& v) {
  return v.kind() == json::Kind::kObject ? &v.AsObject() : nullptr;
}

std::string Joined(std::string a, const std::string& b) {
  if (a.empty()) return b;
  if (!b.empty()) a += "; " + b;
  return a;
}

}  // namespace

BaseRecord::BaseRecord(std::function<error::Result<std::optional<std::string>>()> read,
                       std::function<error::Status(std::string_view)> write)
    : read_(std::move(read)), write_(std::move(write)) {}

error::Result<BaseRecord::Changes> BaseRecord::decode(std::string_view bytes) {
  auto file = json::DecodeRecord<RecordFile>(bytes);
  if (!file) return std::unexpected(file.error());
  if (file->Version != kVersion) return error::Errorf("it is not of version %d", kVersion);
  Changes changes;
  if (!file->Settings) return changes;
  const json::Object* sections = ObjectIn(*file->Settings);
  if (sections == nullptr) return error::Errorf("its settings are not an object");
  for (const auto& [section, names] : *sections) {
    const json::Object* entries = ObjectIn(names);
    if (entries == nullptr) return error::Errorf("its section %s is not an object", section);
    for (const auto& [name, entry] : *entries) {
      const json::Object* values = ObjectIn(entry);
      if (values == nullptr || !values->contains("before") || !values->contains("set")) {
        return error::Errorf("its setting %s.%s holds no before and set", section, name);
      }
      Change change{values->find("before")->second, values->find("set")->second, std::nullopt};
      if (const auto was = values->find("was"); was != values->end()) change.was = was->second;
      changes[section].emplace(name, std::move(change));
    }
  }
  return changes;
}

error::Result<std::string> BaseRecord::encode(const Changes& changes) {
  json::Object settings;
  for (const auto& [section, names] : changes) {
    json::Object entries;
    for (const auto& [name, change] : names) {
      json::Object entry{{"before", change.before}, {"set", change.set}};
      if (change.was) entry.insert_or_assign("was", *change.was);
      entries.insert_or_assign(name, std::move(entry));
    }
    settings.insert_or_assign(section, std::move(entries));
  }
  return json::EncodeCanonical(
      json::Object{{"settings", std::move(settings)}, {"version", static_cast<double>(kVersion)}});
}

std::string BaseRecord::load() {
  if (loaded_) return "";
  loaded_ = true;
  stored_ = kNoChanges;
  auto content = read_();
  if (!content) {
    return fmt::format(
        "unable to read {}, so the settings varo changed before stay as they are: {}",
        kBaseRecordFile, content.error().message);
  }
  if (!*content) return "";
  // A broken file is replaced by the next record kept.
  stored_ = std::move(**content);
  auto changes = decode(stored_);
  if (!changes) {
    return fmt::format("{} is broken, so the settings varo changed before stay as they are: {}",
                       kBaseRecordFile, changes.error().message);
  }
  changes_ = std::move(*changes);
  return "";
}

std::string BaseRecord::keep() {
  auto bytes = encode(changes_);
  if (!bytes) {
    return fmt::format("unable to keep {}: {}", kBaseRecordFile, bytes.error().message);
  }
  if (*bytes == stored_) return "";
  if (auto written = write_(*bytes); !written) {
    return fmt::format(
        "unable to keep {}, so after a restart the settings varo changes now stay as it set "
        "them: {}",
        kBaseRecordFile, written.error().message);
  }
  stored_ = std::move(*bytes);
  return "";
}

// The base is `current` with each recorded setting that the client still
// holds as varo set it (or as it was set before a send not known to have
// taken) put back to its value before. One the client holds otherwise was
// changed by someone else (the player in the client, the game): its value
// there is the base now, and the record forgets it.
//
// The record then gains every setting that the default does not name and
// the target changes from the base; a setting the client lacks is never
// recorded, as it cannot be put back. A recorded setting the target leaves
// as it is stays recorded until the send is known to have taken: should it
// fail, the client still holds what varo set, and the next Compose puts
// the value before back.
BaseRecord::Composed BaseRecord::Compose(const gamesettings::GameSettings& current,
                                         const gamesettings::GameSettings& fallback,
                                         const gamesettings::GameSettings& own) {
  std::lock_guard lock(mu_);
  std::string unkept = Joined(std::exchange(unsaid_, {}), load());
  gamesettings::GameSettings base = current;
  Changes changes;
  for (const auto& [section, names] : changes_) {
    auto held = base.sections().find(section);
    if (held == base.sections().end() || !held->second) continue;
    for (const auto& [name, change] : names) {
      auto setting = held->second->find(name);
      if (setting == held->second->end()) continue;
      if (!json::Equal(setting->second, change.set) &&
          !(change.was && json::Equal(setting->second, *change.was))) {
        continue;
      }
      setting->second = change.before;
      changes[section].emplace(name, change);
    }
  }
  gamesettings::GameSettings target =
      gamesettings::Overlay(gamesettings::Overlay(base, fallback), own);
  for (const auto& [section, settings] : target.sections()) {
    if (!settings) continue;
    for (const auto& [name, value] : *settings) {
      if (Named(fallback, section, name) != nullptr) continue;
      const json::Value* before = Named(base, section, name);
      if (before == nullptr || json::Equal(*before, value)) continue;
      // Until this send is known to have taken, the client may still hold
      // what varo set before (what it holds now, found varo's above),
      // however many sends since did not take.
      auto& entries = changes[section];
      std::optional<json::Value> was;
      if (const json::Value* now = Named(current, section, name);
          entries.contains(name) && now != nullptr && !json::Equal(*now, value)) {
        was = *now;
      }
      entries.insert_or_assign(name, Change{*before, value, std::move(was)});
    }
  }
  // Once the send took, the client holds the target: what it puts back, or
  // what the default names, is varo's to restore no more.
  Changes settled;
  for (const auto& [section, names] : changes) {
    for (const auto& [name, change] : names) {
      const json::Value* sent = Named(target, section, name);
      if (sent == nullptr || json::Equal(*sent, change.before)) continue;
      if (Named(fallback, section, name) != nullptr) continue;
      settled[section].emplace(name, Change{change.before, change.set, std::nullopt});
    }
  }
  changes_ = std::move(changes);
  settled_ = std::move(settled);
  unkept = Joined(std::move(unkept), keep());
  return {std::move(target), std::move(unkept)};
}

std::string BaseRecord::Settled(const gamesettings::GameSettings& held) {
  std::lock_guard lock(mu_);
  if (!settled_) return "";
  // What the client holds is what it made of what was sent (it may store a
  // value in its own form): that is what tells varo's values from others'.
  Changes changes;
  for (const auto& [section, names] : *settled_) {
    for (const auto& [name, change] : names) {
      const json::Value* value = Named(held, section, name);
      if (value == nullptr || json::Equal(*value, change.before)) continue;
      changes[section].emplace(name, Change{change.before, *value, std::nullopt});
    }
  }
  changes_ = std::move(changes);
  settled_.reset();
  return keep();
}

bool BaseRecord::Empty() {
  std::lock_guard lock(mu_);
  // Why the file could not be read is said by the next Compose.
  unsaid_ = Joined(std::move(unsaid_), load());
  return changes_.empty();
}

}  // namespace settingsdb
