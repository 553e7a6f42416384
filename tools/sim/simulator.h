// A stand-in for everything varo talks to, for trying varo without the game:
// the client API (HTTPS with a self-issued certificate) and the client's
// process on 127.0.0.1, and the static-data service, all driven by commands.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "datadragon/models/champions.h"
#include "fake_client_api.h"
#include "fake_client_process.h"

namespace sim {

class Simulator {
 public:
  // Serves the static data on `data_dragon_port`, writing the certificate
  // that varo must trust to `ca_file`, and starts the client. Its process is
  // `client_program` when given (see fake::ClientProcess).
  Simulator(int data_dragon_port, const std::string& ca_file, std::ostream& out,
            std::vector<std::string> client_program = {});
  ~Simulator();

  // Runs one command line; false once the simulator should end.
  bool Run(const std::string& line);

 private:
  bool Dispatch(const std::string& line);
  void Help();
  // Starts the client's process; its API listens `api_after` seconds later,
  // and a player logs in `login_after` seconds after that, as the real
  // client starts in stages.
  void StartClient(double api_after = 0, double login_after = 0);
  void StopClient();
  // What a staged start does once its time has come; under mu_.
  void OpenApi(int port, const std::string& token, bool logged_in);
  void StaticData(const std::string& state);
  bool ApiUp();
  void ServeSession();
  void ServeChampSelect();
  void Events(const std::string& behaviour);
  // The id of the champion called `name` (any letter case), or 0, said so.
  int Resolve(const std::string& name);
  std::string NameOf(int champion_id) const;
  void Champion(const std::string& name);
  void Set(const std::string& section, const std::string& setting,
           const std::string& value);
  void InGame(const std::string& section, const std::string& setting,
              const std::string& value);

  // The game flow (game_flow.cpp): champion select, the game, its end.
  void Phase(const std::string& name);
  void Hover(const std::string& name);
  // Locks in `name`, or the champion hovered when it is "".
  void Lock(const std::string& name);
  void Trade(const std::string& name);
  void Aram(const std::string& name);
  // `how` is "reroll" or "bench".
  void BenchSwap(const std::string& how, const std::string& name);
  // "bench: Ashe (22), Lux (99)"
  std::string BenchText() const;
  void Spectate();
  void Dodge();
  // Moves the game flow to `phase` and pushes it, the same phase again too.
  // Champion select ends first when the phase leaves it; a game that ends
  // gives the client the game's settings back after.
  void MoveTo(const std::string& phase);
  // Enters champion select as `state`: the phase, then the session.
  void EnterChampSelect(const fake::ChampSelectState& state);
  // The draft the player picks in now, entered when there is none; nullptr,
  // said why, when the player has no pick to make in it.
  fake::ChampSelectState* Picking();
  // The game is played with the champion settled in champion select.
  void Settle(int champion_id);
  void EndGame();
  void Show();
  void Patches();
  void Dump(const std::string& file);
  void WaitForPatch(int seconds);

  // Commands and the staged start's steps take turns.
  std::mutex mu_;
  std::condition_variable stop_staging_;
  bool staging_stopped_ = false;  // guarded by mu_
  std::thread stager_;

  std::ostream& out_;
  fake::DataDragon data_dragon_;
  models::ChampionMap champions_;
  std::unique_ptr<fake::ClientApi> api_;
  std::unique_ptr<fake::ClientProcess> process_;
  const std::vector<std::string> client_program_;
  // What survives a restart of the client, as the real client's state does.
  std::string settings_;
  std::string phase_ = "None";
  int champion_id_ = 0;  // the player's, in the game session
  std::optional<fake::ChampSelectState> champ_select_;  // nullopt outside it
  // What the game runs with, taken when it started, and whether the player
  // changed it in the game: the client takes it back at the game's end.
  std::string game_settings_;
  bool game_changed_ = false;
  std::vector<std::string> patches_;  // of earlier client runs
  bool logged_in_ = true;
  fake::EventSocket events_ = fake::EventSocket::kServe;
};

}  // namespace sim
