// A stand-in for everything varo talks to, for trying varo without the game:
// the client API (HTTPS with a self-issued certificate) and the client's
// process on 127.0.0.1, and the static-data service, all driven by commands.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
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
  void Phase(const std::string& name);
  void Events(const std::string& behaviour);
  void Champion(const std::string& name);
  void Set(const std::string& section, const std::string& setting,
           const std::string& value);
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
  int champion_id_ = 0;
  std::vector<std::string> patches_;  // of earlier client runs
  bool logged_in_ = true;
  fake::EventSocket events_ = fake::EventSocket::kServe;
};

}  // namespace sim
