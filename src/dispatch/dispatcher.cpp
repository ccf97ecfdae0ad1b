#include "dispatch/dispatcher.h"

#include <gio/gio.h>

#include <cstdio>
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
    member_ = &members.emplace(std::move(k), nullptr).first->second;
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
         name == "fs_write_text_file";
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
    // Most requests hold no escape at all; a model of megabytes is then not copied first.
    if (text.find("\\u") == std::string_view::npos)
      parsed.value = parse_moving_strings(text);
    else
      parsed.value = parse_moving_strings(replace_lone_surrogate_escapes(text));
  } catch (const json::parse_error& e) {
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
