/*
 * Tests what opening a database file does to its schema. An empty file gets both tables and ten
 * materials; older tables gain missing columns, but only those not present under any letter case;
 * a legacy TIM (Silicone) material is renamed or removed. Each test builds a file with RawDb and
 * opens it through open_once, or through Library and switch_path, then reads the result back with
 * RawDb. Reference materials are put back at every opening while other materials keep the user's
 * edits, and part rows stay as they were.
 */
#include <gtest/gtest.h>

#include "db/db_state.h"
#include "settings/data_test_support.h"
#include "sqlite_test_util.h"
#include "test_support.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Opens `file` the way the first library command does.
void open_once(const fs::path& file) {
  // The state is local, so each call opens the file anew as a first command would.
  DbState state(file);
  auto connected = state.ensure_connected();
  ASSERT_TRUE(connected.ok()) << connected.error();
}

// The expected TIM-3 row in the form RawDb::one returns it: columns joined by '|', with REAL
// values written with a decimal point.
const char* const kTim3Values = "3.0|3.0|3.0|2500.0|1000.0|0.95|Thermal interface material reference (3 W/mK)";

std::string values_of(RawDb& raw, const std::string& name) {
  return raw.one(
      "SELECT thermal_conductivity, thermal_conductivity_horizontal, thermal_conductivity_vertical, density, "
      "specific_heat, emissivity, notes FROM materials WHERE name = '" +
      name + "'");
}

class Schema : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "corvadel.db"; }
  TempDir dir_;
};

// A zero-byte file is treated as a new database.
TEST_F(Schema, AnEmptyFileGetsBothTablesAndTheTenDefaults) {
  write_text(file(), "");
  open_once(file());
  RawDb raw(file());
  // Each column is rendered as name, type, notnull flag, default (or '-' when there is none) and
  // pk flag.
  EXPECT_EQ(raw.rows("SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || ifnull(dflt_value, '-') || ' ' || pk "
                     "FROM pragma_table_info('parts')"),
            (std::vector<std::string>{"id INTEGER 0 - 1", "part_number TEXT 1 - 0", "vendor_code TEXT 0 - 0",
                                      "description TEXT 0 - 0", "power REAL 0 - 0", "rja REAL 0 - 0", "rjb REAL 0 - 0",
                                      "rjc REAL 0 - 0", "tj_limit REAL 0 - 0", "tc_limit REAL 0 - 0",
                                      "package_type TEXT 0 - 0", "footprint TEXT 0 - 0", "height REAL 0 - 0",
                                      "thermal_model_path TEXT 0 - 0", "material_name TEXT 0 - 0",
                                      "created_at TEXT 1 datetime('now') 0", "updated_at TEXT 1 datetime('now') 0"}));
  EXPECT_EQ(raw.rows("SELECT name || ' ' || type || ' ' || \"notnull\" FROM pragma_table_info('materials')"),
            (std::vector<std::string>{"id INTEGER 0", "name TEXT 1", "thermal_conductivity REAL 1",
                                      "thermal_conductivity_horizontal REAL 0", "thermal_conductivity_vertical REAL 0",
                                      "density REAL 1", "specific_heat REAL 1", "emissivity REAL 1", "notes TEXT 0",
                                      "created_at TEXT 1", "updated_at TEXT 1"}));
  EXPECT_EQ(raw.rows("SELECT id FROM materials ORDER BY id").size(), 10u);
  // Ten rows with a maximum id of 10 means the ids run from 1 to 10 without gaps.
  EXPECT_EQ(raw.one("SELECT max(id) FROM materials"), "10");
  EXPECT_EQ(values_of(raw, "Via-3810"),
            "10.0|38.0|10.0|8900.0|385.0|0.35|Thermal via reference, anisotropic conductivity: horizontal 38 W/mK, "
            "vertical 10 W/mK");
  // Host-written times are SQLite's own UTC text.
  EXPECT_EQ(raw.one("SELECT count(*) FROM materials WHERE updated_at GLOB "
                    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'"),
            "10");
}

TEST_F(Schema, OlderTablesGainTheirMissingColumns) {
  {
    RawDb raw(file());
    raw.exec(
        "CREATE TABLE parts (id INTEGER PRIMARY KEY AUTOINCREMENT, part_number TEXT NOT NULL UNIQUE, "
        "vendor_code TEXT, description TEXT, power REAL, RJB REAL, rjc REAL, tj_limit REAL, tc_limit REAL, "
        "package_type TEXT, footprint TEXT, height REAL, thermal_model_path TEXT, "
        "created_at TEXT NOT NULL DEFAULT (datetime('now')), updated_at TEXT NOT NULL DEFAULT (datetime('now')));"
        "INSERT INTO parts (part_number, power) VALUES ('OLD0001', 2.5);"
        "CREATE TABLE materials (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, "
        "thermal_conductivity REAL NOT NULL, density REAL NOT NULL, specific_heat REAL NOT NULL, "
        "emissivity REAL NOT NULL, notes TEXT, created_at TEXT NOT NULL DEFAULT (datetime('now')), "
        "updated_at TEXT NOT NULL DEFAULT (datetime('now')));"
        "INSERT INTO materials (name, thermal_conductivity, density, specific_heat, emissivity) "
        "VALUES ('Mine', 1, 2, 3, 0.5);");
  }
  open_once(file());
  RawDb raw(file());
  // The existing row keeps its values, and the added columns read NULL.
  EXPECT_EQ(raw.one("SELECT part_number || ' ' || power || ' ' || ifnull(rja, 'NULL') || ' ' || "
                    "ifnull(material_name, 'NULL') FROM parts"),
            "OLD0001 2.5 NULL NULL");
  EXPECT_EQ(raw.one("SELECT ifnull(thermal_conductivity_horizontal, 'NULL') || ' ' || "
                    "ifnull(thermal_conductivity_vertical, 'NULL') FROM materials WHERE name = 'Mine'"),
            "NULL NULL");
  // RJB in capitals was already there; rja and material_name come last.
  auto columns = raw.rows("SELECT name FROM pragma_table_info('parts')");
  // The old table had 15 columns, and opening added only rja and material_name.
  EXPECT_EQ(columns.size(), 17u);
  EXPECT_EQ(columns[columns.size() - 2], "rja");
  EXPECT_EQ(columns.back(), "material_name");
  // Not empty, so only the four reference materials were added.
  EXPECT_EQ(raw.rows("SELECT name FROM materials ORDER BY id"),
            (std::vector<std::string>{"Mine", "TIM-3", "TIM-6", "Via-3810", "Typical Plastic Package"}));

  // A second opening adds nothing more.
  open_once(file());
  // Opening again leaves the column count at 17.
  EXPECT_EQ(raw.rows("SELECT name FROM pragma_table_info('parts')").size(), 17u);
}

// RJA and Material_Name match rja and material_name regardless of letter case, so nothing is
// added. Other absent columns such as vendor_code are not added either.
TEST_F(Schema, AColumnPresentInAnotherLetterCaseIsNotAddedAgain) {
  {
    RawDb raw(file());
    raw.exec(
        "CREATE TABLE parts (id INTEGER PRIMARY KEY AUTOINCREMENT, part_number TEXT NOT NULL UNIQUE, "
        "RJA REAL, Material_Name TEXT, created_at TEXT, updated_at TEXT)");
  }
  open_once(file());
  RawDb raw(file());
  EXPECT_EQ(raw.rows("SELECT name FROM pragma_table_info('parts')"),
            (std::vector<std::string>{"id", "part_number", "RJA", "Material_Name", "created_at", "updated_at"}));
}

// Case one: a lone TIM (Silicone) at id 5 is renamed to TIM-3 and keeps its id. Case two: with
// TIM-3 already at id 3, TIM (Silicone) is removed and TIM-3 keeps id 3. In both cases TIM-3's
// values are reset to the reference ones.
TEST_F(Schema, LegacyTimSilicone) {
  struct Case {
    const char* name;
    const char* setup;
    // The kept row with its id, then the inserted ones by name, in id order.
    std::vector<std::string> names_by_id;
  } cases[] = {
      {"alone: renamed in place",
       "INSERT INTO materials (id, name, thermal_conductivity, density, specific_heat, emissivity, notes) "
       "VALUES (5, 'TIM (Silicone)', 1.5, 2100, 900, 0.9, 'old')",
       {"5 TIM-3", "TIM-6", "Via-3810", "Typical Plastic Package"}},
      {"beside TIM-3: removed, TIM-3 reset",
       "INSERT INTO materials (id, name, thermal_conductivity, density, specific_heat, emissivity, notes) "
       "VALUES (3, 'TIM-3', 99, 1, 1, 0.1, 'edited'), (4, 'TIM (Silicone)', 1.5, 2100, 900, 0.9, 'old')",
       {"3 TIM-3", "TIM-6", "Via-3810", "Typical Plastic Package"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path f = dir.path() / "corvadel.db";
    {
      RawDb raw(f);
      raw.exec(R"(CREATE TABLE materials (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,
                  thermal_conductivity REAL NOT NULL, thermal_conductivity_horizontal REAL,
                  thermal_conductivity_vertical REAL, density REAL NOT NULL, specific_heat REAL NOT NULL,
                  emissivity REAL NOT NULL, notes TEXT, created_at TEXT NOT NULL DEFAULT (datetime('now')),
                  updated_at TEXT NOT NULL DEFAULT (datetime('now'))))");
      // Each table already holds a row, so only the missing reference materials are inserted, not
      // all ten.
      raw.exec(c.setup);
    }
    open_once(f);
    RawDb raw(f);
    auto rows = raw.rows("SELECT name FROM materials ORDER BY id");
    // TIM-3 is first by id in both cases; its id is prefixed so the kept id is checked too.
    rows[0] = raw.one("SELECT id FROM materials WHERE name = 'TIM-3'") + " " + rows[0];
    EXPECT_EQ(rows, c.names_by_id) << c.name;
    EXPECT_EQ(values_of(raw, "TIM-3"), kTim3Values) << c.name;
    EXPECT_EQ(raw.one("SELECT count(*) FROM materials WHERE name = 'TIM (Silicone)'"), "0") << c.name;
  }
}

// The reference materials Via-3810 and TIM-6 are restored to their reference values at the next
// opening. Copper's edit and FR-4's deletion persist.
TEST_F(Schema, ReferenceMaterialsReturnAtEveryOpeningOthersKeepTheUsersEdits) {
  Library lib(file());
  json all = lib.ok("db_get_materials");
  auto by_name = [&](const std::string& name) {
    for (const auto& m : lib.ok("db_get_materials"))
      if (m["name"] == name) return m;
    return json();
  };
  json via = by_name("Via-3810");
  via["thermalConductivityHorizontal"] = 50;
  lib.ok("db_upsert_material", {{"material", via}});
  json copper = by_name("Copper");
  copper["density"] = 9000;
  lib.ok("db_upsert_material", {{"material", copper}});
  json tim6 = by_name("TIM-6");
  lib.ok("db_delete_material", {{"id", tim6["id"]}});
  lib.ok("db_delete_material", {{"id", by_name("FR-4")["id"]}});
  EXPECT_TRUE(by_name("TIM-6").is_null());

  // Switching to the same file counts as a new opening.
  ASSERT_TRUE(lib.db().switch_path(file()).ok());  // the next opening
  // The reference values are written back into the same row, so Via-3810 keeps its id.
  EXPECT_EQ(by_name("Via-3810")["thermalConductivityHorizontal"], 38.0);
  EXPECT_EQ(by_name("Via-3810")["id"], via["id"]);
  EXPECT_EQ(by_name("Copper")["density"], 9000.0);
  EXPECT_TRUE(by_name("FR-4").is_null());
  // A deleted reference material comes back as a new row with a larger id.
  EXPECT_GT(by_name("TIM-6")["id"], tim6["id"]);  // back, under a new id

  // A table the user emptied is filled with all ten again.
  for (const auto& m : lib.ok("db_get_materials")) lib.ok("db_delete_material", {{"id", m["id"]}});
  ASSERT_TRUE(lib.db().switch_path(file()).ok());
  // The emptied table has all ten again, the same count the first listing showed.
  EXPECT_EQ(lib.ok("db_get_materials").size(), 10u);
  EXPECT_EQ(all.size(), 10u);
}

// The whole row, timestamps included, must read the same after the reopening.
TEST_F(Schema, PartRowsAreNeverTouchedByTheOpening) {
  Library lib(file());
  lib.ok("db_upsert_part", {{"part", {{"partNumber", "KEEP001"}, {"power", 3}}}});
  std::string before = RawDb(file()).one("SELECT * FROM parts");
  ASSERT_TRUE(lib.db().switch_path(file()).ok());
  EXPECT_EQ(RawDb(file()).one("SELECT * FROM parts"), before);
}

}  // namespace
}  // namespace corvadel::testing
