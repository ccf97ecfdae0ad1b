// The download road: the page's blob: downloads are saved under a temporary
// name in the downloads folder and moved to a free name when complete; the
// page hears `corvadel:download-saved` or `corvadel:download-failed`.

#include "shell/download_road.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/downloads.h"
#include "core/file_io.h"
#include "core/json_util.h"

namespace corvadel::shell {

namespace {

// One download of the page: saved under a temporary name in the downloads
// folder and moved to a free name only when complete, so the folder never
// shows a partial file and never loses one of its own.
struct Download {
  // The program's context outlives every download; the view may go first
  // (a download still running when the window closes), so it is held weakly.
  AppContext* context = nullptr;
  WebKitWebView* view = nullptr;
  std::string name;  // the name the user will see
  std::filesystem::path folder;
  std::filesystem::path temp;
  std::string failure;  // set once the download has failed

  Download(AppContext* c, WebKitWebView* v) : context(c), view(v) {
    if (view != nullptr) g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
  }
  ~Download() {
    if (view != nullptr) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
  }
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;
};

// Tells the page, which shows the failure as a notification.
void report_download_failure(Download* job, const std::string& reason) {
  job->failure = reason;
  if (job->name.empty()) job->name = "download";
  std::string message = "Download failed: " + job->name + ": " + reason;
  std::fprintf(stderr, "%s\n", message.c_str());
  nlohmann::json log = {{"level", "error"}, {"message", message}};
  job->context->dispatcher->dispatch(*job->context->commands, "fs_append_log", log);
  if (job->view == nullptr) return;
  nlohmann::json detail = {{"fileName", job->name}, {"reason", reason}};
  std::string script = "window.dispatchEvent(new CustomEvent('corvadel:download-failed', { detail: " +
                       detail.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + " }))";
  webkit_web_view_evaluate_javascript(job->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean on_download_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* job = static_cast<Download*>(data);
  job->name = download_file_name(suggested != nullptr ? suggested : "");
  auto folder = downloads_dir();
  Result<void> made = folder ? create_dir_all(*folder) : Result<void>(make_error(folder.error()));
  if (!made) {
    report_download_failure(job, made.error());
    webkit_download_cancel(download);
    return TRUE;
  }
  job->folder = *folder;
  // What downloads killed midway left is removed before a new one starts.
  remove_download_leftovers(*folder);
  job->temp = *folder / download_temp_name();
  gchar* uri = g_filename_to_uri(job->temp.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* job = static_cast<Download*>(data);
  if (job->failure.empty()) report_download_failure(job, download_failure_text(job->folder, error->message));
}

void on_download_finished(WebKitDownload*, gpointer data) {
  auto* job = static_cast<Download*>(data);
  if (job->temp.empty()) return;
  if (!job->failure.empty()) {
    ::unlink(job->temp.c_str());
    return;
  }
  auto placed = place_download(job->temp, job->folder, job->name);
  if (!placed) {
    ::unlink(job->temp.c_str());
    report_download_failure(job, placed.error());
    return;
  }
  // The page names the file as it was saved: "<name> (1)" when the name was taken.
  if (job->view == nullptr) return;
  nlohmann::json detail = {{"fileName", job->name}, {"savedName", placed->filename().string()}};
  std::string script = "window.dispatchEvent(new CustomEvent('corvadel:download-saved', { detail: " +
                       detail.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + " }))";
  webkit_web_view_evaluate_javascript(job->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* job = new Download(static_cast<AppContext*>(data), webkit_download_get_web_view(download));
  g_object_set_data_full(
      G_OBJECT(download), "corvadel-download", job, +[](gpointer p) { delete static_cast<Download*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_download_decide_destination), job);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), job);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), job);
}

}  // namespace

void attach_download_road(WebKitWebContext* web, AppContext* context) {
  g_signal_connect(web, "download-started", G_CALLBACK(on_download_started), context);
}

}  // namespace corvadel::shell
