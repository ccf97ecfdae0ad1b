#include <gtest/gtest.h>

#include "db/db_state.h"
#include "dispatch/dispatcher.h"

namespace corvadel {
namespace {


// A small dispatcher with one command per argument kind.
Dispatcher make_probe() {
  Dispatcher d;
  d.add("probe_string", [](CommandContext&, const Args& a) -> Result<json> { return json(a.string("path")); });
  d.add("probe_optional", [](CommandContext&, const Args& a) -> Result<json> {
    auto q = a.optional_string("q");
    return q ? json(*q) : json(nullptr);
  });
  d.add("probe_int", [](CommandContext&, const Args& a) -> Result<json> { return json(a.int64("id")); });
  d.add("probe_bytes", [](CommandContext&, const Args& a) -> Result<json> { return json(a.byte_list("data")); });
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandReply r = d.dispatch(ctx, c.cmd, json::parse(c.args));
    ASSERT_EQ(r.ok, c.ok) << r.error;
    if (c.ok) EXPECT_EQ(r.value.dump(), c.expect);
    else EXPECT_EQ(r.error, c.expect);
  }
}

TEST(Dispatcher, ProgramTableKnowsTheLogCommand) {
  Dispatcher d = make_command_dispatcher();
  EXPECT_TRUE(d.has("fs_append_log"));
  EXPECT_FALSE(d.has("nope"));
}

}  // namespace
}  // namespace corvadel
