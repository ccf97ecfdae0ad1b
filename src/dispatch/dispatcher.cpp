#include "dispatch/dispatcher.h"

#include <cstdio>
#include <exception>

#include <gio/gio.h>

#include "core/json_util.h"

namespace corvadel {

namespace {

// Marks a binary value that holds a command's own JSON text.
constexpr std::uint64_t kPrewrittenSubtype = 0x4a53;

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
      if (reply.value.is_binary() && reply.value.get_binary().has_subtype() &&
          reply.value.get_binary().subtype() == kPrewrittenSubtype) {
        const auto& bytes = reply.value.get_binary();
        reply.value_text.assign(bytes.begin(), bytes.end());
        reply.value = nullptr;
      }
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
  return name == "export_step_solid_from_project" || name == "fs_copy_file" || name == "db_import_rows";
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
  g_task_set_task_data(task, job, +[](gpointer p) { delete static_cast<AsyncJob*>(p); });
  g_task_run_in_thread(task, run_job);
  g_object_unref(task);
}

ParsedRequest parse_request_text(std::string_view text) {
  ParsedRequest parsed;
  try {
    parsed.value = json::parse(replace_lone_surrogate_escapes(text));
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

json prewritten_json(std::string text) {
  return json::binary(json::binary_t::container_type(text.begin(), text.end()), kPrewrittenSubtype);
}

json reply_value(const CommandReply& reply) {
  if (reply.ok && !reply.value_text.empty()) return json::parse(reply.value_text);
  return reply.value;
}

std::string reply_to_text(CommandReply&& reply) {
  if (reply.ok && !reply.value_text.empty()) return "{\"ok\":" + reply.value_text + "}";
  json answer = json::object();
  // Moved, not copied: a result can be megabytes (a whole part list).
  if (reply.ok) answer["ok"] = std::move(reply.value);
  else answer["error"] = std::move(reply.error);
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace corvadel
