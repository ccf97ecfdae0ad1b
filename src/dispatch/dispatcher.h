#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
  // The result when ok: a value, or JSON text the command wrote itself (see
  // prewritten_json), which reply_to_text carries unchanged.
  json value;
  std::string error;  // the failure text otherwise
};

// A result a command has already written as JSON text (a long list written
// straight from a query); the reply carries the text unchanged. The bytes
// are moved, not copied: the text can be megabytes.
json prewritten_json(std::vector<std::uint8_t> text);
// The text of a prewritten result, else nullptr.
const std::vector<std::uint8_t>* prewritten_text(const json& value);

// A raw bytes argument the body road wrote to an unnamed file instead of
// holding it: a binary value naming the file's descriptor, which stays open
// until the command has answered. The page's JSON can never make one.
json spooled_bytes(int fd);
// The descriptor such a value names, else -1.
int spooled_bytes_fd(const json& value);

// The result of an ok reply as a value, whichever way the command gave it.
json reply_value(const CommandReply& reply);

class Dispatcher {
 public:
  void add(std::string name, CommandHandler handler);
  bool has(const std::string& name) const;
  // Runs one request to completion; every request gets exactly one reply.
  CommandReply dispatch(CommandContext& ctx, const std::string& name, const json& args) const;
  // The same, but a long command (runs_on_worker) runs on a worker thread of
  // GLib's pool; `done` is called with the reply in the caller's thread-default
  // main context once it ends. The others run at once, `done` before returning.
  // `ctx` and the dispatcher must outlive the call.
  void dispatch_async(CommandContext& ctx, const std::string& name, json args,
                      std::function<void(CommandReply&&)> done) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> commands_;
};

// The commands that can take seconds (large copies and writes, exports,
// imports); none of them touches the window.
bool runs_on_worker(std::string_view name);

// One request text from the page or the driver. A lone UTF-16 surrogate escape
// reads as U+FFFD; a text that is not JSON leaves `value` discarded and
// `error` holding the JSON reader's description.
struct ParsedRequest {
  json value;
  std::string error;
};
ParsedRequest parse_request_text(std::string_view text);

// The member `key` of a request object when it is a text, else nullptr; never throws.
const std::string* request_text(const json& request, const char* key);

// The reply as the page and the driver receive it: {"ok": value} or {"error": text}.
std::string reply_to_text(CommandReply&& reply);

// The dispatcher with every named command of the program registered.
Dispatcher make_command_dispatcher();

}  // namespace corvadel
