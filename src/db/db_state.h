#pragma once

#include <filesystem>
#include <functional>
#include <mutex>

#include "core/result.h"

struct sqlite3;

namespace corvadel {

// The host's one piece of state shared between commands: the library
// database path and its connection, opened on first use.
//
// Each field has its own lock. When both are needed the connection lock is
// taken first and the path lock inside it, never the other way round. A lock
// that an operation left by an exception is poisoned for the rest of the run:
// the data behind it may be half-changed, so every later use is refused.
class DbState {
 public:
  // Lends the open connection while holding the connection lock.
  class ConnGuard {
   public:
    ConnGuard(ConnGuard&& other) noexcept;
    ConnGuard& operator=(ConnGuard&&) = delete;
    ConnGuard(const ConnGuard&) = delete;
    ConnGuard& operator=(const ConnGuard&) = delete;
    ~ConnGuard();

    sqlite3* get() const { return conn_; }

   private:
    friend class DbState;
    ConnGuard(std::unique_lock<std::mutex> lock, bool* poisoned, sqlite3* conn);

    std::unique_lock<std::mutex> lock_;
    bool* poisoned_;
    int exceptions_at_start_;
    sqlite3* conn_;
  };

  explicit DbState(std::filesystem::path db_file);
  ~DbState();
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;

  // Opens the database when no connection is held: creates the folder and
  // the file as needed, then runs the schema, migrations and default
  // materials. A connection is stored only when all of that succeeded.
  Result<void> ensure_connected();
  Result<ConnGuard> get_conn();
  // Opens the database file beside the current connection. Only when it opens,
  // and `commit` (the settings write) succeeds after it, does it take the place
  // of the current path and connection; else both stay as they were.
  Result<void> switch_path(std::filesystem::path db_file, const std::function<Result<void>()>& commit = nullptr);

  Result<std::filesystem::path> path();
  // Whether a connection is held.
  Result<bool> is_connected();

 private:
  std::mutex conn_mutex_;
  bool conn_poisoned_ = false;
  sqlite3* conn_ = nullptr;

  std::mutex path_mutex_;
  bool path_poisoned_ = false;
  std::filesystem::path path_;
};

inline constexpr const char* kPoisonedLockError = "poisoned lock: another task failed inside";

}  // namespace corvadel
