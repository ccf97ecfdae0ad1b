/*
 * Builds one dialog request from the open or save options and shows it, asking the portal first
 * and running zenity only when no portal took the request. The chosen path is returned as UTF-8
 * text. The same file derives the case-blind globs both backends use and the name a save dialog
 * proposes.
 */
#include "dialogs/file_dialog.h"

#include <glib.h>

#include <filesystem>

#include "core/json_util.h"
#include "core/white_space.h"
#include "dialogs/dialog_request.h"

namespace corvadel::dialogs {

namespace detail {

// Each ASCII letter becomes a bracket pair of its lower and upper form, and other bytes pass
// unchanged: "st-p" gives "*.[sS][tT]-[pP]".
std::string any_case_glob(std::string_view extension) {
  std::string glob = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      glob += '[';
      glob += g_ascii_tolower(c);
      glob += g_ascii_toupper(c);
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

}  // namespace detail

namespace {

std::optional<std::string> absolute_folder(const std::optional<std::string>& folder) {
  // Unset or empty leaves the start folder to the dialog; a relative folder is made absolute
  // against the working folder, and the text passes unchanged if that fails.
  if (!folder || folder->empty()) return std::nullopt;
  std::error_code ec;
  auto path = std::filesystem::absolute(*folder, ec);
  return ec ? *folder : path.string();
}

std::optional<std::string> show(const detail::DialogRequest& request) {
  detail::PortalAnswer portal = detail::portal_pick(request);
  // A portal answer decides even when it is a cancel, so the user never sees a second dialog.
  std::optional<std::string> path = portal.answered ? std::move(portal.path) : detail::zenity_pick(request);
  if (!path) return std::nullopt;
  return make_valid_utf8(*path);
}

}  // namespace

std::optional<std::string> pick_open_file(const OpenFileOptions& options) {
  detail::DialogRequest request;
  request.kind = detail::DialogKind::open_file;
  request.title = options.title;
  request.filters = options.filters;
  request.folder = absolute_folder(options.initial_folder);
  return show(request);
}

std::optional<std::string> pick_save_path(const SaveFileOptions& options) {
  detail::DialogRequest request;
  request.kind = detail::DialogKind::save_file;
  request.title = options.title;
  request.filters = options.filters;
  request.proposed_name = options.proposed_name;
  request.folder = absolute_folder(options.initial_folder);
  return show(request);
}

std::string proposed_file_name(std::string_view given, std::initializer_list<std::string_view> suffixes,
                               std::string_view fallback) {
  std::string name = make_valid_utf8(given);
  if (is_blank(name)) return std::string(fallback);
  // Suffixes are matched against a lowercased copy, so they match only when given in lowercase;
  // the name returned keeps its own case.
  g_autofree char* lower = g_utf8_strdown(name.c_str(), static_cast<gssize>(name.size()));
  std::string_view lowered(lower);
  for (std::string_view suffix : suffixes) {
    if (lowered.ends_with(suffix)) return name;
  }
  // "part" with {".step", ".stp"} gives "part.step".
  return suffixes.size() == 0 ? name : name + std::string(*suffixes.begin());
}

}  // namespace corvadel::dialogs
