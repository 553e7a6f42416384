// One job at a time on a thread of its own. The console runs its requests
// to the client there, so that it takes the next line while one is under
// way, however long the client takes to answer.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ui {

class Worker {
 public:
  // `print` shows what a job says, once a next job can be started: whoever
  // reads it may answer at once.
  explicit Worker(std::function<void(const std::string&)> print);
  // Waits for the job under way.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts `job`, named `what`, unless a job is under way: then that one's
  // name. The job returns what it has to say.
  std::optional<std::string> Start(std::string what, std::function<std::string()> job);

  // Waits until no job is under way and what the last said is shown.
  void WaitIdle();

 private:
  void Loop();

  const std::function<void(const std::string&)> print_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::function<std::string()> job_;  // guarded by mu_: to start
  std::string what_;                  // guarded by mu_: of the job under way
  bool busy_ = false;                 // guarded by mu_: a job is under way
  // Guarded by mu_: jobs started, and jobs whose words were shown.
  unsigned long started_ = 0;
  unsigned long shown_ = 0;
  bool stop_ = false;                 // guarded by mu_
  std::thread thread_;         // last: starts after the rest
};

}  // namespace ui
