/*
 * Stores parts in the parts table keyed by part_number and serves them to the pages as records or
 * as JSON. Reads build their SELECT from kPartColumns and go through row_to_part or, for the list
 * page, through write_parts_json, which streams the same columns straight into JSON text;
 * kPartCells and kPartKeys must stay in step with kPartColumns. Writes are an INSERT ... ON
 * CONFLICT(part_number) whose update clause names only the columns chosen in PartColumns, followed
 * by a read-back of the row. import_rows reuses one pair of prepared statements inside one
 * transaction and replays rows one by one when that transaction is lost.
 */
#include "db/parts.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/white_space.h"
#include "db/record_reader.h"
#include "db/sqlite_util.h"

namespace corvadel::db {

namespace {

// Every part query selects this list, in this order, for row_to_part.
constexpr const char* kPartColumns =
    "id, part_number, vendor_code, description, power, rja, rjb, rjc, tj_limit, tc_limit, package_type, "
    "footprint, height, thermal_model_path, material_name, created_at, updated_at";

// Ends with DO so that upsert_part_sql can append either NOTHING or an UPDATE SET clause; every
// column is still bound, even when the conflict keeps the old values.
constexpr const char* kInsertPartSql =
    "INSERT INTO parts (part_number, vendor_code, description, power, rja, rjb, rjc, tj_limit, tc_limit, "
    "package_type, footprint, height, thermal_model_path, material_name, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, datetime('now')) "
    "ON CONFLICT(part_number) DO ";

// The columns of kPartDataFields, in the same order.
constexpr std::array<const char*, kPartDataFields.size()> kPartDataColumns = {
    "vendor_code", "description",        "power",        "rja",          "rjb",
    "rjc",         "tj_limit",           "tc_limit",     "package_type", "footprint",
    "height",      "thermal_model_path", "material_name"};

// An existing row takes the named columns from the input and keeps the rest;
// with none named it is left as it is.
std::string upsert_part_sql(const PartColumns& columns) {
  // With only power and rja marked written, the loop builds "power = excluded.power, rja =
  // excluded.rja, " and updated_at is added after it; excluded.x is the value the INSERT tried to
  // write.
  std::string set;
  for (std::size_t i = 0; i < kPartDataColumns.size(); ++i) {
    if (!columns.written[i]) continue;
    set += std::string(kPartDataColumns[i]) + " = excluded." + kPartDataColumns[i] + ", ";
  }
  // With no column named, a clash with an existing part number changes nothing, and its updated_at
  // stays as it was.
  if (set.empty()) return std::string(kInsertPartSql) + "NOTHING";
  return std::string(kInsertPartSql) + "UPDATE SET " + set + "updated_at = datetime('now')";
}

// where_and_order is pasted into the SQL as it is; the callers here pass only fixed text and
// generated placeholders.
std::string select_parts(const char* where_and_order) {
  return std::string("SELECT ") + kPartColumns + " FROM parts " + where_and_order;
}

// The column indexes follow kPartColumns, and the first column take rejects ends the chain with
// its text in e.
Result<PartRecord> row_to_part(const Statement& s) {
  PartRecord p;
  std::optional<std::string> created, updated;
  std::string e;
  bool ok = take(column_int64(s, 0), p.id, e) && take(column_text(s, 1), p.partNumber, e) &&
            take(column_optional_text(s, 2), p.vendorCode, e) && take(column_optional_text(s, 3), p.description, e) &&
            take(column_optional_real(s, 4), p.power, e) && take(column_optional_real(s, 5), p.rja, e) &&
            take(column_optional_real(s, 6), p.rjb, e) && take(column_optional_real(s, 7), p.rjc, e) &&
            take(column_optional_real(s, 8), p.tjLimit, e) && take(column_optional_real(s, 9), p.tcLimit, e) &&
            take(column_optional_text(s, 10), p.packageType, e) && take(column_optional_text(s, 11), p.footprint, e) &&
            take(column_optional_real(s, 12), p.height, e) &&
            take(column_optional_text(s, 13), p.thermalModelPath, e) &&
            take(column_optional_text(s, 14), p.materialName, e) && take(column_optional_text(s, 15), created, e) &&
            take(column_optional_text(s, 16), updated, e);
  if (!ok) return make_error(e);
  // NULL timestamps become empty strings, the same as write_parts_json writes for them.
  p.createdAt = created.value_or("");
  p.updatedAt = updated.value_or("");
  return p;
}

// ---------------------------------------------------------------------------
// The part list written as JSON text straight from the statement, byte for
// byte what to_json(...).dump() of the same records gives: a list of 10,000
// parts is megabytes, and building it as a JSON tree first costs several
// times the query itself.

enum class Cell { Int64, Text, OptionalText, OptionalReal };

// The columns of kPartColumns, in order, as row_to_part reads them.
constexpr Cell kPartCells[] = {Cell::Int64,        Cell::Text,         Cell::OptionalText, Cell::OptionalText,
                               Cell::OptionalReal, Cell::OptionalReal, Cell::OptionalReal, Cell::OptionalReal,
                               Cell::OptionalReal, Cell::OptionalReal, Cell::OptionalText, Cell::OptionalText,
                               Cell::OptionalReal, Cell::OptionalText, Cell::OptionalText, Cell::OptionalText,
                               Cell::OptionalText};
// Each key with the punctuation before it.
constexpr const char* kPartKeys[] = {
    "{\"id\":",          ",\"partNumber\":", ",\"vendorCode\":", ",\"description\":",      ",\"power\":",
    ",\"rja\":",         ",\"rjb\":",        ",\"rjc\":",        ",\"tjLimit\":",          ",\"tcLimit\":",
    ",\"packageType\":", ",\"footprint\":",  ",\"height\":",     ",\"thermalModelPath\":", ",\"materialName\":",
    ",\"createdAt\":",   ",\"updatedAt\":"};

// A real column also accepts an integer value, and a BLOB fits no cell.
bool cell_fits(Cell cell, int type) {
  switch (cell) {
    case Cell::Int64:
      return type == SQLITE_INTEGER;
    case Cell::Text:
      return type == SQLITE_TEXT;
    case Cell::OptionalText:
      return type == SQLITE_TEXT || type == SQLITE_NULL;
    case Cell::OptionalReal:
      return type == SQLITE_FLOAT || type == SQLITE_INTEGER || type == SQLITE_NULL;
  }
  return false;
}

void put(JsonText& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void put(JsonText& out, char c) { out.push_back(static_cast<std::uint8_t>(c)); }

// A JSON string as the library's writer escapes it (no ASCII escaping of
// other characters). Text that is not valid UTF-8, or holds a NUL, goes
// through the library itself, so its replacement rule stays the one in use.
void append_json_string(JsonText& out, const char* text, std::size_t size) {
  // Invalid text goes through the library with the replace handler, which writes U+FFFD for bad
  // bytes instead of throwing.
  if (!g_utf8_validate_len(text, size, nullptr)) {
    put(out, nlohmann::ordered_json(std::string(text, size))
                 .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  put(out, '"');
  // run marks the first byte not yet copied, so unescaped stretches are appended in one insert
  // rather than byte by byte.
  std::size_t run = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes of 0x80 and above belong to validated multibyte sequences and are copied as they are;
    // only controls, the quote and the backslash break the run.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    put(out, std::string_view(text + run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        put(out, "\\\"");
        break;
      case '\\':
        put(out, "\\\\");
        break;
      case '\b':
        put(out, "\\b");
        break;
      case '\f':
        put(out, "\\f");
        break;
      case '\n':
        put(out, "\\n");
        break;
      case '\r':
        put(out, "\\r");
        break;
      case '\t':
        put(out, "\\t");
        break;
      default:
        put(out, "\\u00");
        put(out, kHex[c >> 4]);
        put(out, kHex[c & 0xf]);
    }
  }
  put(out, std::string_view(text + run, size - run));
  put(out, '"');
}

void append_json_number(JsonText& out, double value) {
  // NaN and the infinities have no JSON form and are written as null.
  if (!std::isfinite(value)) {
    put(out, "null");
    return;
  }
  char buf[64];
  // The library's own double formatter is used, so the digits match what dump() writes for the
  // same value.
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, value);
  put(out, std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

Result<JsonText> write_parts_json(Statement& stmt) {
  JsonText out;
  put(out, '[');
  sqlite3_stmt* st = stmt.get();
  // first is true only on the first pass, so commas fall between objects and a query with no rows
  // gives [].
  for (bool first = true;; first = false) {
    auto row = stmt.step();
    if (!row) return make_error(row.error());
    if (!*row) break;
    if (!first) put(out, ',');
    // 17 is the number of entries in kPartColumns, kPartCells and kPartKeys.
    for (int i = 0; i < 17; ++i) {
      const int type = sqlite3_column_type(st, i);
      // A value of another kind fails the whole list with row_to_part's own text.
      if (!cell_fits(kPartCells[i], type)) {
        // row_to_part rereads the same row to produce its own error text; the fixed text covers a
        // row that it would accept.
        auto part = row_to_part(stmt);
        return make_error(part ? std::string("unexpected column type") : part.error());
      }
      put(out, kPartKeys[i]);
      if (kPartCells[i] == Cell::Int64) {
        char buf[24];
        // 24 bytes hold the longest int64, -9223372036854775808, which is 20 characters.
        auto done = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(sqlite3_column_int64(st, i)));
        put(out, std::string_view(buf, static_cast<std::size_t>(done.ptr - buf)));
      } else if (type == SQLITE_NULL) {
        // The two times read as "" when NULL; every other column as null.
        put(out, i >= 15 ? "\"\"" : "null");
      } else if (kPartCells[i] == Cell::OptionalReal) {
        // An integer stored in a real column is widened to double, so 5 is written as 5.0.
        append_json_number(out, type == SQLITE_INTEGER ? static_cast<double>(sqlite3_column_int64(st, i))
                                                       : sqlite3_column_double(st, i));
      } else {
        // sqlite3_column_text runs before sqlite3_column_bytes, so the byte count is that of the
        // UTF-8 text; a null pointer is taken as empty.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        append_json_string(out, text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
      }
    }
    put(out, '}');
  }
  put(out, ']');
  return out;
}

Result<std::vector<PartRecord>> collect_parts(Statement& stmt) {
  std::vector<PartRecord> out;
  for (;;) {
    auto row = stmt.step();
    if (!row) return make_error(row.error());
    if (!*row) return out;
    auto part = row_to_part(stmt);
    if (!part) return make_error(part.error());
    out.push_back(std::move(part).value());
  }
}

// The parameter numbers must match ?1 to ?14 in kInsertPartSql; all fourteen binds run before the
// first failure is returned.
Result<void> bind_part_input(Statement& s, const PartRecordInput& in) {
  for (auto bound :
       {s.bind_text(1, std::string_view(in.partNumber)), s.bind_text(2, in.vendorCode), s.bind_text(3, in.description),
        s.bind_real(4, in.power), s.bind_real(5, in.rja), s.bind_real(6, in.rjb), s.bind_real(7, in.rjc),
        s.bind_real(8, in.tjLimit), s.bind_real(9, in.tcLimit), s.bind_text(10, in.packageType),
        s.bind_text(11, in.footprint), s.bind_real(12, in.height), s.bind_text(13, in.thermalModelPath),
        s.bind_text(14, in.materialName)}) {
    if (!bound) return bound;
  }
  return {};
}

// The two statements of an upsert, prepared once so an import can reuse them.
struct UpsertStatements {
  Statement write;
  Statement read_back;

  static Result<UpsertStatements> prepare(sqlite3* conn, const PartColumns& columns) {
    auto write = Statement::prepare(conn, upsert_part_sql(columns));
    if (!write) return make_error(write.error());
    auto read_back = Statement::prepare(conn, select_parts("WHERE part_number = ?1"));
    if (!read_back) return make_error(read_back.error());
    return UpsertStatements{std::move(write).value(), std::move(read_back).value()};
  }

  Result<PartRecord> run(const PartRecordInput& input) {
    // Both statements are reset first, so one left mid-way by an earlier failed run can be bound
    // and stepped again.
    write.reset();
    read_back.reset();
    if (auto bound = bind_part_input(write, input); !bound) return make_error(bound.error());
    if (auto done = write.run(); !done) return make_error(done.error());
    if (auto bound = read_back.bind_text(1, std::string_view(input.partNumber)); !bound)
      return make_error(bound.error());
    auto row = read_back.step();
    if (!row) return make_error(row.error());
    if (!*row) return make_error(kNoRowsError);
    auto part = row_to_part(read_back);
    // Resetting read_back after the read ends the statement's read before the next row is written;
    // the values were already copied into part.
    read_back.reset();
    return part;
  }
};

}  // namespace

// Each name sets the flag at its position in kPartDataFields. A repeated name sets the same flag
// again, an unknown one fails the whole list, and an empty list names no column.
Result<PartColumns> PartColumns::named(const std::vector<std::string>& names) {
  PartColumns out;
  for (const auto& name : names) {
    auto at = std::find_if(kPartDataFields.begin(), kPartDataFields.end(), [&](const char* f) { return name == f; });
    if (at == kPartDataFields.end()) return make_error("unknown part field `" + name + "`");
    out.written[static_cast<std::size_t>(at - kPartDataFields.begin())] = true;
  }
  return out;
}

json to_json(const PartRecord& p) {
  json out = json::object();
  out["id"] = p.id;
  out["partNumber"] = p.partNumber;
  out["vendorCode"] = optional_json(p.vendorCode);
  out["description"] = optional_json(p.description);
  out["power"] = optional_json(p.power);
  out["rja"] = optional_json(p.rja);
  out["rjb"] = optional_json(p.rjb);
  out["rjc"] = optional_json(p.rjc);
  out["tjLimit"] = optional_json(p.tjLimit);
  out["tcLimit"] = optional_json(p.tcLimit);
  out["packageType"] = optional_json(p.packageType);
  out["footprint"] = optional_json(p.footprint);
  out["height"] = optional_json(p.height);
  out["thermalModelPath"] = optional_json(p.thermalModelPath);
  out["materialName"] = optional_json(p.materialName);
  out["createdAt"] = p.createdAt;
  out["updatedAt"] = p.updatedAt;
  return out;
}

json to_json(const std::vector<PartRecord>& parts) {
  json out = json::array();
  for (const auto& p : parts) out.push_back(to_json(p));
  return out;
}

json to_json(const ImportResult& r) {
  json out = json::object();
  out["imported"] = r.imported;
  out["message"] = r.message;
  return out;
}

Result<PartRecordInput> part_input_from_json(const json& value) {
  PartRecordInput in;
  RecordReader r(value, "PartRecordInput", 14);
  r.text(0, "partNumber", in.partNumber);
  r.optional_text(1, "vendorCode", in.vendorCode);
  r.optional_text(2, "description", in.description);
  r.optional_number(3, "power", in.power);
  r.optional_number(4, "rja", in.rja);
  r.optional_number(5, "rjb", in.rjb);
  r.optional_number(6, "rjc", in.rjc);
  r.optional_number(7, "tjLimit", in.tjLimit);
  r.optional_number(8, "tcLimit", in.tcLimit);
  r.optional_text(9, "packageType", in.packageType);
  r.optional_text(10, "footprint", in.footprint);
  r.optional_number(11, "height", in.height);
  r.optional_text(12, "thermalModelPath", in.thermalModelPath);
  r.optional_text(13, "materialName", in.materialName);
  if (r.error()) return make_error(*r.error());
  return in;
}

namespace {

// An empty q lists every part; otherwise q is matched anywhere in part number, vendor code or
// description, so q = "LM" finds "XLM317".
Result<Statement> prepare_get_parts(sqlite3* conn, const std::string& q) {
  if (q.empty()) return Statement::prepare(conn, select_parts("ORDER BY part_number ASC"));
  auto stmt =
      Statement::prepare(conn, select_parts("WHERE part_number LIKE ?1 OR vendor_code LIKE ?1 OR description LIKE ?1 "
                                            "ORDER BY part_number ASC"));
  if (!stmt) return make_error(stmt.error());
  if (auto bound = stmt->bind_text(1, "%" + q + "%"); !bound) return make_error(bound.error());
  return stmt;
}

}  // namespace

Result<std::vector<PartRecord>> get_parts(sqlite3* conn, const std::string& q) {
  auto stmt = prepare_get_parts(conn, q);
  if (!stmt) return make_error(stmt.error());
  return collect_parts(*stmt);
}

Result<JsonText> get_parts_json(sqlite3* conn, const std::string& q) {
  auto stmt = prepare_get_parts(conn, q);
  if (!stmt) return make_error(stmt.error());
  return write_parts_json(*stmt);
}

Result<std::vector<PartRecord>> batch_get_parts(sqlite3* conn, const std::vector<std::string>& part_numbers) {
  // An empty list returns no rows without touching the database.
  if (part_numbers.empty()) return std::vector<PartRecord>();
  // Only placeholders are generated; the numbers themselves are bound. A bare
  // "?" takes the next number, so these are ?1 .. ?n, and SQLite parses them in
  // linear time (spelt "?N" each, a long list takes quadratic time to parse).
  std::string placeholders;
  // Three bytes per number covers the ", ?" added after the first; three numbers give "?, ?, ?".
  placeholders.reserve(part_numbers.size() * 3);
  for (std::size_t i = 0; i < part_numbers.size(); ++i) placeholders += i == 0 ? "?" : ", ?";
  // Each stored part that matches comes back once, so repeated numbers add no rows, and numbers
  // with no part give nothing. A list longer than the connection's host-parameter limit makes the
  // prepare fail.
  auto stmt = Statement::prepare(conn, select_parts(("WHERE part_number IN (" + placeholders + ")").c_str()));
  if (!stmt) return make_error(stmt.error());
  for (std::size_t i = 0; i < part_numbers.size(); ++i) {
    if (auto bound = stmt->bind_text(static_cast<int>(i + 1), std::string_view(part_numbers[i])); !bound)
      return make_error(bound.error());
  }
  return collect_parts(*stmt);
}

Result<PartRecord> upsert_part(sqlite3* conn, const PartRecordInput& input, const PartColumns& columns) {
  // A part number of blanks makes a row that nothing can name or match.
  if (is_blank(input.partNumber)) return make_error(kEmptyPartNumberError);
  // The statements are prepared afresh on each call; import_rows prepares them once for all its
  // rows.
  auto statements = UpsertStatements::prepare(conn, columns);
  if (!statements) return make_error(statements.error());
  return statements->run(input);
}

// Blank part numbers are skipped and not counted. The first failing row stops the loop, and
// result.imported counts the rows written before it.
Result<ImportResult> import_rows(sqlite3* conn, const std::vector<PartRecordInput>& rows, const PartColumns& columns) {
  ImportResult result;
  std::optional<UpsertStatements> statements;
  bool in_transaction = false;
  std::optional<std::string> failure;
  std::size_t failed_at = 0;

  for (std::size_t i = 0; i < rows.size() && !failure; ++i) {
    if (is_blank(rows[i].partNumber)) continue;
    // Preparing waits for the first non-blank row, so an input of only blank rows touches nothing
    // and reports 0 imported.
    if (!statements) {
      auto prepared = UpsertStatements::prepare(conn, columns);
      if (!prepared) return make_error(prepared.error());
      statements.emplace(std::move(prepared).value());
    }
    // One transaction for the whole import: the rows before a failing row
    // are committed all the same, so the outcome is that of row-by-row writes.
    if (!in_transaction) {
      // BEGIN IMMEDIATE takes the write lock at the start, so the busy wait happens here rather
      // than on a later write.
      if (auto begun = exec_batch(conn, "BEGIN IMMEDIATE"); !begun) return make_error(begun.error());
      in_transaction = true;
    }
    if (auto written = statements->run(rows[i]); !written) {
      failure = written.error();
      failed_at = i;
    } else {
      ++result.imported;
    }
  }
  // The prepared statements are destroyed before the commit and before the replay below, which
  // prepares its own.
  statements.reset();

  if (in_transaction) {
    bool committed = false;
    bool row_failed = failure.has_value();
    // A nonzero autocommit here means SQLite already ended the transaction, as it does after an
    // automatic rollback; then no COMMIT is tried and committed stays false.
    if (sqlite3_get_autocommit(conn) == 0) {
      auto commit = exec_batch(conn, "COMMIT");
      committed = commit.ok();
      if (!committed) {
        (void)exec_batch(conn, "ROLLBACK");
        if (!failure) {
          failure = commit.error();
          // Setting failed_at to rows.size() makes the replay below cover every row.
          failed_at = rows.size();
        }
      }
    }
    // SQLite rolls the whole transaction back on some errors (a full disk,
    // an I/O error), and a commit can fail: write the rows before the failure
    // again one by one so that they are not lost with it.
    if (!committed) {
      // The count restarts because the lost rows are written again and counted afresh. With 10
      // rows, row 7 failing and the transaction lost, rows 0 to 6 are replayed and the error of
      // row 7 is still returned.
      result.imported = 0;
      auto again = UpsertStatements::prepare(conn, columns);
      std::optional<std::string> again_error;
      if (!again) again_error = again.error();
      // The replay runs in autocommit mode, one write per row, and stops at its first error.
      for (std::size_t i = 0; !again_error && i < failed_at; ++i) {
        if (is_blank(rows[i].partNumber)) continue;
        if (auto written = again->run(rows[i]); !written)
          again_error = written.error();
        else
          ++result.imported;
      }
      // Only the commit had failed and every row is now written: a success.
      if (!row_failed) failure = again_error;
    }
  }
  // On a failure only the error text is returned; the number of rows that were written does not
  // reach the caller.
  if (failure) return make_error(*failure);
  result.message = "Imported " + std::to_string(result.imported) + " parts";
  return result;
}

// Deleting a part number that has no row succeeds and changes nothing.
Result<void> delete_part(sqlite3* conn, const std::string& part_number) {
  auto stmt = Statement::prepare(conn, "DELETE FROM parts WHERE part_number = ?1");
  if (!stmt) return make_error(stmt.error());
  if (auto bound = stmt->bind_text(1, std::string_view(part_number)); !bound) return make_error(bound.error());
  return stmt->run();
}

}  // namespace corvadel::db
