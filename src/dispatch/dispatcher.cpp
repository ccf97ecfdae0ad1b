#include "dispatch/dispatcher.h"

#include <exception>

namespace corvadel {

void Dispatcher::add(std::string name, CommandHandler handler) { commands_[std::move(name)] = std::move(handler); }

bool Dispatcher::has(const std::string& name) const { return commands_.find(name) != commands_.end(); }

CommandReply Dispatcher::dispatch(CommandContext& ctx, const std::string& name, const json& args) const {
  CommandReply reply;
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    reply.error = "Command " + name + " not found";
    return reply;
  }
  try {
    Args decoded(name, args);
    Result<json> result = it->second(ctx, decoded);
    if (result.ok()) {
      reply.ok = true;
      reply.value = std::move(result).value();
    } else {
      reply.error = result.error();
    }
  } catch (const ArgDecodeError& e) {
    reply.error = e.what();
  } catch (const std::exception& e) {
    // A command must never take the host down; its failure becomes the reply.
    reply.error = e.what();
  }
  return reply;
}

std::string reply_to_text(CommandReply&& reply) {
  json answer = json::object();
  // Moved, not copied: a result can be megabytes (a whole part list).
  if (reply.ok) answer["ok"] = std::move(reply.value);
  else answer["error"] = std::move(reply.error);
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace corvadel
