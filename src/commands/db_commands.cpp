#include "commands/db_commands.h"

#include "db/db_state.h"
#include "db/materials.h"
#include "db/parts.h"

namespace corvadel::commands {

namespace {

// Every library command: connect when needed, then run the operation while
// holding the connection lock.
template <class Operation>
Result<json> with_connection(DbState& state, Operation&& operation) {
  if (auto connected = state.ensure_connected(); !connected) return make_error(connected.error());
  auto guard = state.get_conn();
  if (!guard) return make_error(guard.error());
  return operation(guard->get());
}

template <class T>
Result<json> as_json(Result<T> result) {
  if (!result) return make_error(result.error());
  return db::to_json(*result);
}

Result<json> as_null(const Result<void>& result) {
  if (!result) return make_error(result.error());
  return json(nullptr);
}

db::PartRecordInput part_input_arg(const Args& args, const char* key, const json& value) {
  auto input = db::part_input_from_json(value);
  if (!input) args.fail(key, input.error());
  return std::move(input).value();
}

// The optional `columns`: the data fields a write sets on a part already
// stored; without it, every field (the earlier callers' full replacement).
db::PartColumns part_columns_arg(const Args& args) {
  const json* given = args.find("columns");
  if (given == nullptr || given->is_null()) return db::PartColumns::all();
  auto columns = db::PartColumns::named(args.string_list("columns"));
  if (!columns) args.fail("columns", columns.error());
  return *columns;
}

}  // namespace

Result<json> db_get_parts(CommandContext& ctx, const Args& args) {
  std::string q = args.optional_string("q").value_or("");
  // Written straight from the query: the whole list can be megabytes.
  return with_connection(ctx.db, [&](sqlite3* conn) -> Result<json> {
    auto text = db::get_parts_json(conn, q);
    if (!text) return make_error(text.error());
    return prewritten_json(std::move(text).value());
  });
}

Result<json> db_upsert_part(CommandContext& ctx, const Args& args) {
  auto part = part_input_arg(args, "part", args.value("part"));
  const db::PartColumns columns = part_columns_arg(args);
  return with_connection(ctx.db, [&](sqlite3* conn) { return as_json(db::upsert_part(conn, part, columns)); });
}

Result<json> db_delete_part(CommandContext& ctx, const Args& args) {
  std::string part_number = args.string("partNumber");
  return with_connection(ctx.db, [&](sqlite3* conn) { return as_null(db::delete_part(conn, part_number)); });
}

Result<json> db_batch_get_parts(CommandContext& ctx, const Args& args) {
  auto part_numbers = args.string_list("partNumbers");
  // Answered without touching the database, so it works even while the library cannot be opened.
  if (part_numbers.empty()) return json::array();
  return with_connection(ctx.db, [&](sqlite3* conn) { return as_json(db::batch_get_parts(conn, part_numbers)); });
}

Result<json> db_import_rows(CommandContext& ctx, const Args& args) {
  const json& value = args.value("rows");
  if (!value.is_array()) args.fail("rows", json_type_mismatch(value, "a sequence"));
  std::vector<db::PartRecordInput> rows;
  rows.reserve(value.size());
  // Every row is decoded before the first is written.
  for (const auto& row : value) rows.push_back(part_input_arg(args, "rows", row));
  const db::PartColumns columns = part_columns_arg(args);
  return with_connection(ctx.db, [&](sqlite3* conn) { return as_json(db::import_rows(conn, rows, columns)); });
}

Result<json> db_get_materials(CommandContext& ctx, const Args& args) {
  std::string q = args.optional_string("q").value_or("");
  return with_connection(ctx.db, [&](sqlite3* conn) { return as_json(db::get_materials(conn, q)); });
}

Result<json> db_upsert_material(CommandContext& ctx, const Args& args) {
  auto input = db::material_input_from_json(args.value("material"));
  if (!input) args.fail("material", input.error());
  return with_connection(ctx.db, [&](sqlite3* conn) { return as_json(db::upsert_material(conn, *input)); });
}

Result<json> db_delete_material(CommandContext& ctx, const Args& args) {
  std::int64_t id = args.int64("id");
  return with_connection(ctx.db, [&](sqlite3* conn) { return as_null(db::delete_material(conn, id)); });
}

}  // namespace corvadel::commands
