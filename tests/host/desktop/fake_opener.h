#pragma once

// A fake `xdg-open` first on PATH that records what it was given.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace corvadel::testing {

class FakeOpener {
 public:
  // What one run of the fake saw.
  struct Run {
    std::vector<std::string> args;  // without the program name
    std::string stdin_target;       // what its standard input was, as /proc names it
    std::string stdout_target;
    long parent = 0;  // its parent process
  };

  FakeOpener();
  ~FakeOpener();
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  // Waits for the fake's next run (it is started without waiting) and returns
  // it, or nullopt when none came within `timeout`.
  std::optional<Run> next_run(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // True when no run has been recorded since the last next_run().
  bool idle() const;
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<std::string> old_path_;
};

// Zombie processes whose parent is this test process.
int zombie_children();

}  // namespace corvadel::testing
