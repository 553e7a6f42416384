// The game watcher: waits for the player's game to start, puts the default
// and then the champion's own document over the client's settings through
// the verified patch, waits for the game to end, and starts over. A broken
// document sends nothing of itself and is said, with how to repair it; the
// watcher goes on to the game's end.
//
// It hears of games on the client's event socket: subscribed, it reads the
// session once, then waits for the phase to change, asking the client
// nothing between games. Where the socket cannot be had or fails, it asks
// for the session every second (every 10 during a game) and tries the
// socket again after pauses that double from 1 to 30 seconds. A socket quiet
// for a minute (5 minutes once it has carried an event) is checked against
// the session; one that missed a change of phase is left for good, and the
// watcher polls. A socket is trusted alone only once it has shown that it
// lives (see PhaseEvents::Trusted); until then the watcher also asks for the
// session at each poll's pause.
//
// Runs on the main thread. It shares the client connection and the store
// with the console UI, which uses them from the input thread at the same
// time; both accept that.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datadragon/models/champions.h"
#include "error/error.h"
#include "lolclient/events.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "status/status.h"
#include "summoner/summoner.h"
#include "timing/sleep.h"

namespace background {

// What a game of a champion sends: the default and then the champion's own
// document, each changing only what it names.
struct Documents {
  std::vector<gamesettings::GameSettings> layers;  // none: nothing is sent
  // What the log says once the settings took, when there is something.
  std::string applied;
  // Which documents, or why none, as "status" says it.
  std::string sent;
  // What the log says of the choice, when there is something to say.
  std::string notice;
};

// The documents for a game of `champion` (a stored name), shown in `sent`
// as `shown` (the stored name when empty). Both are read within
// constants::kDocumentReadLimit, whatever the file system does. A document
// that is broken or cannot be read is no failure: it sends nothing of
// itself, which `sent` and `notice` say; a champion's that cannot be read
// now gives way to the default.
[[nodiscard]] Documents DocumentsFor(const settingsdb::SettingsDB& settingsDB,
                                     const std::string& champion, std::string shown = "");

// The choice of DocumentsFor, from the champion's own document and the
// default as they were read.
[[nodiscard]] Documents ChooseDocuments(const std::string& champion, std::string shown,
                                        error::Result<gamesettings::GameSettings> own,
                                        error::Result<gamesettings::GameSettings> fallback);

// What became of `documents` sent through the verified patch, as "status"
// says it.
std::string Outcome(const Documents& documents, lolclient::LoLClient::PatchOutcome outcome);

// A newer champion map than the watcher's, when one has come since it last
// asked; when `wait`, one on its way is waited for.
using NewerChampions = std::function<std::optional<models::ChampionMap>(bool wait)>;

class Background {
 public:
  Background(std::shared_ptr<lolclient::LoLClient> lolClient,
             std::shared_ptr<settingsdb::SettingsDB> settingsDB,
             summoner::Summoner summoner, models::ChampionMap championMap,
             timing::SleepFunc sleep = timing::RealSleep(),
             lolclient::PhaseSubscriber subscribe = {}, NewerChampions newer = {},
             std::shared_ptr<status::Board> board = {});

  // Watches game after game until a step fails; returns that failure in its
  // context. There is no other way out.
  error::Error Loop();

  // Waits until a game is in progress, then returns the player's champion.
  // Fails when a session request fails or the champion is not in the
  // champion map.
  [[nodiscard]] error::Result<std::shared_ptr<const models::Champion>>
  WaitForGameStart();

  // Waits until the game is over.
  [[nodiscard]] error::Status WaitForGameEnd();

  // Whether Loop has sent a document since this watcher was made and seen
  // it take; settings found already in place do not count.
  bool applied() const { return applied_; }

  // Whether a session request was answered since this watcher was made.
  bool watched() const { return watched_; }

 private:
  const std::shared_ptr<lolclient::LoLClient> lolClient_;
  const std::shared_ptr<settingsdb::SettingsDB> settingsDB_;
  const summoner::Summoner summoner_;
  models::ChampionMap championMap_;
  const timing::SleepFunc sleep_;
  // None: the watcher only polls.
  const lolclient::PhaseSubscriber subscribe_;
  const NewerChampions newer_;
  const std::shared_ptr<status::Board> board_;  // what the watcher does, told
  bool applied_ = false;
  bool watched_ = false;

  std::unique_ptr<lolclient::PhaseEvents> events_;
  // Events were opened since the session was last read (nothing is
  // replayed, so the phase has to be read once), or were quiet for long
  // (the session tells whether they still speak for the client).
  bool fresh_ = false;
  bool checking_ = false;
  // The pauses to make before trying the socket again, and made so far.
  std::chrono::milliseconds retryAfter_{0};
  std::chrono::milliseconds paused_{0};
  bool listened_ = false;
  bool carried_ = false;     // the socket has carried an event
  std::chrono::steady_clock::time_point openedAt_;
  bool lostSound_ = false;   // the socket lost last had worked
  bool quiet_ = false;       // failures to have events are being said once
  bool saidLost_ = false;    // the loss was said, and the return is to be
  bool distrusted_ = false;  // the events missed a change: polls only
  // The phase last heard, from the events or a session read.
  std::optional<std::string> heard_;
  // Why the events were lost, until the next session read tells whether
  // the client is still there.
  std::optional<std::string> lostWhy_;

  // The session, noting that the client answered.
  [[nodiscard]] error::Result<game::Game> pollSession();
  // Puts the documents that apply to a game of `champion` into the client,
  // or says why none do (a broken document is said, not a failure); fails
  // only when the client does.
  [[nodiscard]] error::Status apply(const std::string& champion);
  // The player's champion in `session`, looked for once more when missing.
  [[nodiscard]] error::Result<std::shared_ptr<const models::Champion>> champion(
      game::Game session);
  void pause(std::chrono::milliseconds duration);
  // Opens the events when there are none and the pause after a failure is
  // over.
  void listen();
  void sayQuiet(const std::string& why);
  void lost(const error::Error& why);
  void distrust();
  // Waits on the events until the phase is (kInProgress) or is no longer
  // (kOver) a game in progress, until they fail (which closes them) or
  // until they have been quiet for `wait`.
  enum class Awaited { kInProgress, kOver };
  enum class Heard { kPhase, kLost, kNothing };
  Heard waitForPhase(Awaited awaited, std::chrono::milliseconds wait);
  // Whether the session is to be read before waiting on the events: there
  // are none, they are new or to be checked, or not trusted yet.
  bool mustAsk() const;
  // How long to wait on the events before the session is read again.
  std::chrono::milliseconds eventsWait(Awaited awaited) const;
  // Notes the phase of a session read; a check that finds another phase
  // than the events last said, with no event of it on the way, means they
  // miss changes.
  void compare(const game::Game& session);
  // The events were quiet for the whole wait.
  void heardNothing();
};

std::unique_ptr<Background> NewBackground(
    std::shared_ptr<lolclient::LoLClient> lolClient,
    std::shared_ptr<settingsdb::SettingsDB> settingsDB,
    summoner::Summoner summoner, models::ChampionMap championMap,
    timing::SleepFunc sleep = timing::RealSleep(),
    lolclient::PhaseSubscriber subscribe = {}, NewerChampions newer = {},
    std::shared_ptr<status::Board> board = {});

}  // namespace background
