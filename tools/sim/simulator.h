// A stand-in for everything varo talks to, for trying varo without the game:
// the client API (HTTPS with a self-issued certificate) and the client's
// process on 127.0.0.1, and the static-data service, all driven by commands.
#pragma once

#include <memory>
#include <ostream>
#include <string>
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
  void Help();
  void StartClient();
  void StopClient();
  void ServeSession();
  void Phase(const std::string& name);
  void Champion(const std::string& name);
  void Set(const std::string& section, const std::string& setting,
           const std::string& value);
  void Show();
  void Patches();
  void Dump(const std::string& file);
  void WaitForPatch(int seconds);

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
};

}  // namespace sim
