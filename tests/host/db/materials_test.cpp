/*
 * Exercises the material commands: listing with an optional case-insensitive filter, inserting,
 * updating, deleting and the errors db_upsert_material answers. names() reduces a list to its
 * names, and material() builds an input with the fields the tests need and a single conductivity
 * value.
 */
#include <gtest/gtest.h>

#include "settings/data_test_support.h"
#include "test_support.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;

std::vector<std::string> names(const json& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m["name"].get<std::string>());
  return out;
}

json material(const std::string& name, double k) {
  return {{"name", name}, {"thermalConductivity", k}, {"density", 1000}, {"specificHeat", 500}, {"emissivity", 0.5}};
}

TEST(Materials, Queries) {
  Library lib;
  // A null filter lists all ten defaults, sorted by name.
  auto all = names(lib.ok("db_get_materials", {{"q", nullptr}}));
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all.front(), "Aluminum 6061");
  EXPECT_EQ(all.back(), "Via-3810");
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(names(lib.ok("db_get_materials", {{"q", "COPPER"}})), (std::vector<std::string>{"Copper"}));
  // None of the default names contains "reference", so the filter matches other fields as well.
  EXPECT_EQ(lib.ok("db_get_materials", {{"q", "reference"}}).size(), 7u);
  // A quote in the filter is matched as text and finds nothing.
  EXPECT_EQ(lib.ok("db_get_materials", {{"q", "' OR 1=1 --"}}), json::array());
}

TEST(Materials, InsertUpdateAndDelete) {
  Library lib;
  json added = lib.ok("db_upsert_material", {{"material", material("Graphite pad", 15)}});
  // A single thermalConductivity fills both the horizontal and the vertical value.
  EXPECT_EQ(added["thermalConductivityHorizontal"], 15.0);
  EXPECT_EQ(added["thermalConductivityVertical"], 15.0);
  EXPECT_EQ(added["notes"], nullptr);
  EXPECT_GT(added["id"], 10);
  // The answer has 11 fields, id and a null notes among them.
  EXPECT_EQ(added.size(), 11u);

  json copper = lib.ok("db_get_materials", {{"q", "Copper"}}).at(0);
  copper["name"] = "Copper 2";
  // A null vertical value on update falls back as on insert, which gives 385 for copper.
  copper["thermalConductivityVertical"] = nullptr;
  json renamed = lib.ok("db_upsert_material", {{"material", copper}});
  EXPECT_EQ(renamed["id"], copper["id"]);
  EXPECT_EQ(renamed["thermalConductivityVertical"], 385.0);
  EXPECT_EQ(names(lib.ok("db_get_materials", {{"q", "Copper"}})), (std::vector<std::string>{"Copper 2"}));

  // The 9-value array form.
  json arr =
      lib.ok("db_upsert_material", {{"material", {nullptr, "Gap filler", 2, 3, nullptr, 2600, 900, 0.9, "soft"}}});
  // The nine values are positional; the result shows horizontal 3 and vertical 2.
  EXPECT_EQ(arr["thermalConductivityHorizontal"], 3.0);
  EXPECT_EQ(arr["thermalConductivityVertical"], 2.0);
  EXPECT_EQ(arr["notes"], "soft");

  json tim6 = lib.ok("db_get_materials", {{"q", "TIM-6"}}).at(0);
  EXPECT_EQ(lib.ok("db_delete_material", {{"id", tim6["id"]}}), nullptr);
  // Deleting an unknown id also succeeds with null.
  EXPECT_EQ(lib.ok("db_delete_material", {{"id", 424242}}), nullptr);
  EXPECT_EQ(lib.ok("db_get_materials", {{"q", "TIM-6"}}), json::array());
  // Reopening brings back the deleted reference material TIM-6.
  ASSERT_TRUE(lib.db().switch_path(lib.db_file()).ok());
  EXPECT_EQ(lib.ok("db_get_materials", {{"q", "TIM-6"}}).size(), 1u);
}

TEST(Materials, Failures) {
  Library lib;
  const std::size_t before = lib.ok("db_get_materials").size();
  json unknown_id = material("Nobody", 1);
  unknown_id["id"] = 9999;
  json unknown_but_named = material("FR-4", 1);
  unknown_but_named["id"] = 9999;
  struct Case {
    json material;
    std::string error;
  } cases[] = {
      {material("   ", 1), "Material name cannot be empty"},
      {material("", 1), "Material name cannot be empty"},
      {material("FR-4", 1), "UNIQUE constraint failed: materials.name"},
      {unknown_id, "Query returned no rows"},
      {{{"name", "X"}, {"thermalConductivity", 1}, {"specificHeat", 1}, {"emissivity", 1}},
       "invalid args `material` for command `db_upsert_material`: missing field `density`"},
      {{{"id", "3"}, {"name", "X"}},
       "invalid args `material` for command `db_upsert_material`: invalid type: string \"3\", expected i64"},
      {{"X", 1},
       "invalid args `material` for command `db_upsert_material`: invalid length 2, expected struct "
       "MaterialInput with 9 elements"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lib.error("db_upsert_material", {{"material", c.material}}), c.error) << c.material.dump();
  // An unknown id changes nothing and answers the row that bears the name.
  EXPECT_EQ(lib.ok("db_upsert_material", {{"material", unknown_but_named}})["thermalConductivity"], 0.3);
  EXPECT_EQ(lib.ok("db_get_materials").size(), before);
  EXPECT_EQ(lib.error("db_delete_material", {{"id", "3"}}),
            "invalid args `id` for command `db_delete_material`: invalid type: string \"3\", expected i64");
  // No range limits.
  json odd = material("Odd", -1);
  odd["emissivity"] = 2;
  EXPECT_EQ(lib.ok("db_upsert_material", {{"material", odd}})["emissivity"], 2.0);
}

}  // namespace
}  // namespace corvadel::testing
