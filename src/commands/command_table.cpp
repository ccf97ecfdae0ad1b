// The one table of named commands: from a command's name to its entry function.
#include "commands/log_commands.h"
#include "dispatch/dispatcher.h"

namespace corvadel {

namespace {

struct CommandEntry {
  const char* name;
  Result<json> (*handler)(CommandContext&, const Args&);
};

constexpr CommandEntry kCommands[] = {
    {"fs_append_log", &commands::fs_append_log},
};

}  // namespace

Dispatcher make_command_dispatcher() {
  Dispatcher d;
  for (const auto& entry : kCommands) d.add(entry.name, entry.handler);
  return d;
}

}  // namespace corvadel
