#include "dispatch/dispatcher.h"

#include <gio/gio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "core/json_util.h"

namespace corvadel {

namespace {

// Marks a binary value that holds a command's own JSON text.
constexpr std::uint64_t kPrewrittenSubtype = 0x4a53;
// Marks a binary value that names the descriptor of a spooled argument.
constexpr std::uint64_t kSpooledSubtype = 0x5350;
// Marks a binary value put in place of arguments that held a number out of range; it holds the refusal.
constexpr std::uint64_t kRefusedArgsSubtype = 0x5241;

// Builds the same value as json::parse, but moves each text out of the
// reader instead of copying it: a request can carry a model of megabytes.
class MovingDomBuilder {
 public:
  explicit MovingDomBuilder(json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
  bool string(json::string_t& v) { return put(std::move(v)); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    open(json::object());
    return true;
  }
  bool key(json::string_t& k) {
    auto& members = stack_.back()->get_ref<json::object_t&>();
    // A repeated key keeps its first place and takes the later value, as json::parse does.
    member_ = &members.emplace(k, nullptr).first->second;
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open(json::array());
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    throw ex;
  }

 private:
  template <class Value>
  json* place(Value&& v) {
    if (stack_.empty()) {
      root_ = json(std::forward<Value>(v));
      return &root_;
    }
    json* top = stack_.back();
    if (top->is_array()) {
      top->get_ref<json::array_t&>().emplace_back(std::forward<Value>(v));
      return &top->get_ref<json::array_t&>().back();
    }
    *member_ = json(std::forward<Value>(v));
    return member_;
  }
  template <class Value>
  bool put(Value&& v) {
    place(std::forward<Value>(v));
    return true;
  }
  void open(json container) { stack_.push_back(place(std::move(container))); }

  json& root_;
  std::vector<json*> stack_;
  json* member_ = nullptr;
};

json parse_moving_strings(std::string_view text) {
  json root;
  MovingDomBuilder builder(root);
  json::sax_parse(text.begin(), text.end(), &builder);
  return root;
}

// A copy of `text` with every number that does not fit a double (1e400) written as null, so the
// request still reads and its command can be answered with an argument error instead of the
// line being lost. `args_refusal` gets the text for the first one found inside "args".
std::string null_out_of_range_numbers(std::string_view text, std::string& args_refusal) {
  struct Frame {
    bool object;
    std::string key;
  };
  std::vector<Frame> frames;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, text.size());
      std::string_view str = text.substr(i, end - i);
      std::size_t next = text.find_first_not_of(" \t\r\n", end);
      if (!frames.empty() && frames.back().object && next != std::string_view::npos && text[next] == ':')
        frames.back().key.assign(str.substr(1, str.size() >= 2 ? str.size() - 2 : 0));
      out.append(str);
      i = end;
    } else if (c == '{' || c == '[') {
      frames.push_back({c == '{', {}});
      out += c;
      ++i;
    } else if (c == '}' || c == ']') {
      if (!frames.empty()) frames.pop_back();
      out += c;
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = text.find_first_not_of("0123456789+-.eE", i);
      if (end == std::string_view::npos) end = text.size();
      std::string token(text.substr(i, end - i));
      if (std::isfinite(std::strtod(token.c_str(), nullptr))) {
        out.append(token);
      } else {
        out.append("null");
        if (args_refusal.empty() && frames.size() >= 2 && frames[0].object && frames[0].key == "args") {
          std::string key = frames[1].object ? frames[1].key : "args";
          args_refusal.append("invalid args `")
              .append(key)
              .append("`: number `")
              .append(token)
              .append("` is out of range");
        }
      }
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

json parse_request_value(std::string_view text) {
  // Most requests hold no escape at all; a model of megabytes is then not copied first.
  if (text.find("\\u") == std::string_view::npos) return parse_moving_strings(text);
  return parse_moving_strings(replace_lone_surrogate_escapes(text));
}

}  // namespace

void Dispatcher::add(std::string name, CommandHandler handler) { commands_[std::move(name)] = std::move(handler); }

bool Dispatcher::has(const std::string& name) const { return commands_.find(name) != commands_.end(); }

CommandReply Dispatcher::dispatch(CommandContext& ctx, const std::string& name, const json& args) const {
  CommandReply reply;
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    reply.error = "Command " + name + " not found";
    return reply;
  }
  if (args.is_binary() && args.get_binary().has_subtype() && args.get_binary().subtype() == kRefusedArgsSubtype) {
    // "invalid args `key`: ..." becomes "invalid args `key` for command `name`: ..."
    std::string text(args.get_binary().begin(), args.get_binary().end());
    std::size_t colon = text.find("`: ");
    reply.error = colon == std::string::npos
                      ? text
                      : text.substr(0, colon + 1) + " for command `" + name + "`" + text.substr(colon + 1);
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
    std::fprintf(stderr, "corvadel: command %s failed: %s\n", name.c_str(), reply.error.c_str());
  } catch (...) {
    reply.error = "command " + name + " failed";
    std::fprintf(stderr, "corvadel: command %s failed with an unknown exception\n", name.c_str());
  }
  return reply;
}

bool runs_on_worker(std::string_view name) {
  // A project text of fifty megabytes takes a second to reach the disk (the sync included): the window must not wait on
  // it.
  return name == "export_step_solid_from_project" || name == "fs_copy_file" || name == "db_import_rows" ||
         name == "fs_write_text_file" || name == "update_fetch_manifest";
}

namespace {

struct AsyncJob {
  const Dispatcher* dispatcher;
  CommandContext* ctx;
  std::string name;
  json args;
  std::function<void(CommandReply&&)> done;
  CommandReply reply;
};

void run_job(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<AsyncJob*>(data);
  job->reply = job->dispatcher->dispatch(*job->ctx, job->name, job->args);
  g_task_return_boolean(task, TRUE);
}

void finish_job(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<AsyncJob*>(g_task_get_task_data(G_TASK(result)));
  job->done(std::move(job->reply));
}

}  // namespace

void Dispatcher::dispatch_async(CommandContext& ctx, const std::string& name, json args,
                                std::function<void(CommandReply&&)> done) const {
  if (!runs_on_worker(name) || !has(name)) {
    done(dispatch(ctx, name, args));
    return;
  }
  auto* job = new AsyncJob{this, &ctx, name, std::move(args), std::move(done), {}};
  GTask* task = g_task_new(nullptr, nullptr, finish_job, nullptr);
  g_task_set_task_data(
      task, job, +[](gpointer p) { delete static_cast<AsyncJob*>(p); });
  g_task_run_in_thread(task, run_job);
  g_object_unref(task);
}

ParsedRequest parse_request_text(std::string_view text) {
  ParsedRequest parsed;
  try {
    try {
      parsed.value = parse_request_value(text);
    } catch (const json::out_of_range&) {
      // A number beyond a double's range: the request is read again with it as null, and its
      // arguments are replaced by the refusal, which the dispatcher answers.
      std::string refusal;
      parsed.value = parse_request_value(null_out_of_range_numbers(text, refusal));
      if (!refusal.empty() && parsed.value.is_object()) {
        parsed.value["args"] =
            json::binary(std::vector<std::uint8_t>(refusal.begin(), refusal.end()), kRefusedArgsSubtype);
      }
    }
  } catch (const json::exception& e) {
    parsed.value = json(json::value_t::discarded);
    parsed.error = e.what();
  }
  return parsed;
}

const std::string* request_text(const json& request, const char* key) {
  if (!request.is_object()) return nullptr;
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

json prewritten_json(std::vector<std::uint8_t> text) { return json::binary(std::move(text), kPrewrittenSubtype); }

const std::vector<std::uint8_t>* prewritten_text(const json& value) {
  if (!value.is_binary()) return nullptr;
  const auto& bytes = value.get_binary();
  return bytes.has_subtype() && bytes.subtype() == kPrewrittenSubtype ? &bytes : nullptr;
}

json spooled_bytes(int fd) {
  json::binary_t::container_type bytes(sizeof fd);
  std::memcpy(bytes.data(), &fd, sizeof fd);
  return json::binary(std::move(bytes), kSpooledSubtype);
}

int spooled_bytes_fd(const json& value) {
  if (!value.is_binary()) return -1;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kSpooledSubtype || bytes.size() != sizeof(int)) return -1;
  int fd = -1;
  std::memcpy(&fd, bytes.data(), sizeof fd);
  return fd;
}

json reply_value(const CommandReply& reply) {
  if (const auto* text = reply.ok ? prewritten_text(reply.value) : nullptr) return json::parse(*text);
  return reply.value;
}

std::string reply_to_text(CommandReply&& reply) {
  if (const auto* text = reply.ok ? prewritten_text(reply.value) : nullptr) {
    // One copy into room of the final size: the text can be megabytes.
    constexpr std::string_view head = "{\"ok\":";
    std::string answer;
    answer.reserve(head.size() + text->size() + 1);
    answer.append(head);
    answer.append(reinterpret_cast<const char*>(text->data()), text->size());
    answer += '}';
    return answer;
  }
  json answer = json::object();
  // Moved, not copied: a result can be megabytes (a whole part list).
  if (reply.ok)
    answer["ok"] = std::move(reply.value);
  else
    answer["error"] = std::move(reply.error);
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace corvadel
