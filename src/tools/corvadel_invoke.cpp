// Runs named commands without a window: one JSON request per input line,
// {"cmd": NAME, "args": {...}}, one answer line each, {"ok": RESULT} or {"error": TEXT}.
#include <glib.h>

#include <iostream>
#include <optional>
#include <string>

#include "core/file_io.h"
#include "db/db_state.h"
#include "dispatch/dispatcher.h"
#include "settings/settings.h"

int main() {
  using corvadel::json;
  std::ios::sync_with_stdio(false);

  // As the program does at start: a file a killed run left half rewritten gets its old content back.
  corvadel::restore_unfinished_writes();
  corvadel::DbState db(corvadel::settings::get_configured_db_dir() / "corvadel.db");
  const corvadel::Dispatcher dispatcher = corvadel::make_command_dispatcher();
  corvadel::CommandContext ctx{db};
  GMainContext* main_context = g_main_context_default();

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    corvadel::ParsedRequest parsed = corvadel::parse_request_text(line);
    const std::string* name = corvadel::request_text(parsed.value, "cmd");
    if (name == nullptr) {
      corvadel::CommandReply bad;
      bad.error = "expected a line {\"cmd\": NAME, \"args\": {...}}";
      std::cout << corvadel::reply_to_text(std::move(bad)) << '\n' << std::flush;
      continue;
    }
    auto it = parsed.value.find("args");
    json args = (it == parsed.value.end() || it->is_null()) ? json::object() : std::move(*it);
    // The same road as the window's: long commands run on a worker and answer in the main context.
    std::optional<std::string> answer;
    dispatcher.dispatch_async(ctx, *name, std::move(args), [&answer](corvadel::CommandReply&& reply) {
      answer = corvadel::reply_to_text(std::move(reply));
    });
    while (!answer) g_main_context_iteration(main_context, TRUE);
    std::cout << *answer << '\n' << std::flush;
  }
  return 0;
}
