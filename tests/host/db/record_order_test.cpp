/*
 * Checks that command replies list each record's keys in a fixed field order. The reply text is
 * parsed as ordered_json, which keeps keys in the order they appear instead of sorting them.
 * Material, part, recent-project and workspace records are each checked through one command.
 */
#include <gtest/gtest.h>

#include "settings/data_test_support.h"
#include "test_support.h"

namespace corvadel::testing {
namespace {

using ordered = nlohmann::ordered_json;

// Collects the keys in their order of appearance in the record.
std::vector<std::string> keys_of(const ordered& record) {
  std::vector<std::string> out;
  for (const auto& item : record.items()) out.push_back(item.key());
  return out;
}

// The reply text as the page receives it keeps each record's keys in the record's own order.
ordered first_record(Library& lib, const std::string& cmd, const nlohmann::json& args) {
  CommandReply reply = lib.call(cmd, args);
  EXPECT_TRUE(reply.ok) << reply.error;
  ordered answer = ordered::parse(reply_to_text(std::move(reply)));
  const ordered& value = answer.at("ok");
  // Array replies yield their first record, and object replies are used whole.
  return value.is_array() ? value.at(0) : value;
}

TEST(RecordOrder, RepliesListKeysInTheRecordsOrder) {
  Library lib;
  using Keys = std::vector<std::string>;
  EXPECT_EQ(keys_of(first_record(lib, "db_get_materials", {{"q", "Copper"}})),
            (Keys{"id", "name", "thermalConductivity", "thermalConductivityHorizontal", "thermalConductivityVertical",
                  "density", "specificHeat", "emissivity", "notes", "createdAt", "updatedAt"}));
  EXPECT_EQ(keys_of(first_record(lib, "db_upsert_part", {{"part", {{"partNumber", "P1"}}}})),
            (Keys{"id", "partNumber", "vendorCode", "description", "power", "rja", "rjb", "rjc", "tjLimit", "tcLimit",
                  "packageType", "footprint", "height", "thermalModelPath", "materialName", "createdAt", "updatedAt"}));
  EXPECT_EQ(keys_of(first_record(lib, "settings_touch_recent_project", {{"path", "/p/a.cvproj"}})),
            (Keys{"path", "name", "lastOpenedAt"}));
  EXPECT_EQ(keys_of(first_record(lib, "workspace_touch_project", {{"path", "/p/a.cvproj"}, {"reason", "saved"}})),
            (Keys{"path", "name", "lastOpenedAt", "lastSavedAt", "sourceFormat", "notes", "tags"}));
}

}  // namespace
}  // namespace corvadel::testing
