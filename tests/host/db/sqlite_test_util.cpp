/*
 * Wraps one raw SQLite connection for tests. exec runs statements and throws with the SQL text on
 * failure. rows flattens each result row into text, and one narrows rows to exactly one row.
 */
#include "sqlite_test_util.h"

#include <stdexcept>

namespace corvadel::testing {

RawDb::RawDb(const std::filesystem::path& file) {
  // A failed open throws the connection's own error message as a runtime_error.
  if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
}

RawDb::~RawDb() { sqlite3_close(db_); }

void RawDb::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // sqlite3_exec can leave the message null, so a fixed text takes its place; the message is
    // freed before the throw either way.
    std::string text = message != nullptr ? message : "exec failed";
    sqlite3_free(message);
    throw std::runtime_error(text + " in: " + sql);
  }
}

std::vector<std::string> RawDb::rows(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
  std::vector<std::string> out;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    // Values are joined in column order, so a row (1, NULL, 'x') becomes "1|NULL|x".
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (i > 0) row += "|";
      const auto* text = sqlite3_column_text(stmt, i);
      row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
    }
    out.push_back(row);
  }
  sqlite3_finalize(stmt);
  return out;
}

std::string RawDb::one(const std::string& sql) {
  auto r = rows(sql);
  // Zero rows and several rows both throw.
  if (r.size() != 1) throw std::runtime_error("expected one row from: " + sql);
  return r[0];
}

}  // namespace corvadel::testing
