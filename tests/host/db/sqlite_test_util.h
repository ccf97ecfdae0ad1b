#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvadel::testing {

// A plain connection of the test's own, beside the program's, for setting
// up and inspecting database files.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& file);
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void exec(const std::string& sql);
  // Every row of a query, each value as text ("NULL" for NULL), joined by "|".
  std::vector<std::string> rows(const std::string& sql);
  std::string one(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace corvadel::testing
