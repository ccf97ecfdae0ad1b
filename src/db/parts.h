#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace corvadel::db {

using json = nlohmann::ordered_json;

// A part as the pages send it. A new part takes every data column from it; a
// part already stored takes the columns a write names (PartColumns), all by default.
struct PartRecordInput {
  std::string partNumber;
  std::optional<std::string> vendorCode;
  std::optional<std::string> description;
  std::optional<double> power;
  std::optional<double> rja;
  std::optional<double> rjb;
  std::optional<double> rjc;
  std::optional<double> tjLimit;
  std::optional<double> tcLimit;
  std::optional<std::string> packageType;
  std::optional<std::string> footprint;
  std::optional<double> height;
  std::optional<std::string> thermalModelPath;
  std::optional<std::string> materialName;
};

// One row of `parts` as the pages see it: the data columns plus the row's own.
struct PartRecord : PartRecordInput {
  std::int64_t id = 0;
  std::string createdAt;
  std::string updatedAt;
};

// The data fields of a part by their camelCase names, in declaration order.
inline constexpr std::array<const char*, 13> kPartDataFields = {
    "vendorCode", "description",      "power",       "rja",         "rjb",
    "rjc",        "tjLimit",          "tcLimit",     "packageType", "footprint",
    "height",     "thermalModelPath", "materialName"};

// Which data columns a write sets on a part already stored: every other
// column keeps its stored value (a workbook's columns, the dialog's fields).
struct PartColumns {
  std::array<bool, kPartDataFields.size()> written{};

  static PartColumns all() {
    PartColumns c;
    c.written.fill(true);
    return c;
  }
  // The fields named, by kPartDataFields' names; an unknown name is an error.
  static Result<PartColumns> named(const std::vector<std::string>& names);
  bool operator==(const PartColumns&) const = default;
};

struct ImportResult {
  std::uint64_t imported = 0;
  std::string message;
};

json to_json(const PartRecord& part);
json to_json(const std::vector<PartRecord>& parts);
json to_json(const ImportResult& result);

// Decodes an object with the camelCase keys, or an array of the 14 values in
// declaration order. The error is the decoder's description of the fault.
inline constexpr const char* kEmptyPartNumberError = "Part number cannot be empty";

Result<PartRecordInput> part_input_from_json(const json& value);

Result<std::vector<PartRecord>> get_parts(sqlite3* conn, const std::string& q);
// JSON text held as bytes: the form a command's prewritten answer takes, so
// the reply carries it without a copy.
using JsonText = std::vector<std::uint8_t>;

// get_parts' answer as JSON text, written from the statement without building
// records: the same text as to_json(get_parts(...)).dump().
Result<JsonText> get_parts_json(sqlite3* conn, const std::string& q);
Result<std::vector<PartRecord>> batch_get_parts(sqlite3* conn, const std::vector<std::string>& part_numbers);
Result<PartRecord> upsert_part(sqlite3* conn, const PartRecordInput& input,
                               const PartColumns& columns = PartColumns::all());
Result<ImportResult> import_rows(sqlite3* conn, const std::vector<PartRecordInput>& rows,
                                 const PartColumns& columns = PartColumns::all());
Result<void> delete_part(sqlite3* conn, const std::string& part_number);

}  // namespace corvadel::db
