/*
 * Wraps the SQLite C API in Result-returning helpers. A Statement owns one prepared handle and
 * finalises it on destruction or move-assignment. A caller prepares it, binds parameters, steps
 * through rows or runs it to the end, and may reset it to bind again. The column readers check the
 * stored type in the current row before reading and turn a mismatch into a named error. Every
 * failure text comes from db_error_text, which replaces SQLite's message when the database file
 * has been moved.
 */
#include "db/sqlite_util.h"

#include <filesystem>
#include <utility>

namespace corvadel::db {

std::string db_error_text(sqlite3* conn) {
  // The database file was unlinked under the open connection (its folder
  // removed while the program runs): SQLite says "attempt to write a
  // readonly database", which points the user nowhere.
  if (conn != nullptr && sqlite3_extended_errcode(conn) == SQLITE_READONLY_DBMOVED) {
    const char* file = sqlite3_db_filename(conn, "main");
    // A null file name leaves the folder blank in the message.
    std::string folder = file != nullptr ? std::filesystem::path(file).parent_path().string() : std::string();
    return "The library folder " + folder +
           " is gone: the library cannot be written until the folder is back or another is chosen in the settings";
  }
  // With no connection, or no message from SQLite, the text falls back to "out of memory".
  const char* text = conn != nullptr ? sqlite3_errmsg(conn) : nullptr;
  return text != nullptr ? std::string(text) : std::string("out of memory");
}

Result<void> exec_batch(sqlite3* conn, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(conn, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  // The exec message is copied before it is freed; sqlite3_free does nothing when given null.
  std::string text = message != nullptr ? std::string(message) : db_error_text(conn);
  sqlite3_free(message);
  return make_error(std::move(text));
}

Result<Statement> Statement::prepare(sqlite3* conn, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Passing the length means the text needs no terminating zero; with a null tail pointer, only
  // the first statement in sql is compiled.
  int rc = sqlite3_prepare_v2(conn, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db_error_text(conn);
    sqlite3_finalize(stmt);
    return make_error(std::move(text));
  }
  return Statement(conn, stmt);
}

// The source is left with a null handle, so its destructor finalises nothing.
Statement::Statement(Statement&& other) noexcept : conn_(other.conn_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement this object already holds is finalised before it takes the other's.
    sqlite3_finalize(stmt_);
    conn_ = other.conn_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Result<void> Statement::check_bind(int rc) {
  if (rc == SQLITE_OK) return {};
  return make_error(db_error_text(conn_));
}

Result<void> Statement::bind_text(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so value need not outlive the call; an
  // out-of-range index fails through check_bind.
  return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind_text(int index, const std::optional<std::string>& value) {
  // An empty optional binds SQL NULL.
  if (!value) return check_bind(sqlite3_bind_null(stmt_, index));
  return bind_text(index, std::string_view(*value));
}

Result<void> Statement::bind_real(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Result<void> Statement::bind_real(int index, const std::optional<double>& value) {
  if (!value) return check_bind(sqlite3_bind_null(stmt_, index));
  return bind_real(index, *value);
}

Result<void> Statement::bind_int64(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, such as a busy or constraint failure, becomes the connection's error text.
  return make_error(db_error_text(conn_));
}

// Steps until done and discards any rows the statement returns.
Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return make_error(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() {
  // Reset alone keeps the old values; clearing them means a parameter not bound again is NULL on
  // the next run.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

namespace {

const char* kind_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      // SQLITE_NULL and any unknown code are both reported as "Null".
      return "Null";
  }
}

Error column_type_error(const Statement& stmt, int index, int type) {
  // A missing column name leaves the name part of the text empty.
  const char* name = sqlite3_column_name(stmt.get(), index);
  return make_error(std::string("Invalid column type ") + kind_name(type) + " at index: " + std::to_string(index) +
                    ", name: " + (name != nullptr ? name : ""));
}

}  // namespace

Result<std::int64_t> column_int64(const Statement& stmt, int index) {
  int type = sqlite3_column_type(stmt.get(), index);
  if (type != SQLITE_INTEGER) return column_type_error(stmt, index, type);
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt.get(), index));
}

Result<std::optional<std::string>> column_optional_text(const Statement& stmt, int index) {
  int type = sqlite3_column_type(stmt.get(), index);
  if (type == SQLITE_NULL) return std::optional<std::string>();
  if (type != SQLITE_TEXT) return column_type_error(stmt, index, type);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), index));
  // The length is read after the text so it matches the converted bytes, and passing it keeps any
  // embedded zero bytes.
  int size = sqlite3_column_bytes(stmt.get(), index);
  return std::optional<std::string>(std::string(text != nullptr ? text : "", static_cast<std::size_t>(size)));
}

Result<std::string> column_text(const Statement& stmt, int index) {
  int type = sqlite3_column_type(stmt.get(), index);
  // Checking TEXT first makes NULL fail here instead of becoming an empty optional, so the
  // optional below is always engaged.
  if (type != SQLITE_TEXT) return column_type_error(stmt, index, type);
  auto text = column_optional_text(stmt, index);
  if (!text) return make_error(text.error());
  return std::move(**text);
}

Result<std::optional<double>> column_optional_real(const Statement& stmt, int index) {
  int type = sqlite3_column_type(stmt.get(), index);
  if (type == SQLITE_NULL) return std::optional<double>();
  // An integer stored in a REAL column is taken as its value.
  if (type == SQLITE_INTEGER)
    return std::optional<double>(static_cast<double>(sqlite3_column_int64(stmt.get(), index)));
  // Text and blob values are rejected.
  if (type != SQLITE_FLOAT) return column_type_error(stmt, index, type);
  return std::optional<double>(sqlite3_column_double(stmt.get(), index));
}

Result<double> column_real(const Statement& stmt, int index) {
  int type = sqlite3_column_type(stmt.get(), index);
  // Rejecting NULL first means the optional read below always holds a value; integers are accepted
  // as in that reader.
  if (type == SQLITE_NULL) return column_type_error(stmt, index, type);
  auto value = column_optional_real(stmt, index);
  if (!value) return make_error(value.error());
  return **value;
}

}  // namespace corvadel::db
