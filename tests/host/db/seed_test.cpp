#include "db/seed.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "db/db_state.h"
#include "db/schema.h"
#include "settings/data_test_support.h"
#include "settings/settings.h"
#include "sqlite_test_util.h"
#include "test_support.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::vector<std::string> table_shape(RawDb& raw, const std::string& table) {
  // Each index adds only its unique flag, because substr from the last blank drops the index name,
  // which may differ between the two databases.
  auto shape = raw.rows("SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')");
  for (const auto& index : raw.rows("SELECT name || ' ' || \"unique\" FROM pragma_index_list('" + table + "')"))
    shape.push_back("index " + index.substr(index.rfind(' ')));
  return shape;
}

TEST(Seed, TheImageHoldsTheSampleLibrary) {
  TempDir dir;
  ASSERT_TRUE(db::seed_default_db_if_missing(dir.path()).ok());
  RawDb raw(dir.path() / "corvadel.db");

  // Its parts table is the program's own, column for column.
  TempDir fresh;
  {
    // The state lives in its own block, so it is gone before the file is read.
    DbState state(fresh.path() / "corvadel.db");
    ASSERT_TRUE(state.ensure_connected().ok());
  }
  RawDb program(fresh.path() / "corvadel.db");
  EXPECT_EQ(table_shape(raw, "parts"), table_shape(program, "parts"));
  // Made by the very statement the program runs.
  const std::string create = "SELECT sql FROM sqlite_master WHERE name = 'parts'";
  // The stored CREATE text must match word for word, not merely in shape.
  EXPECT_EQ(raw.one(create), program.one(create));

  // Ids 1 to 58 and a sequence at 58 mean the next part gets id 59.
  EXPECT_EQ(raw.one("SELECT count(*) || ' ' || min(id) || ' ' || max(id) FROM parts"), "58 1 58");
  EXPECT_EQ(raw.one("SELECT seq FROM sqlite_sequence WHERE name = 'parts'"), "58");
  EXPECT_EQ(raw.one("SELECT count(*) FROM sqlite_master WHERE name = 'materials'"), "0");
  EXPECT_EQ(raw.one("PRAGMA journal_mode"), "delete");
  EXPECT_EQ(raw.one("PRAGMA user_version"), "0");
  EXPECT_EQ(raw.one("PRAGMA encoding"), "UTF-8");
  EXPECT_EQ(raw.one("PRAGMA page_size"), "4096");

  std::set<std::string> numbers;
  for (const auto& n : raw.rows("SELECT part_number FROM parts")) {
    EXPECT_EQ(n.size(), 7u) << n;
    numbers.insert(n);
  }
  EXPECT_EQ(numbers.size(), 58u);
  EXPECT_EQ(raw.one("SELECT count(*) FROM parts WHERE description IS NOT NULL"), "58");
  EXPECT_EQ(raw.one("SELECT count(*) FROM parts WHERE power BETWEEN 0 AND 65"), "54");
  // IS treats two NULLs as equal, so every row has package_type equal to footprint, NULLs
  // included.
  EXPECT_EQ(raw.one("SELECT count(*) FROM parts WHERE package_type IS footprint"), "58");

  // The image's times are ISO text with milliseconds and +00:00, not SQLite's own datetime('now')
  // form.
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+00:00)");
  for (const auto& t : raw.rows("SELECT created_at FROM parts UNION ALL SELECT updated_at FROM parts"))
    EXPECT_TRUE(std::regex_match(t, iso)) << t;

  // The one attached model is a real archive among the page assets.
  auto models = raw.rows("SELECT thermal_model_path FROM parts WHERE thermal_model_path IS NOT NULL");
  ASSERT_EQ(models.size(), 1u);
  const std::string prefix = "/uploads/thermal-models/";
  // rfind with a start of 0 tests only whether the path begins with prefix.
  ASSERT_EQ(models[0].rfind(prefix, 0), 0u);
  ASSERT_EQ(models[0].substr(models[0].size() - 4), ".zip");
  // The leading '/' is dropped so the path joins under web/static.
  std::string archive = read_text(fs::path(CORVADEL_SOURCE_DIR) / "web/static" / models[0].substr(1));
  // The first four bytes are the ZIP local file header signature.
  EXPECT_EQ(archive.substr(0, 4), std::string("PK\x03\x04", 4));
}

TEST(Seed, WritesOnlyWhereNothingExists) {
  TempHome home;
  fs::path dir = home.home() / "a/b";
  // The missing parent folders a and b are created too.
  ASSERT_TRUE(db::seed_default_db_if_missing(dir).ok());
  EXPECT_TRUE(fs::is_regular_file(dir / "corvadel.db"));
  // Nothing but the database is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // An existing file of any size, or a folder of that name, is left alone.
  TempDir empty_dir;
  write_text(empty_dir.path() / "corvadel.db", "");
  ASSERT_TRUE(db::seed_default_db_if_missing(empty_dir.path()).ok());
  // A zero-byte file stays at zero bytes. Opening it later through Library gives no parts and the
  // ten materials.
  EXPECT_EQ(fs::file_size(empty_dir.path() / "corvadel.db"), 0u);
  Library lib(empty_dir.path() / "corvadel.db");
  EXPECT_EQ(lib.ok("db_get_parts").size(), 0u);
  EXPECT_EQ(lib.ok("db_get_materials").size(), 10u);

  TempDir folder_dir;
  fs::create_directories(folder_dir.path() / "corvadel.db");
  ASSERT_TRUE(db::seed_default_db_if_missing(folder_dir.path()).ok());
  EXPECT_TRUE(fs::is_directory(folder_dir.path() / "corvadel.db"));
  // A folder named corvadel.db is left in place, and opening it fails with SQLite's text.
  EXPECT_EQ(Library(folder_dir.path() / "corvadel.db").error("db_get_parts"), "unable to open database file");
}

TEST(Seed, TheConfiguredFolderIsReadAfresh) {
  TempHome home;
  ASSERT_TRUE(db::seed_default_db_if_missing().ok());
  EXPECT_TRUE(fs::exists(home.settings_dir() / "corvadel.db"));

  settings::AppSettings s;
  // Only the folder of database_path is used; the seeded file is still named corvadel.db, not
  // lib.db.
  s.database_path = (home.home() / "chosen/lib.db").string();
  ASSERT_TRUE(settings::write_settings(s).ok());
  ASSERT_TRUE(db::seed_default_db_if_missing().ok());
  EXPECT_TRUE(fs::exists(home.home() / "chosen/corvadel.db"));
}

TEST(Seed, FailuresAnswerTheSystemText) {
  TempDir dir;
  write_text(dir.path() / "file", "x");
  // The message is the system's text followed by its error number.
  EXPECT_EQ(db::seed_default_db_if_missing(dir.path() / "file").error(), "Not a directory (os error 20)");

  open_for_others(dir.path());
  fs::create_directories(dir.path() / "locked");
  fs::permissions(dir.path() / "locked", fs::perms(0555));
  // Running as an unprivileged user makes the 0555 mode take effect even when the tests run as
  // root. The folder stays empty.
  std::string error = run_unprivileged([&] {
    auto seeded = db::seed_default_db_if_missing(dir.path() / "locked");
    return seeded.ok() ? std::string("seeded") : seeded.error();
  });
  EXPECT_EQ(error, "Permission denied (os error 13)");
  EXPECT_TRUE(fs::is_empty(dir.path() / "locked"));
}

}  // namespace
}  // namespace corvadel::testing
