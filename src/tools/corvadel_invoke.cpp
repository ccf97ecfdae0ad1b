// Runs named commands without a window: one JSON request per input line,
// {"cmd": NAME, "args": {...}}, one answer line each, {"ok": RESULT} or {"error": TEXT}.
#include <iostream>
#include <string>

#include "db/db_state.h"
#include "dispatch/dispatcher.h"
#include "settings/settings.h"

int main() {
  using corvadel::json;
  std::ios::sync_with_stdio(false);

  corvadel::DbState db(corvadel::settings::get_configured_db_dir() / "corvadel.db");
  const corvadel::Dispatcher dispatcher = corvadel::make_command_dispatcher();
  corvadel::CommandContext ctx{db};

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    json request = json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      corvadel::CommandReply bad;
      bad.error = "expected a line {\"cmd\": NAME, \"args\": {...}}";
      std::cout << corvadel::reply_to_text(std::move(bad)) << '\n' << std::flush;
      continue;
    }
    static const json kEmpty = json::object();
    auto it = request.find("args");
    const json& args = (it == request.end() || it->is_null()) ? kEmpty : *it;
    std::cout << corvadel::reply_to_text(dispatcher.dispatch(ctx, request["cmd"].get<std::string>(), args)) << '\n'
              << std::flush;
  }
  return 0;
}
