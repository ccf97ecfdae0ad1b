#pragma once

#include <filesystem>
#include <mutex>

namespace corvadel {

// The host's one piece of state shared between commands: the library
// database path and its connection, opened on first use.
class DbState {
 public:
  explicit DbState(std::filesystem::path db_file) : path_(std::move(db_file)) {}

 private:
  std::mutex path_mutex_;
  std::filesystem::path path_;
};

}  // namespace corvadel
