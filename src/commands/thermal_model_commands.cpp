#include "commands/thermal_model_commands.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/file_io.h"
#include "core/json_util.h"
#include "settings/settings.h"

namespace corvadel::commands {

namespace {

bool keeps(gunichar c) {
  if (c == '-' || c == '.' || c == '_') return true;
  switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER: return true;
    default: return false;
  }
}

}  // namespace

std::string clean_thermal_model_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const char* p = name.data();
  const char* end = p + name.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += '_';
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    if (keeps(c)) out.append(p, next);
    else out += '_';
    p = next;
  }
  return out;
}

Result<json> fs_save_thermal_model(CommandContext&, const Args& args) {
  std::string file_name = args.string("fileName");
  std::vector<std::uint8_t> data = args.byte_list("data");

  // The store belongs to the settings folder, so models stay put when the
  // database folder moves.
  std::filesystem::path store = settings::settings_dir() / "thermal-models";
  if (auto made = create_dir_all(store); !made) return make_error(made.error());
  std::filesystem::path target = store / clean_thermal_model_name(file_name);
  // "", "." and ".." name the store or its parent: never write there.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return make_error(os_error_text(EISDIR));
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (auto written = write_file_atomic(target, bytes); !written) return make_error(written.error());
  return json(make_valid_utf8(target.native()));
}

}  // namespace corvadel::commands
