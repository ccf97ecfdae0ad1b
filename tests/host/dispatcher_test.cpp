/*
 * Tests the command dispatcher's contract. Argument readers must name the key and command when a
 * value is missing, null, mistyped or out of range. Thrown exceptions must become error texts.
 * Request texts must parse exactly as nlohmann::json parses them. Lone surrogate escapes must be
 * replaced. Some commands run on a worker and answer through the caller's GLib main context. Small
 * dispatchers built here keep each command's behaviour visible, while make_command_dispatcher
 * supplies the program's own table.
 */
#include "dispatch/dispatcher.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <thread>

#include "core/json_util.h"
#include "db/db_state.h"

namespace corvadel {
namespace {

// A small dispatcher with one command per argument kind.
Dispatcher make_probe() {
  // One command per Args reader, each returning what it read, so the reply shows the converted
  // value.
  Dispatcher d;
  d.add("probe_string", [](CommandContext&, const Args& a) -> Result<json> { return json(a.string("path")); });
  d.add("probe_optional", [](CommandContext&, const Args& a) -> Result<json> {
    auto q = a.optional_string("q");
    return q ? json(*q) : json(nullptr);
  });
  d.add("probe_int", [](CommandContext&, const Args& a) -> Result<json> { return json(a.int64("id")); });
  d.add("probe_bytes", [](CommandContext&, const Args& a) -> Result<json> { return json(a.byte_list("data")); });
  // Reads sourcePath before destPath, so when both are bad the error names sourcePath.
  d.add("probe_two", [](CommandContext&, const Args& a) -> Result<json> {
    auto s = a.string("sourcePath");
    auto t = a.string("destPath");
    return json(s + t);
  });
  d.add("probe_fails", [](CommandContext&, const Args&) -> Result<json> { return make_error("it failed"); });
  return d;
}

TEST(Dispatcher, AnswersEveryCase) {
  DbState db("/nonexistent/corvadel.db");
  CommandContext ctx{db};
  Dispatcher d = make_probe();
  // Errors read "invalid args `key` for command `name`: detail". Command names are matched
  // case-sensitively, extra keys are ignored, and optional_string treats absent and null alike.
  // 9223372036854775808 is 2^63, one past the largest i64, so it is refused. Bytes must lie in 0
  // to 255. Arguments that are not an object read as missing keys.
  struct Case {
    const char* name;
    const char* cmd;
    const char* args;
    bool ok;
    const char* expect;  // the result as JSON text, or the error text
  } cases[] = {
      {"unknown command", "nope", "{}", false, "Command nope not found"},
      {"names are case-sensitive", "Probe_string", "{}", false, "Command Probe_string not found"},
      {"missing key", "probe_string", "{}", false,
       "invalid args `path` for command `probe_string`: command probe_string missing required key path"},
      {"null for a string", "probe_string", R"({"path":null})", false,
       "invalid args `path` for command `probe_string`: invalid type: null, expected a string"},
      {"extra keys ignored", "probe_string", R"({"path":"a","other":1})", true, R"("a")"},
      {"optional absent", "probe_optional", "{}", true, "null"},
      {"optional null", "probe_optional", R"({"q":null})", true, "null"},
      {"optional given", "probe_optional", R"({"q":"x"})", true, R"("x")"},
      {"id as a string", "probe_int", R"({"id":"7"})", false,
       "invalid args `id` for command `probe_int`: invalid type: string \"7\", expected i64"},
      {"id as a float", "probe_int", R"({"id":1.5})", false,
       "invalid args `id` for command `probe_int`: invalid type: floating point `1.5`, expected i64"},
      {"id out of range", "probe_int", R"({"id":9223372036854775808})", false,
       "invalid args `id` for command `probe_int`: invalid value: integer `9223372036854775808`, expected i64"},
      {"negative id", "probe_int", R"({"id":-3})", true, "-3"},
      {"byte above 255", "probe_bytes", R"({"data":[1,256]})", false,
       "invalid args `data` for command `probe_bytes`: invalid value: integer `256`, expected u8"},
      {"negative byte", "probe_bytes", R"({"data":[-1]})", false,
       "invalid args `data` for command `probe_bytes`: invalid value: integer `-1`, expected u8"},
      {"bytes", "probe_bytes", R"({"data":[0,255]})", true, "[0,255]"},
      {"first bad argument decides", "probe_two", R"({"destPath":1})", false,
       "invalid args `sourcePath` for command `probe_two`: command probe_two missing required key sourcePath"},
      {"command's own failure", "probe_fails", "{}", false, "it failed"},
      {"arguments not an object", "probe_string", "[]", false,
       "invalid args `path` for command `probe_string`: command probe_string missing required key path"},
  };
  // Successes are compared as compact JSON text, failures by their exact message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandReply r = d.dispatch(ctx, c.cmd, json::parse(c.args));
    ASSERT_EQ(r.ok, c.ok) << r.error;
    if (c.ok)
      EXPECT_EQ(r.value.dump(), c.expect);
    else
      EXPECT_EQ(r.error, c.expect);
  }
}

TEST(Dispatcher, ProgramTableKnowsTheLogCommand) {
  Dispatcher d = make_command_dispatcher();
  EXPECT_TRUE(d.has("fs_append_log"));
  EXPECT_FALSE(d.has("nope"));
}

// std exceptions answer with their what() text, nlohmann's type errors included. Anything else
// thrown gives "command <name> failed".
TEST(Dispatcher, AThrowingCommandAnswersWithItsText) {
  DbState db("/nonexistent/corvadel.db");
  CommandContext ctx{db};
  Dispatcher d;
  d.add("throws_logic", [](CommandContext&, const Args&) -> Result<json> { throw std::logic_error("broken inside"); });
  // get<int> on a string throws json::type_error.
  d.add("throws_json", [](CommandContext&, const Args& a) -> Result<json> { return json(a.value("x").get<int>()); });
  d.add("throws_other", [](CommandContext&, const Args&) -> Result<json> { throw 42; });
  EXPECT_EQ(d.dispatch(ctx, "throws_logic", json::object()).error, "broken inside");
  EXPECT_EQ(d.dispatch(ctx, "throws_json", json{{"x", "text"}}).error,
            "[json.exception.type_error.302] type must be number, but is string");
  EXPECT_EQ(d.dispatch(ctx, "throws_other", json::object()).error, "command throws_other failed");
}

// Requests are read without copying their texts; the value must be the one
// the JSON reader itself builds, key order and repeated keys included.
TEST(Dispatcher, RequestsReadAsTheJsonReaderReadsThem) {
  // 3 << 20 gives three MiB of 'b', far longer than the other texts.
  const std::string big(3 << 20, 'b');
  // Covers repeated keys ("b" twice, "a" twice), where the result must keep what json::parse
  // keeps. Also covers 1e300, 2^64-1, the smallest i64, escapes, nesting and surrounding
  // whitespace.
  const std::string texts[] = {
      R"({"cmd":"c","args":{"b":1,"a":[1,-2,3.5,1e300,true,false,null,"x",[],{}],"b":2}})",
      R"({"z":{"y":{"x":[[["deep"]],{"k":"v"}]}},"a":18446744073709551615,"n":-9223372036854775808})",
      R"([1,{"a":"é\n\"\\"},[2,[3,[4]]]])",
      R"("only a text")",
      R"(  {"a" : 1 , "a" : {"b":[]} }  )",
      R"({"data":")" + big + R"("})",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    ParsedRequest parsed = parse_request_text(text);
    ASSERT_FALSE(parsed.value.is_discarded()) << parsed.error;
    EXPECT_EQ(parsed.value.dump(), json::parse(text).dump());
  }
  // For malformed texts the error must equal the parse_error's what() text exactly. If json::parse
  // accepts a text anyway, the case fails.
  for (const char* bad : {"{\"a\":", "[1,2", "{\"a\" 1}", "", "{}}"}) {
    ParsedRequest parsed = parse_request_text(bad);
    EXPECT_TRUE(parsed.value.is_discarded()) << bad;
    try {
      json unexpected = json::parse(bad);
      ADD_FAILURE() << bad << " parsed as " << unexpected.dump();
    } catch (const json::parse_error& e) {
      EXPECT_EQ(parsed.error, e.what());
    }
  }
}

// A number beyond a double's range reads as null; inside the arguments the command is refused with it named.
TEST(Dispatcher, NumbersOutOfRangeRefuseTheirRequestOnly) {
  Dispatcher d = make_probe();
  DbState db("/nonexistent/corvadel.db");
  CommandContext ctx{db};
  // 1e400 and -2E+999 lie beyond a double's range. Inside args, the error names the key that holds
  // such a number, here q for a value nested deep within it. The "1e400" inside string s is only
  // text. Outside args, such a number just reads as null, and the request goes on.
  struct Case {
    const char* text;
    const char* error;  // nullptr: the arguments stay an object
  } cases[] = {
      {R"({"cmd":"probe_int","args":{"id":1e400}})",
       "invalid args `id` for command `probe_int`: number `1e400` is out of range"},
      {R"({"cmd":"probe_int","args":{"s":"1e400 \"}","q":{"deep":[1,-2E+999]}}})",
       "invalid args `q` for command `probe_int`: number `-2E+999` is out of range"},
      {R"({"cmd":"probe_int","n":1e400,"args":{"id":3}})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedRequest parsed = parse_request_text(c.text);
    ASSERT_FALSE(parsed.value.is_discarded()) << parsed.error;
    // cmd stays readable even when another part of the request was out of range.
    EXPECT_EQ(*request_text(parsed.value, "cmd"), "probe_int");
    CommandReply reply = d.dispatch(ctx, "probe_int", parsed.value["args"]);
    if (c.error) {
      EXPECT_EQ(reply.error, c.error);
    } else {
      EXPECT_TRUE(reply.ok);
      EXPECT_TRUE(parsed.value["n"].is_null());
    }
  }
}

// Messages of any shape are read without throwing; only a text counts as a text.
TEST(Dispatcher, RequestsOfTheWrongShapeAreReadWithoutThrowing) {
  // request_text gives a pointer only when an object request holds a string under the key. Any
  // other type, a missing key, or an array or string request gives nullptr. A lone surrogate in
  // the token comes back as replacement bytes, as in the next test.
  struct Case {
    const char* text;
    const char* token;  // nullptr: no text token
    const char* cmd;
  } cases[] = {
      {R"({"token":[1]})", nullptr, nullptr},
      {R"({"token":7,"cmd":"settings_get"})", nullptr, "settings_get"},
      {R"({"cmd":"settings_get"})", nullptr, "settings_get"},
      {R"({"token":"t","cmd":["settings_get"]})", "t", nullptr},
      {R"({"token":"t","cmd":null,"op":{}})", "t", nullptr},
      {R"(["token","t"])", nullptr, nullptr},
      {R"("t")", nullptr, nullptr},
      {R"({"token":"t\ud800","cmd":"c"})", "t\xEF\xBF\xBD", "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedRequest parsed = parse_request_text(c.text);
    ASSERT_FALSE(parsed.value.is_discarded()) << parsed.error;
    const std::string* token = request_text(parsed.value, "token");
    const std::string* cmd = request_text(parsed.value, "cmd");
    if (c.token)
      EXPECT_EQ(*token, c.token);
    else
      EXPECT_EQ(token, nullptr);
    if (c.cmd)
      EXPECT_EQ(*cmd, c.cmd);
    else
      EXPECT_EQ(cmd, nullptr);
  }
  ParsedRequest bad = parse_request_text("{token");
  EXPECT_TRUE(bad.value.is_discarded());
  // The error is nlohmann's own text, with line, column and the last bytes read.
  EXPECT_EQ(bad.error,
            "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing object key - "
            "invalid literal; last read: '{to'; expected string literal");
}

TEST(Dispatcher, LoneSurrogateEscapesBecomeTheReplacementCharacter) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"(["\ud83d"])", R"(["\ufffd"])"},
      {R"(["\udE00x"])", R"(["\ufffdx"])"},
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},
      {R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},
      {R"(["\\ud83d"])", R"(["\\ud83d"])"},
      {R"(["\\\ud83d"])", R"(["\\\ufffd"])"},
      {R"({"\ud800":1})", R"({"\ufffd":1})"},
      {R"(["\u00e9\n"])", R"(["\u00e9\n"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_lone_surrogate_escapes(c.in), c.out) << c.in;
}

// The long commands run on a worker and answer in the caller's main context; the others answer at once.
TEST(Dispatcher, LongCommandsRunOnAWorkerAndAnswerOnTheCallersThread) {
  DbState db("/nonexistent/corvadel.db");
  CommandContext ctx{db};
  Dispatcher d;
  std::thread::id ran_on;
  // Records which thread ran the command, to compare with the test's own.
  auto probe = [&ran_on](CommandContext&, const Args& a) -> Result<json> {
    ran_on = std::this_thread::get_id();
    return json(a.string("x"));
  };
  // Both names get the same probe; only the name decides where it runs.
  d.add("fs_copy_file", probe);
  d.add("settings_get", probe);
  EXPECT_TRUE(runs_on_worker("export_step_solid_from_project"));
  EXPECT_TRUE(runs_on_worker("db_import_rows"));
  EXPECT_TRUE(runs_on_worker("fs_write_text_file"));
  EXPECT_TRUE(runs_on_worker("update_fetch_manifest"));
  EXPECT_FALSE(runs_on_worker("fs_pick_step_save_path"));

  const auto self = std::this_thread::get_id();
  std::optional<std::string> answer;
  std::thread::id answered_on;
  // reply_to_text gives {"ok":value} for a success and {"error":text} for a failure, as the
  // expected texts below show.
  auto done = [&](CommandReply&& r) {
    answered_on = std::this_thread::get_id();
    answer = reply_to_text(std::move(r));
  };
  // An inline command calls done before dispatch_async returns.
  d.dispatch_async(ctx, "settings_get", json{{"x", "now"}}, done);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, R"({"ok":"now"})");
  EXPECT_EQ(ran_on, self);

  answer.reset();
  // A worker command has not answered on return. Its answer is queued to the default main context,
  // so the loop below must iterate it, and done then runs on this thread.
  d.dispatch_async(ctx, "fs_copy_file", json{{"x", "later"}}, done);
  EXPECT_FALSE(answer.has_value());
  while (!answer) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(*answer, R"({"ok":"later"})");
  EXPECT_NE(ran_on, self);
  EXPECT_EQ(answered_on, self);

  answer.reset();
  // Argument errors from a worker command arrive the same way, through the main context.
  d.dispatch_async(ctx, "fs_copy_file", json::object(), done);
  while (!answer) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(*answer,
            R"({"error":"invalid args `x` for command `fs_copy_file`: command fs_copy_file missing required key x"})");
}

}  // namespace
}  // namespace corvadel
