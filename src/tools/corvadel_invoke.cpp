// Runs named commands without a window: one JSON request per input line,
// {"cmd": NAME, "args": {...}}, one answer line each, {"ok": RESULT} or {"error": TEXT}.
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands/log_commands.h"
#include "core/file_io.h"
#include "db/db_state.h"
#include "dispatch/dispatcher.h"
#include "settings/settings.h"

namespace {

// Lines of standard input read in large blocks: std::getline takes a
// noticeable part of a second for a request of megabytes.
class LineReader {
 public:
  // The next line without its line feed; false once the input has ended.
  bool next(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
      if (pos_ == len_) {
        // read(2), not fread: a request must be answered before the writer sends more or closes.
        ssize_t n;
        do n = ::read(STDIN_FILENO, buf_.data(), buf_.size());
        while (n < 0 && errno == EINTR);
        len_ = n > 0 ? static_cast<std::size_t>(n) : 0;
        pos_ = 0;
        if (len_ == 0) return any;
      }
      any = true;
      const char* start = buf_.data() + pos_;
      const auto* nl = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      if (nl != nullptr) {
        line.append(start, nl);
        pos_ = static_cast<std::size_t>(nl - buf_.data()) + 1;
        return true;
      }
      line.append(start, len_ - pos_);
      pos_ = len_;
    }
  }

 private:
  std::vector<char> buf_ = std::vector<char>(1 << 16);
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

}  // namespace

int main() {
  using corvadel::json;
  std::ios::sync_with_stdio(false);

  // As the program does at start: a file a killed run left half rewritten gets its old content back.
  (void)corvadel::commands::append_log_messages("warning", corvadel::restore_unfinished_writes());
  corvadel::DbState db(corvadel::settings::get_configured_db_dir() / "corvadel.db");
  const corvadel::Dispatcher dispatcher = corvadel::make_command_dispatcher();
  corvadel::CommandContext ctx{db};
  GMainContext* main_context = g_main_context_default();

  LineReader input;
  std::string line;
  while (input.next(line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    corvadel::ParsedRequest parsed = corvadel::parse_request_text(line);
    // A request of megabytes (a model's bytes) is not kept beside its parsed form.
    if (line.capacity() > (1u << 20)) std::string().swap(line);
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
