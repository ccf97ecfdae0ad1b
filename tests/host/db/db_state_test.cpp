/*
 * Checks DbState through the Library helper, which runs the program's db_ and settings commands
 * against one database file. The first command opens the connection lazily, creating folders,
 * tables and the ten default materials. The tests cover the seed image and reference materials
 * rewritten on each new opening. They also cover opening errors repeated on every command,
 * unwritable or vanished folders, and switch_path keeping the library in use when it fails. The
 * last two tests check that an exception thrown while a connection guard is held poisons the lock,
 * while one thrown after the guard is gone does not.
 */
#include "db/db_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "db/seed.h"
#include "settings/data_test_support.h"
#include "sqlite_test_util.h"
#include "test_support.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(DbState, FirstCommandCreatesFolderFileTablesAndDefaults) {
  TempHome home;
  fs::path file = home.home() / "new/folder/corvadel.db";
  Library lib(file);
  // Constructing the state opens nothing.
  EXPECT_FALSE(lib.db().is_connected().value());
  json materials = lib.ok("db_get_materials");
  EXPECT_TRUE(lib.db().is_connected().value());
  ASSERT_TRUE(fs::exists(file));
  RawDb raw(file);
  // Checked through a separate raw connection, not the state's own.
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('parts', 'materials') "
                     "ORDER BY name"),
            (std::vector<std::string>{"materials", "parts"}));
  EXPECT_EQ(raw.rows("SELECT id || ' ' || name FROM materials ORDER BY id"),
            (std::vector<std::string>{"1 Copper", "2 Aluminum 6061", "3 FR-4", "4 Solder (SAC305)", "5 Silicon",
                                      "6 Ceramic (Alumina)", "7 TIM-3", "8 TIM-6", "9 Via-3810",
                                      "10 Typical Plastic Package"}));
  // No pragma is set: a new file keeps the rollback journal.
  EXPECT_EQ(raw.one("PRAGMA journal_mode"), "delete");
  EXPECT_EQ(materials.size(), 10u);
}

TEST(DbState, TheSeedImageKeepsItsPartsAndGainsTheMaterials) {
  Library lib;
  ASSERT_TRUE(db::seed_default_db_if_missing(lib.home().settings_dir()).ok());
  // The seed image's 58 parts survive the opening work, and the materials are added beside them.
  EXPECT_EQ(lib.ok("db_get_parts").size(), 58u);
  EXPECT_EQ(lib.ok("db_get_materials").size(), 10u);
}

TEST(DbState, TheOpeningWorkRunsOncePerConnection) {
  Library lib;
  json via = lib.ok("db_get_materials", {{"q", "Via-3810"}}).at(0);
  // 50 is any value other than the reference value 38 that the reopen restores.
  via["thermalConductivityHorizontal"] = 50;
  lib.ok("db_upsert_material", {{"material", via}});
  // Same connection: the edit stands.
  EXPECT_EQ(lib.ok("db_get_materials", {{"q", "Via-3810"}}).at(0)["thermalConductivityHorizontal"], 50.0);
  // A new opening (here a switch to the same file) rewrites the reference material.
  ASSERT_TRUE(lib.db().switch_path(lib.db_file()).ok());
  EXPECT_EQ(lib.ok("db_get_materials", {{"q", "Via-3810"}}).at(0)["thermalConductivityHorizontal"], 38.0);
}

TEST(DbState, FilesThatCannotBeOpenedAnswerTheirErrorEveryTime) {
  TempHome home;
  fs::path not_db = home.home() / "text/corvadel.db";
  write_text(not_db, std::string(4096, 'x'));
  // A regular file where a folder is needed makes any path through it fail with the OS's
  // not-a-directory text, at any depth.
  fs::path blocker = home.home() / "blocker";
  write_text(blocker, "a file where a folder should be");
  fs::path folder = home.home() / "folder/corvadel.db";
  fs::create_directories(folder);
  struct Case {
    fs::path file;
    std::string error;
  } cases[] = {
      {not_db, "file is not a database"},
      {blocker / "corvadel.db", "Not a directory (os error 20)"},
      {blocker / "sub/corvadel.db", "Not a directory (os error 20)"},
      {folder, "unable to open database file"},
  };
  // Each command answers the same error and the state stays unconnected, so a failed opening is
  // never kept as connected.
  for (const auto& c : cases) {
    Library lib(c.file);
    for (const char* command : {"db_get_parts", "db_get_materials", "db_get_parts"})
      EXPECT_EQ(lib.error(command), c.error) << c.file;
    EXPECT_FALSE(lib.db().is_connected().value());
    // An empty batch needs no database at all.
    EXPECT_EQ(lib.ok("db_batch_get_parts", {{"partNumbers", json::array()}}), json::array());
  }
  // The file that is not a database is left byte for byte as it was.
  EXPECT_EQ(read_text(not_db), std::string(4096, 'x'));
}

TEST(DbState, AnUnwritableFolder) {
  TempHome home;
  // Opened to others so the unprivileged child can reach the folder; 0555 lets it enter and read
  // but not create files.
  open_for_others(home.home());
  fs::path locked = home.home() / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms(0555));
  std::string error = run_unprivileged([&] {
    DbState state(locked / "corvadel.db");
    auto connected = state.ensure_connected();
    return connected.ok() ? std::string("connected") : connected.error();
  });
  EXPECT_EQ(error, "unable to open database file");
  error = run_unprivileged([&] {
    // A missing subfolder under the read-only folder fails while the folder is being created, so
    // the error is the OS text rather than SQLite's.
    DbState state(locked / "sub/corvadel.db");
    auto connected = state.ensure_connected();
    return connected.ok() ? std::string("connected") : connected.error();
  });
  EXPECT_EQ(error, "Permission denied (os error 13)");
}

// The library's folder removed while the program runs: a write says the folder is gone.
TEST(DbState, AWriteAfterTheFolderIsGoneSaysSo) {
  TempHome home;
  fs::path folder = home.home() / "library";
  Library lib(folder / "corvadel.db");
  const json part = {{"partNumber", "P1"}, {"packageType", nullptr}};
  ASSERT_EQ(lib.ok("db_get_materials").size(), 10u);
  // Removed after the connection is open; the read before it made that connection.
  fs::remove_all(folder);
  EXPECT_EQ(
      lib.error("db_upsert_part", {{"part", part}}),
      "The library folder " + folder.string() +
          " is gone: the library cannot be written until the folder is back or another is chosen in the settings");
}

TEST(DbState, SwitchPath) {
  Library lib;
  ASSERT_TRUE(db::seed_default_db_if_missing(lib.home().settings_dir()).ok());
  EXPECT_EQ(lib.ok("db_get_parts").size(), 58u);

  // A new folder gets a new, empty library at once (the sample parts are
  // written only at start-up).
  fs::path fresh = lib.home().home() / "fresh/corvadel.db";
  ASSERT_TRUE(lib.db().switch_path(fresh).ok());
  EXPECT_TRUE(lib.db().is_connected().value());
  EXPECT_EQ(lib.ok("db_get_parts").size(), 0u);
  EXPECT_EQ(lib.ok("db_get_materials").size(), 10u);

  fs::path not_db = lib.home().home() / "not-db/corvadel.db";
  write_text(not_db, "plain text, not a database, and long enough to have a header of its own");
  auto switched = lib.db().switch_path(not_db);
  ASSERT_FALSE(switched.ok());
  EXPECT_EQ(switched.error(), "file is not a database");
  // The library in use stays in use.
  EXPECT_EQ(lib.db().path().value(), fresh);
  EXPECT_TRUE(lib.db().is_connected().value());
  EXPECT_EQ(lib.ok("db_get_materials").size(), 10u);

  // A commit that fails after the opening leaves it as well.
  auto refused = lib.db().switch_path(lib.db_file(), [] { return Result<void>(make_error("no room")); });
  // The commit callback runs after the new file opens; its error is returned and the old library
  // stays in use.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "no room");
  EXPECT_EQ(lib.db().path().value(), fresh);
  EXPECT_EQ(lib.ok("db_get_parts").size(), 0u);

  ASSERT_TRUE(lib.db().switch_path(lib.db_file()).ok());
  EXPECT_EQ(lib.ok("db_get_parts").size(), 58u);
}

TEST(DbState, AnOperationThatFailsInsideTheLockPoisonsIt) {
  Library lib;
  lib.ok("db_get_parts");
  try {
    auto guard = lib.db().get_conn();
    ASSERT_TRUE(guard.ok());
    // Thrown while the guard is alive, so the guard is destroyed during unwinding.
    throw std::runtime_error("fault while holding the connection");
  } catch (const std::runtime_error&) {
  }
  const std::string poisoned = "poisoned lock: another task failed inside";
  EXPECT_EQ(lib.error("db_get_parts"), poisoned);
  EXPECT_EQ(lib.error("db_get_materials", {{"q", "x"}}), poisoned);
  EXPECT_EQ(lib.db().ensure_connected().error(), poisoned);
  EXPECT_EQ(lib.db().get_conn().error(), poisoned);
  // The settings command reports the failed switch and keeps its folder.
  EXPECT_EQ(lib.error("settings_set_db_path", {{"path", (lib.home().home() / "other").string()}}), poisoned);
  // databasePath stays the settings folder after the refused switch.
  EXPECT_EQ(lib.ok("settings_get")["databasePath"], lib.home().settings_dir().string());
  // The path lock is a lock of its own and still works.
  EXPECT_EQ(lib.db().path().value(), lib.db_file());
}

TEST(DbState, AGuardLeftNormallyDoesNotPoison) {
  Library lib;
  lib.ok("db_get_parts");
  try {
    {
      auto guard = lib.db().get_conn();
      ASSERT_TRUE(guard.ok());
    }
    // Thrown after the guard's scope closed, so the lock was released normally.
    throw std::runtime_error("fault after the guard was dropped");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(lib.ok("db_get_parts"), json::array());
}

}  // namespace
}  // namespace corvadel::testing
