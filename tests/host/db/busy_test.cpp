#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "settings/data_test_support.h"
#include "test_support.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Another process (as a second copy of the program would be) holding an
// exclusive lock on the database file until the object goes away.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& file) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      sqlite3* db = nullptr;
      char ok = 'n';
      if (sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
          sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK)
        ok = 'y';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      char c;
      (void)::read(release[0], &c, 1);  // returns when the parent closes its end
      sqlite3_close(db);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 'n';
    if (::read(ready[0], &ok, 1) != 1 || ok != 'y') throw std::runtime_error("could not take the lock");
    ::close(ready[0]);
  }
  ~LockHolder() {
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(DbBusy, ALockedDatabaseAnswersSqlitesTextAfterTheBusyTimeout) {
  Library lib;
  lib.ok("db_upsert_part", {{"part", {{"partNumber", "KEPT001"}, {"power", 1.5}}}});
  {
    LockHolder other(lib.db_file());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.error("db_upsert_part", {{"part", {{"partNumber", "NEW0001"}}}}), "database is locked");
    // It waited for the other process rather than failing at once.
    EXPECT_GE(seconds_since(start), 4.5);
  }
  // Once the other process lets go, the same command goes through, and nothing was lost.
  lib.ok("db_upsert_part", {{"part", {{"partNumber", "NEW0001"}}}});
  EXPECT_EQ(lib.ok("db_get_parts").size(), 2u);
}

TEST(DbBusy, OpeningWhileLockedLeavesTheStateUnopenedAndRetries) {
  Library lib;
  lib.ok("db_get_parts");  // creates the file
  Library second(lib.db_file());
  {
    LockHolder other(lib.db_file());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(second.error("db_get_materials"), "database is locked");
    EXPECT_GE(seconds_since(start), 4.5);
    EXPECT_FALSE(second.db().is_connected().value());
  }
  EXPECT_EQ(second.ok("db_get_materials").size(), 10u);
}

}  // namespace
}  // namespace corvadel::testing
