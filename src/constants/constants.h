// Shared constant values: addresses, intervals and retry counts. No code.
#pragma once

#include <chrono>

namespace constants {

// The client's local API, with the discovered port in place of %s.
inline constexpr char kClientURLTemplate[] = "https://127.0.0.1:%s/";

// How often the watcher polls the session while it waits for a game.
inline constexpr std::chrono::seconds kGameStartPollInterval{1};
// How often the watcher polls the session while a game is in progress.
inline constexpr std::chrono::seconds kGameEndPollInterval{10};
// How long the watcher trusts a quiet event socket before it reads the
// session to see that the socket missed no change of phase.
inline constexpr std::chrono::minutes kQuietEventsCheck{5};
// The same until the socket has carried its first event: until then it has
// shown only that it takes a subscription.
inline constexpr std::chrono::seconds kFirstEventsCheck{60};
// How long a check of the session that finds another phase than the events
// said waits for that phase's event, which may be on its way.
inline constexpr std::chrono::seconds kLateEventWait{1};
// How long after a game the watcher waits for the client to take the
// game's settings back (its input-settings event, or the end-of-game
// phase) before it reads them all the same, to say what changed in the game.
inline constexpr std::chrono::seconds kAfterGameWait{60};
// The one wait before looking for the player among the selections again.
inline constexpr std::chrono::seconds kSelectionRetryDelay{5};
// How often discovery looks for the client while it is absent.
inline constexpr std::chrono::seconds kClientPollInterval{10};
// The pause between two attempts of the verified patch.
inline constexpr std::chrono::seconds kPatchRetryDelay{1};
// Attempts of the verified patch before it gives up checking.
inline constexpr int kPatchAttempts = 5;
// How often the summoner is asked for while nobody is logged in to the client.
inline constexpr std::chrono::seconds kLoginPollInterval{1};

// The pause after a failed cycle: the first, doubling up to the longest.
inline constexpr std::chrono::seconds kFirstRetryPause{1};
inline constexpr std::chrono::seconds kLongestRetryPause{30};
// How long a game waits for its documents to be read: a file the system
// holds longer (kept in the cloud and being fetched, on a share that does
// not answer) is gone without, so that the game is not.
inline constexpr std::chrono::milliseconds kDocumentReadLimit{1000};
// A cycle that watched games this long, or applied a document, was sound:
// the pause after it starts again from the first.
inline constexpr std::chrono::seconds kSoundWatch{60};

}  // namespace constants
