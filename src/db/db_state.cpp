/*
 * Implements DbState. Each operation takes the connection lock and, when it also needs the path,
 * the path lock inside it, and answers kPoisonedLockError once either lock is poisoned.
 * ensure_connected opens the database lazily from the stored path. get_conn then lends the
 * connection inside a ConnGuard that keeps the connection lock held until the guard is destroyed.
 * switch_path opens the new file first and swaps it in only after the optional commit callback
 * succeeds.
 */
#include "db/db_state.h"

#include <sqlite3.h>

#include <exception>
#include <utility>

#include "core/file_io.h"
#include "db/schema.h"
#include "db/sqlite_util.h"

namespace corvadel {

namespace {

// Holds one lock and poisons it when the scope is left by an exception.
class PoisonScope {
 public:
  PoisonScope(std::mutex& mutex, bool& poisoned)
      : lock_(mutex), poisoned_(poisoned), exceptions_at_start_(std::uncaught_exceptions()) {}
  ~PoisonScope() {
    // Comparing with the count taken at construction poisons only when an exception began inside
    // this scope, not when the scope was entered during an unwinding already under way.
    if (std::uncaught_exceptions() > exceptions_at_start_) poisoned_ = true;
  }
  PoisonScope(const PoisonScope&) = delete;
  PoisonScope& operator=(const PoisonScope&) = delete;

  bool poisoned() const { return poisoned_; }

 private:
  std::unique_lock<std::mutex> lock_;
  bool& poisoned_;
  int exceptions_at_start_;
};

Result<sqlite3*> open_initialised(const std::filesystem::path& file) {
  if (file.has_parent_path()) {
    if (auto made = create_dir_all(file.parent_path()); !made) return make_error(made.error());
  }
  sqlite3* conn = nullptr;
  // SQLite's own mutex is off: the connection lock serialises every use.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  // A failed open can still hand back a handle, so the error text is read from it before it is
  // closed.
  int rc = sqlite3_open_v2(file.c_str(), &conn, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db::db_error_text(conn);
    sqlite3_close_v2(conn);
    return make_error(std::move(text));
  }
  sqlite3_extended_result_codes(conn, 1);
  // A database locked by another connection is waited on for up to five seconds before a statement
  // reports busy.
  sqlite3_busy_timeout(conn, 5000);
  if (auto ready = db::initialize_connection(conn); !ready) {
    sqlite3_close_v2(conn);
    return make_error(ready.error());
  }
  return conn;
}

}  // namespace

DbState::ConnGuard::ConnGuard(std::unique_lock<std::mutex> lock, bool* poisoned, sqlite3* conn)
    : lock_(std::move(lock)), poisoned_(poisoned), exceptions_at_start_(std::uncaught_exceptions()), conn_(conn) {}

// Nulling the moved-from poisoned_ pointer stops the emptied guard's destructor from poisoning the
// lock it no longer holds.
DbState::ConnGuard::ConnGuard(ConnGuard&& other) noexcept
    : lock_(std::move(other.lock_)),
      poisoned_(std::exchange(other.poisoned_, nullptr)),
      exceptions_at_start_(other.exceptions_at_start_),
      conn_(other.conn_) {}

DbState::ConnGuard::~ConnGuard() {
  if (poisoned_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_) *poisoned_ = true;
}

DbState::DbState(std::filesystem::path db_file) : path_(std::move(db_file)) {}

DbState::~DbState() { sqlite3_close_v2(conn_); }

Result<void> DbState::ensure_connected() {
  PoisonScope conn_scope(conn_mutex_, conn_poisoned_);
  if (conn_scope.poisoned()) return make_error(kPoisonedLockError);
  // An existing connection is kept as it is; the path lock is needed only to open a new one.
  if (conn_ != nullptr) return {};

  PoisonScope path_scope(path_mutex_, path_poisoned_);
  if (path_scope.poisoned()) return make_error(kPoisonedLockError);
  auto opened = open_initialised(path_);
  if (!opened) return make_error(opened.error());
  conn_ = *opened;
  return {};
}

Result<DbState::ConnGuard> DbState::get_conn() {
  std::unique_lock<std::mutex> lock(conn_mutex_);
  if (conn_poisoned_) return make_error(kPoisonedLockError);
  if (conn_ == nullptr) return make_error("Database is not connected");
  return ConnGuard(std::move(lock), &conn_poisoned_, conn_);
}

Result<void> DbState::switch_path(std::filesystem::path db_file, const std::function<Result<void>()>& commit) {
  PoisonScope conn_scope(conn_mutex_, conn_poisoned_);
  if (conn_scope.poisoned()) return make_error(kPoisonedLockError);
  PoisonScope path_scope(path_mutex_, path_poisoned_);
  if (path_scope.poisoned()) return make_error(kPoisonedLockError);
  auto opened = open_initialised(db_file);
  if (!opened) return make_error(opened.error());
  if (commit) {
    if (auto committed = commit(); !committed) {
      sqlite3_close_v2(*opened);
      return make_error(committed.error());
    }
  }
  // The old connection is closed only after the new one opened and the commit succeeded;
  // sqlite3_close_v2 accepts the null held before any connection existed.
  sqlite3_close_v2(std::exchange(conn_, *opened));
  path_ = std::move(db_file);
  return {};
}

Result<std::filesystem::path> DbState::path() {
  PoisonScope path_scope(path_mutex_, path_poisoned_);
  if (path_scope.poisoned()) return make_error(kPoisonedLockError);
  return path_;
}

Result<bool> DbState::is_connected() {
  PoisonScope conn_scope(conn_mutex_, conn_poisoned_);
  if (conn_scope.poisoned()) return make_error(kPoisonedLockError);
  return conn_ != nullptr;
}

}  // namespace corvadel
