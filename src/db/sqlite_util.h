#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace corvadel::db {

// SQLite's own text for the last failure on the connection.
std::string db_error_text(sqlite3* conn);

// Runs SQL text that takes no parameters (one or more statements).
Result<void> exec_batch(sqlite3* conn, const char* sql);

// One prepared statement, finalised with the object. Values are always bound
// as parameters; SQL text is never assembled from input.
class Statement {
 public:
  static Result<Statement> prepare(sqlite3* conn, std::string_view sql);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1.
  Result<void> bind_text(int index, std::string_view value);
  Result<void> bind_text(int index, const std::string& value) { return bind_text(index, std::string_view(value)); }
  Result<void> bind_text(int index, const std::optional<std::string>& value);
  Result<void> bind_real(int index, double value);
  Result<void> bind_real(int index, const std::optional<double>& value);
  Result<void> bind_int64(int index, std::int64_t value);

  // True when a row is ready, false when the statement has finished.
  Result<bool> step();
  // Runs a statement that returns no rows to its end.
  Result<void> run();
  // Ready for new bindings and another run.
  void reset();

  sqlite3_stmt* get() const { return stmt_; }

 private:
  Statement(sqlite3* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}
  Result<void> check_bind(int rc);

  sqlite3* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// Typed reads of the current row. A stored value of another kind fails with
// a text naming the kind, the index and the column, e.g.
// "Invalid column type Text at index: 4, name: power".
Result<std::int64_t> column_int64(const Statement& stmt, int index);
Result<std::string> column_text(const Statement& stmt, int index);
Result<std::optional<std::string>> column_optional_text(const Statement& stmt, int index);
Result<double> column_real(const Statement& stmt, int index);
Result<std::optional<double>> column_optional_real(const Statement& stmt, int index);

inline constexpr const char* kNoRowsError = "Query returned no rows";

// A record's optional column as JSON: the value, or null.
inline nlohmann::ordered_json optional_json(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}
inline nlohmann::ordered_json optional_json(const std::optional<double>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// Moves a column read into `out`, or keeps its error text; for chains of reads joined with &&.
template <class T>
bool take(Result<T> r, T& out, std::string& error) {
  if (!r) {
    error = r.error();
    return false;
  }
  out = std::move(r).value();
  return true;
}

}  // namespace corvadel::db
