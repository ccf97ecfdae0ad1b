/*
 * Turns the page's JSON description of a file input into open-dialog options. Title and filter
 * name are read as trimmed UTF-8 text and replaced by defaults when empty. The accept list is
 * split on commas, and only entries starting with a dot that are plain extensions are kept,
 * lowercased and without duplicates, in a single filter.
 */
#include "dialogs/file_input.h"

#include <glib.h>

#include <algorithm>
#include <string_view>

#include "core/json_util.h"
#include "core/white_space.h"

namespace corvadel::dialogs {

namespace {

// A missing member, a non-string member or a description that is no object all read as "", which
// callers treat as absent.
std::string text_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return std::string(trim_white_space(make_valid_utf8(it->get_ref<const std::string&>())));
}

// Only letters, digits and inner dots, dashes, pluses and underscores: the
// extension becomes a glob and a zenity filter word, where "*", "[", "|" or
// a blank would mean something else.
bool plain_extension(std::string_view ext) {
  // An extension must be 1 to 32 bytes and begin and end with a letter or digit, so "tar.gz"
  // passes while "gz." or "-gz" does not.
  if (ext.empty() || ext.size() > 32 || !g_ascii_isalnum(ext.front()) || !g_ascii_isalnum(ext.back())) return false;
  return std::all_of(ext.begin(), ext.end(),
                     [](char c) { return g_ascii_isalnum(c) || c == '.' || c == '-' || c == '+' || c == '_'; });
}

std::vector<std::string> accepted_extensions(std::string_view accept) {
  std::vector<std::string> extensions;
  // Each pass takes one comma-separated entry, and the remainder after the last comma is the last
  // entry: ".Zip, image/png,.zip" yields only "zip".
  while (!accept.empty()) {
    size_t comma = accept.find(',');
    std::string_view entry = trim_white_space(accept.substr(0, comma));
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    if (!entry.starts_with('.')) continue;  // a media type
    std::string ext(entry.substr(1));
    // Lowercasing comes before the duplicate test, so ".ZIP" and ".zip" count once.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return g_ascii_tolower(c); });
    if (plain_extension(ext) && std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) {
      extensions.push_back(std::move(ext));
    }
  }
  return extensions;
}

}  // namespace

OpenFileOptions file_input_dialog(const nlohmann::json& described) {
  OpenFileOptions options;
  options.title = text_member(described, "title");
  // An empty or blank title from the page falls back to the default.
  if (options.title.empty()) options.title = kFileInputTitle;
  std::vector<std::string> extensions = accepted_extensions(text_member(described, "accept"));
  if (!extensions.empty()) {
    std::string name = text_member(described, "filterName");
    // The name is zenity's filter word before " | ".
    std::replace(name.begin(), name.end(), '|', '/');
    options.filters.push_back({name.empty() ? kFileInputFilterName : name, std::move(extensions)});
  }
  return options;
}

std::optional<std::string> pick_for_file_input(const nlohmann::json& described) {
  return pick_open_file(file_input_dialog(described));
}

}  // namespace corvadel::dialogs
