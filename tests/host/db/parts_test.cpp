/*
 * Tests the part-library commands end to end through Library: searching with db_get_parts, single
 * writes with db_upsert_part, bulk writes with db_import_rows, exact lookups with
 * db_batch_get_parts, and db_delete_part. The Parts fixture upserts six parts before each test, so
 * the counts such as 6, 9 and 11 below start from that set. RawDb opens the same database file
 * beside the commands. It back-dates timestamps, plants values the commands would never write, or
 * adds triggers, and then the commands are called again to see how they handle those rows. Error
 * replies are compared as exact text.
 */
#include "db/parts.h"

#include <gtest/gtest.h>

#include <regex>

#include "db/db_state.h"
#include "settings/data_test_support.h"
#include "sqlite_test_util.h"
#include "test_support.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;

// Keeps the reply's own order, so comparing the result against a vector checks the order as well
// as which parts came back.
std::vector<std::string> part_numbers(const json& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p["partNumber"].get<std::string>());
  return out;
}

class Parts : public ::testing::Test {
 protected:
  // The six parts are chosen so that each search case can tell them apart. abc and ABC-1 differ
  // only in letter case, and Z9 holds abc only inside its vendorCode. Q7 has a blank in its
  // description, 10K has a null description, and a_c has a literal underscore in its number.
  void SetUp() override {
    for (const json& part : {json{{"partNumber", "abc"}}, json{{"partNumber", "ABC-1"}},
                             json{{"partNumber", "Z9"}, {"vendorCode", "xabcx"}},
                             json{{"partNumber", "Q7"}, {"description", "has a blank"}},
                             json{{"partNumber", "10K"}, {"description", nullptr}},
                             json{{"partNumber", "a_c"}, {"description", "literal underscore"}}})
      lib_.ok("db_upsert_part", {{"part", part}});
  }
  Library lib_;
};

TEST_F(Parts, GetPartsQueries) {
  // Every expected list is in byte order of part number: digits and capitals sort before lowercase
  // letters, and '_' (0x5F) sorts before 'b' (0x62), so a_c comes before abc.
  const std::vector<std::string> all = {"10K", "ABC-1", "Q7", "Z9", "a_c", "abc"};
  // For "abc", ABC-1 matches regardless of letter case and Z9 matches through vendorCode "xabcx",
  // while 10K, Q7 and a_c hold no abc anywhere. A null or empty q behaves like no q at all, and
  // the quoted SQL text is matched as plain text, so it finds nothing.
  struct Case {
    json args;
    std::vector<std::string> expected;
  } cases[] = {
      {json::object(), all},
      {{{"q", nullptr}}, all},
      {{{"q", ""}}, all},
      {{{"q", "abc"}}, {"ABC-1", "Z9", "abc"}},
      {{{"q", "a_c"}}, {"ABC-1", "Z9", "a_c", "abc"}},  // "_" matches any one character
      {{{"q", " "}}, {"Q7", "a_c"}},                    // not trimmed: only rows with a blank
      {{{"q", "%"}}, all},
      {{{"q", "zzz-no-match"}}, {}},
      {{{"q", "'; DROP TABLE parts; --"}}, {}},
      {{{"q", "ü"}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(part_numbers(lib_.ok("db_get_parts", c.args)), c.expected) << c.args.dump();
  // With no arguments at all the command still returns all six parts.
  EXPECT_EQ(lib_.ok("db_get_parts").size(), all.size());
}

TEST_F(Parts, RecordsCarryEveryKey) {
  json p = lib_.ok("db_upsert_part", {{"part",
                                       {{"partNumber", "FULL001"},
                                        {"vendorCode", "V"},
                                        {"description", "D"},
                                        {"power", 1},
                                        {"rja", 2.5},
                                        {"rjb", 3},
                                        {"rjc", 4},
                                        {"tjLimit", 125},
                                        {"tcLimit", 100},
                                        {"packageType", "QFN"},
                                        {"footprint", "QFN-F"},
                                        {"height", 0.8},
                                        {"thermalModelPath", "/m.zip"},
                                        {"materialName", "TIM-3"},
                                        {"id", 999},
                                        {"createdAt", "x"}}}});
  // The id and createdAt given in the input are ignored: the row gets its own integer id and a
  // time of the form YYYY-MM-DD HH:MM:SS.
  EXPECT_TRUE(p["id"].is_number_integer());
  EXPECT_NE(p["id"], 999);
  // A whole number sent for a REAL field comes back as a floating value, so 1 reads as 1.0.
  EXPECT_EQ(p["power"], 1.0);
  EXPECT_EQ(p["tjLimit"], 125.0);
  EXPECT_EQ(p["height"], 0.8);
  EXPECT_EQ(p["materialName"], "TIM-3");
  EXPECT_TRUE(std::regex_match(p["createdAt"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  // The 17 keys are the 14 input fields plus id, createdAt and updatedAt.
  EXPECT_EQ(p.size(), 17u);
  // The 14-value array form decodes the same.
  json again =
      lib_.ok("db_upsert_part",
              {{"part", {"FULL001", "V", "D", 1, 2.5, 3, 4, 125, 100, "QFN", "QFN-F", 0.8, "/m.zip", "TIM-3"}}});
  // Only updatedAt may differ between the two writes. Everything else, id and createdAt included,
  // matches, which shows the array form reached the same row.
  again.erase("updatedAt");
  p.erase("updatedAt");
  EXPECT_EQ(again, p);
}

TEST_F(Parts, UpsertIsAFullReplacementKeyedByTheExactText) {
  json first = lib_.ok("db_upsert_part",
                       {{"part", {{"partNumber", "P1"}, {"vendorCode", "V"}, {"rja", 3}, {"footprint", "F"}}}});
  // Back-dating both times lets the test see updatedAt change while createdAt stays, without
  // waiting for the clock to tick.
  RawDb(lib_.db_file()).exec("UPDATE parts SET created_at = '2020-01-01 00:00:00', updated_at = created_at");
  json second = lib_.ok("db_upsert_part", {{"part", {{"partNumber", "P1"}, {"power", 2}}}});
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["createdAt"], "2020-01-01 00:00:00");
  EXPECT_NE(second["updatedAt"], "2020-01-01 00:00:00");
  EXPECT_EQ(second["power"], 2.0);
  // The second write names only power, so every field it leaves out is set to null, even though
  // the first write had set it.
  for (const char* cleared : {"vendorCode", "rja", "footprint", "description", "materialName"})
    EXPECT_TRUE(second[cleared].is_null()) << cleared;

  // Part numbers are not trimmed, so " P1 " is a different key and gets its own row.
  json framed = lib_.ok("db_upsert_part", {{"part", {{"partNumber", " P1 "}}}});
  EXPECT_NE(framed["id"], first["id"]);
  EXPECT_EQ(framed["partNumber"], " P1 ");
  json quoted = lib_.ok("db_upsert_part", {{"part", {{"partNumber", "O'Brien\"; --"}}}});
  EXPECT_EQ(quoted["partNumber"], "O'Brien\"; --");
  // The count is the six fixture parts plus P1, " P1 " and the quoted number.
  EXPECT_EQ(lib_.ok("db_get_parts").size(), 9u);
}

// A write that names its columns sets only those on a stored part: the
// workbook's columns, the dialog's fields. A new part still takes them all.
TEST_F(Parts, ANamedColumnWriteKeepsTheOtherColumns) {
  const json full = {{"partNumber", "FULL"},
                     {"vendorCode", "V"},
                     {"description", "kept"},
                     {"power", 1.5},
                     {"rja", 3},
                     {"rjb", 4},
                     {"rjc", 5},
                     {"tjLimit", 125},
                     {"tcLimit", 100},
                     {"packageType", "QFN"},
                     {"footprint", "QFN-16"},
                     {"height", 0.9},
                     {"thermalModelPath", "/m/x.zip"},
                     {"materialName", "Typical Plastic Package"}};
  json before = lib_.ok("db_upsert_part", {{"part", full}});
  // The old updated_at makes it visible when the named-column import below refreshes the time.
  RawDb(lib_.db_file()).exec("UPDATE parts SET updated_at = '2020-01-01 00:00:00'");

  json after = lib_.ok(
      "db_import_rows",
      {{"rows", {{{"partNumber", "FULL"}, {"power", 9.9}}, {{"partNumber", "NEW"}, {"power", 1}, {"footprint", "F"}}}},
       {"columns", {"power"}}});
  EXPECT_EQ(after["imported"], 2);
  json parts = lib_.ok("db_batch_get_parts", {{"partNumbers", {"FULL", "NEW"}}});
  // The test does not rely on the order of the batch reply; it picks each record out by its
  // partNumber.
  json stored = parts[0]["partNumber"] == "FULL" ? parts[0] : parts[1];
  json fresh = parts[0]["partNumber"] == "FULL" ? parts[1] : parts[0];
  // The stored part must equal its earlier self with only power changed, so every column not named
  // in columns survives.
  json expected = before;
  expected["power"] = 9.9;
  expected.erase("updatedAt");
  EXPECT_NE(stored["updatedAt"], "2020-01-01 00:00:00");
  stored.erase("updatedAt");
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(fresh["footprint"], "F");  // a new part takes what the row has

  // A named column the input leaves out is cleared: the dialog emptied it.
  json cleared = lib_.ok("db_upsert_part", {{"part", {{"partNumber", "FULL"}, {"description", "new"}}},
                                            {"columns", {"description", "power", "materialName"}}});
  // With columns listing description, power and materialName, the two the input leaves out become
  // null. Columns that are not listed, such as footprint, packageType and rja, keep their stored
  // values.
  EXPECT_EQ(cleared["description"], "new");
  EXPECT_TRUE(cleared["power"].is_null());
  EXPECT_TRUE(cleared["materialName"].is_null());
  EXPECT_EQ(cleared["footprint"], "QFN-16");
  EXPECT_EQ(cleared["packageType"], "QFN");
  EXPECT_EQ(cleared["rja"], 3.0);

  // No column named: the stored part is left as it is; null is the full replacement of before.
  RawDb(lib_.db_file()).exec("UPDATE parts SET updated_at = '2020-01-01 00:00:00'");
  // An empty columns list still counts the row as imported. The unchanged updatedAt shows that the
  // stored row was not written at all.
  json untouched = lib_.ok("db_import_rows", {{"rows", {{{"partNumber", "FULL"}}}}, {"columns", json::array()}});
  EXPECT_EQ(untouched["imported"], 1);
  EXPECT_EQ(lib_.ok("db_batch_get_parts", {{"partNumbers", {"FULL"}}})[0]["updatedAt"], "2020-01-01 00:00:00");
  // A null columns value acts like no columns key and replaces the whole part, so footprint is
  // cleared.
  json replaced = lib_.ok("db_upsert_part", {{"part", {{"partNumber", "FULL"}}}, {"columns", nullptr}});
  EXPECT_TRUE(replaced["footprint"].is_null());

  // partNumber is the key and cannot be listed as a column. The error names that field even though
  // power is valid.
  EXPECT_EQ(lib_.error("db_upsert_part", {{"part", {{"partNumber", "FULL"}}}, {"columns", {"power", "partNumber"}}}),
            "invalid args `columns` for command `db_upsert_part`: unknown part field `partNumber`");
  // columns must be an array; a bare string is refused while the arguments are decoded.
  EXPECT_EQ(lib_.error("db_import_rows", {{"rows", json::array()}, {"columns", "power"}}),
            "invalid args `columns` for command `db_import_rows`: invalid type: string \"power\", expected a sequence");
}

// A part number of blanks would be a row nothing can name; the refusal
// writes nothing, and an import still skips such rows.
TEST_F(Parts, ABlankPartNumberIsRefused) {
  const std::size_t before = lib_.ok("db_get_parts").size();
  // An empty string, spaces, and a mix of space, tab and newline are all refused with the same
  // message.
  for (const char* blank : {"", "   ", " \t\n"}) {
    EXPECT_EQ(lib_.error("db_upsert_part", {{"part", {{"partNumber", blank}, {"power", 1}}}}),
              "Part number cannot be empty")
        << '"' << blank << '"';
  }
  EXPECT_EQ(lib_.ok("db_get_parts").size(), before);
  // The row count is checked straight in SQLite, so no blank-numbered row slipped in under some
  // other form.
  EXPECT_EQ(RawDb(lib_.db_file()).one("SELECT count(*) FROM parts WHERE trim(part_number) = ''"), "0");
  // The import skips the blank row without failing and counts only B1.
  EXPECT_EQ(lib_.ok("db_import_rows", {{"rows", {{{"partNumber", "  "}}, {{"partNumber", "B1"}}}}})["imported"], 1);
}

// The list is written straight from the query; it must read exactly as the
// records' own JSON, whatever the stored texts and numbers hold.
TEST_F(Parts, TheListTextIsTheRecordsAsJson) {
  // These rows hold values the commands would never write: quotes, a backslash and control
  // characters, texts cast from raw bytes, -0.0, very large and very small numbers, an integer too
  // big for an exact double, and odd or empty timestamps.
  RawDb(lib_.db_file())
      .exec(
          "INSERT INTO parts (part_number, vendor_code, description, power, rja, rjb, rjc, tj_limit, height, "
          "created_at, updated_at) VALUES "
          "('Q\"uo\\te', 'tab' || char(9) || 'x', char(1, 31, 127) || 'ü€😀', 2, -0.0, 1e300, 5e-324, 0.1, "
          "123456789.125, '2020-01-01T00:00:00.000+00:00', ''), "
          "(CAST(X'FF61' AS TEXT), CAST(X'610062' AS TEXT), 'lf' || char(10, 13, 8, 12) || '/', 3, NULL, NULL, "
          "NULL, NULL, 1e-7, '2020-01-01 00:00:00', 'x'), "
          "('BIG', CAST(X'E282' AS TEXT), CAST(X'EDA080' AS TEXT), 9007199254740993, 1.5e-10, -7, 1e21, 1e22, "
          "0.30000000000000004, '', '')");
  // The connection is opened once here, so get_conn below has one to hand out.
  auto connected = lib_.db().ensure_connected();
  ASSERT_TRUE(connected.ok()) << connected.error();
  for (const char* q : {"", "a", "Q", "%", "zzz-none"}) {
    SCOPED_TRACE(q);
    std::string written, expected;
    {
      // The braces release the guard before lib_.call needs the connection for the reply check.
      auto guard = lib_.db().get_conn();
      ASSERT_TRUE(guard.ok()) << guard.error();
      // get_parts_json writes the text straight from the query. get_parts builds records, which
      // to_json then dumps compactly, without escaping non-ASCII, and with invalid UTF-8 replaced
      // by the replacement character. Both must give the same bytes.
      auto text = db::get_parts_json(guard->get(), q);
      auto records = db::get_parts(guard->get(), q);
      ASSERT_TRUE(text.ok() && records.ok());
      written.assign(text->begin(), text->end());
      expected = db::to_json(*records).dump(-1, ' ', false, db::json::error_handler_t::replace);
    }
    EXPECT_EQ(written, expected);
    // The command reply is that same text wrapped as the value of ok.
    EXPECT_EQ(reply_to_text(lib_.call("db_get_parts", {{"q", q}})), "{\"ok\":" + expected + "}");
  }
}

TEST_F(Parts, BatchGet) {
  // A duplicate number yields one record, and an unknown number is simply absent.
  EXPECT_EQ(part_numbers(lib_.ok("db_batch_get_parts", {{"partNumbers", {"abc", "abc", "NOPE"}}})),
            (std::vector<std::string>{"abc"}));
  EXPECT_EQ(lib_.ok("db_batch_get_parts", {{"partNumbers", {"ABC"}}}), json::array());  // exact match only
  auto found = part_numbers(lib_.ok("db_batch_get_parts", {{"partNumbers", {"Z9", "10K", "a_c"}}}));
  // The batch reply's order is not relied on, so the found numbers are sorted before comparing.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"10K", "Z9", "a_c"}));

  // Beyond SQLite's limit on parameters per statement (as this build of it sets it).
  sqlite3* probe = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &probe), SQLITE_OK);
  // Passing -1 reads the limit without changing it, from a fresh in-memory connection of the same
  // SQLite build.
  const int limit = sqlite3_limit(probe, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  sqlite3_close(probe);
  json many = json::array();
  // The loop runs limit + 1 times, one name more than a statement may bind.
  for (int i = 0; i <= limit; ++i) many.push_back("N" + std::to_string(i));
  // The reply carries SQLite's own error text.
  EXPECT_EQ(lib_.error("db_batch_get_parts", {{"partNumbers", many}}), "too many SQL variables");
  // Dropping two names and adding abc leaves exactly limit names, which still works, and only abc
  // exists.
  many.erase(many.size() - 1);
  many.erase(many.size() - 1);
  many.push_back("abc");
  EXPECT_EQ(lib_.ok("db_batch_get_parts", {{"partNumbers", many}}).size(), 1u);
}

// A blank row is skipped and not counted. A duplicate number counts twice, and the later row's
// power of 2 is the one stored.
TEST_F(Parts, ImportCountsSkipsBlanksAndLaterRowsWin) {
  struct Case {
    json rows;
    const char* message;
  } cases[] = {
      {json::array(), "Imported 0 parts"},
      {{{{"partNumber", "I1"}}}, "Imported 1 parts"},
      {{{{"partNumber", "I1"}}, {{"partNumber", "  \t"}}, {{"partNumber", "I2"}}}, "Imported 2 parts"},
      {{{{"partNumber", "I3"}, {"power", 1}}, {{"partNumber", "I3"}, {"power", 2}}}, "Imported 2 parts"},
  };
  for (const auto& c : cases) {
    json result = lib_.ok("db_import_rows", {{"rows", c.rows}});
    EXPECT_EQ(result["message"], c.message);
    // The result holds only imported and message.
    EXPECT_EQ(result.size(), 2u);
  }
  EXPECT_EQ(lib_.ok("db_batch_get_parts", {{"partNumbers", {"I3"}}})[0]["power"], 2.0);
  EXPECT_EQ(lib_.ok("db_batch_get_parts", {{"partNumbers", {"I1", "I2"}}}).size(), 2u);
}

// Each case has a good R1 row beside a bad one. Decoding fails before anything is written, so the
// fixture's six parts are all that remain.
TEST_F(Parts, ImportRefusesABadRowBeforeWritingAny) {
  struct Case {
    json rows;
    std::string error;
  } cases[] = {
      {{{{"partNumber", "R1"}}, {{"power", 1}}},
       "invalid args `rows` for command `db_import_rows`: missing field `partNumber`"},
      {{{{"partNumber", "R1"}}, {{"partNumber", "R2"}, {"power", "7"}}},
       "invalid args `rows` for command `db_import_rows`: invalid type: string \"7\", expected f64"},
      {json::array({json::array({"R1", nullptr})}),
       "invalid args `rows` for command `db_import_rows`: invalid length 2, expected struct "
       "PartRecordInput with 14 elements"},
      {json::array({"R1"}),
       "invalid args `rows` for command `db_import_rows`: invalid type: string \"R1\", expected struct "
       "PartRecordInput"},
  };
  for (const auto& c : cases) EXPECT_EQ(lib_.error("db_import_rows", {{"rows", c.rows}}), c.error) << c.rows.dump();
  // A number given as partNumber is refused as a type error and is not turned into text.
  EXPECT_EQ(lib_.error("db_upsert_part", {{"part", {{"partNumber", 5}}}}),
            "invalid args `part` for command `db_upsert_part`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(lib_.error("db_upsert_part", json::object()),
            "invalid args `part` for command `db_upsert_part`: command db_upsert_part missing required key part");
  EXPECT_EQ(lib_.ok("db_get_parts").size(), 6u);
}

TEST_F(Parts, AFailingRowEndsTheImportAndKeepsTheRowsBeforeIt) {
  RawDb raw(lib_.db_file());
  // Stand-ins for a row the database refuses: one failing only its own
  // statement, one that makes SQLite roll back the whole transaction.
  raw.exec(
      "CREATE TRIGGER refuse_abort BEFORE INSERT ON parts WHEN NEW.part_number = 'BAD-ABORT' "
      "BEGIN SELECT RAISE(ABORT, 'refused: abort'); END;"
      "CREATE TRIGGER refuse_rollback BEFORE INSERT ON parts WHEN NEW.part_number = 'BAD-ROLLBACK' "
      "BEGIN SELECT RAISE(ROLLBACK, 'refused: rollback'); END;");
  // Each import writes prefix/1, skips the blank, writes prefix/2, fails on the trigger's part
  // number, and never reaches prefix/3.
  for (const char* bad : {"BAD-ABORT", "BAD-ROLLBACK"}) {
    std::string prefix = std::string(bad) + "/";
    json rows = {{{"partNumber", prefix + "1"}},
                 {{"partNumber", " "}},
                 {{"partNumber", prefix + "2"}},
                 {{"partNumber", bad}},
                 {{"partNumber", prefix + "3"}}};
    std::string expected = bad == std::string("BAD-ABORT") ? "refused: abort" : "refused: rollback";
    // The error is the trigger's RAISE message as it stands.
    EXPECT_EQ(lib_.error("db_import_rows", {{"rows", rows}}), expected);
    // Exactly prefix/1 and prefix/2 remain, even after RAISE(ROLLBACK) ends SQLite's transaction,
    // and prefix/3 was never written.
    EXPECT_EQ(part_numbers(lib_.ok("db_batch_get_parts", {{"partNumbers", {prefix + "1", prefix + "2", prefix + "3"}}}))
                  .size(),
              2u)
        << bad;
    EXPECT_EQ(lib_.ok("db_batch_get_parts", {{"partNumbers", {prefix + "3"}}}), json::array()) << bad;
  }
  // The connection is left in a clean state for the next command.
  lib_.ok("db_upsert_part", {{"part", {{"partNumber", "AFTER01"}}}});
  // The count is six fixture parts plus two kept rows from each of the two imports, plus AFTER01.
  EXPECT_EQ(raw.one("SELECT count(*) FROM parts"), "11");
}

TEST_F(Parts, DeleteAndColumnTypeErrors) {
  // Deleting a number that is not stored returns null without an error.
  EXPECT_EQ(lib_.ok("db_delete_part", {{"partNumber", "NOPE"}}), nullptr);
  EXPECT_EQ(lib_.ok("db_delete_part", {{"partNumber", "ABC"}}), nullptr);  // exact text only
  EXPECT_EQ(lib_.ok("db_get_parts").size(), 6u);
  EXPECT_EQ(lib_.ok("db_delete_part", {{"partNumber", "ABC-1"}}), nullptr);
  EXPECT_EQ(lib_.ok("db_get_parts").size(), 5u);

  RawDb(lib_.db_file()).exec("UPDATE parts SET power = 'hot' WHERE part_number = 'abc'");
  // Reading a stored text where power should be fails for the whole list. Index 4 counts from id
  // at 0.
  EXPECT_EQ(lib_.error("db_get_parts"), "Invalid column type Text at index: 4, name: power");
  // A query that does not reach the bad abc row still succeeds.
  EXPECT_EQ(lib_.ok("db_get_parts", {{"q", "Z9"}}).size(), 1u);
  RawDb(lib_.db_file()).exec("UPDATE parts SET power = 7 WHERE part_number = 'abc'");
  // An integer stored in power reads back as 7.0.
  EXPECT_EQ(lib_.ok("db_batch_get_parts", {{"partNumbers", {"abc"}}})[0]["power"], 7.0);
}

}  // namespace
}  // namespace corvadel::testing
