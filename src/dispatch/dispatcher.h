#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/result.h"
#include "dispatch/args.h"

namespace corvadel {

class DbState;

// What a command may use besides its arguments: the shell's managed state.
struct CommandContext {
  DbState& db;
};

using CommandHandler = std::function<Result<json>(CommandContext&, const Args&)>;

struct CommandReply {
  bool ok = false;
  json value;         // the result when ok
  std::string error;  // the failure text otherwise
};

class Dispatcher {
 public:
  void add(std::string name, CommandHandler handler);
  bool has(const std::string& name) const;
  // Runs one request to completion; every request gets exactly one reply.
  CommandReply dispatch(CommandContext& ctx, const std::string& name, const json& args) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> commands_;
};

// The reply as the page and the driver receive it: {"ok": value} or {"error": text}.
std::string reply_to_text(CommandReply&& reply);

// The dispatcher with every named command of the program registered.
Dispatcher make_command_dispatcher();

}  // namespace corvadel
