#include "commands/thermal_model_commands.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/downloads.h"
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
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

constexpr std::array<std::int16_t, 256> base64_table() {
  std::array<std::int16_t, 256> t{};
  for (auto& v : t) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int16_t>(i);
  return t;
}

// The model's bytes: raw bytes (the request body road) in memory or spooled
// to a file, base64 text, or (as older pages send it) a list of byte values.
// Raw bytes are used where they lie, so a large model is held once, or not
// at all.
struct ModelBytes {
  std::string owned;
  const json::binary_t* raw = nullptr;
  // Bytes held by the caller.
  std::optional<std::string_view> lent;
  int spool = -1;
  std::uint64_t spool_size = 0;

  std::string_view view() const {
    if (raw != nullptr) return {reinterpret_cast<const char*>(raw->data()), raw->size()};
    return lent ? *lent : std::string_view(owned);
  }
  std::uint64_t size() const { return spool >= 0 ? spool_size : view().size(); }
  // Up to `n` bytes from `at` (fewer only at the end), read into `buf` when spooled.
  Result<std::string_view> piece(std::uint64_t at, char* buf, std::size_t n) const {
    if (spool < 0) return view().substr(static_cast<std::size_t>(at), n);
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(spool, buf + got, n - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return make_error(os_error_text(errno));
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return std::string_view(buf, got);
  }
};

constexpr std::size_t kPiece = 1 << 16;

// Whether the file at `path` holds exactly the model's bytes (read in
// pieces, so a large model is never held twice).
bool holds(const std::filesystem::path& path, const ModelBytes& model) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) != model.size()) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return false;
  std::vector<char> buf(kPiece);
  std::vector<char> own(model.spool >= 0 ? kPiece : 0);
  std::uint64_t at = 0;
  for (;;) {
    std::size_t n = std::fread(buf.data(), 1, buf.size(), f.get());
    if (n == 0) break;
    auto mine = model.piece(at, own.data(), n);
    if (!mine || *mine != std::string_view(buf.data(), n)) return false;
    at += n;
  }
  return at == model.size() && std::ferror(f.get()) == 0;
}

ModelBytes model_bytes(const Args& args) {
  const json& v = args.value("data");
  ModelBytes out;
  if (int fd = spooled_bytes_fd(v); fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) args.fail("data", os_error_text(errno));
    out.spool = fd;
    out.spool_size = static_cast<std::uint64_t>(st.st_size);
    return out;
  }
  if (v.is_binary()) {
    out.raw = &v.get_binary();
    return out;
  }
  if (v.is_string()) {
    auto decoded = decode_base64(v.get_ref<const std::string&>());
    if (!decoded) args.fail("data", decoded.error());
    out.owned = std::move(decoded).value();
  } else {
    std::vector<std::uint8_t> list = args.byte_list("data");
    out.owned.assign(reinterpret_cast<const char*>(list.data()), list.size());
  }
  return out;
}

// Writes the model's bytes into `fd` from where they lie, a piece at a time when spooled.
Result<void> write_model(int fd, const ModelBytes& model) {
  if (model.spool < 0) return write_all(fd, model.view());
  std::vector<char> buf(kPiece);
  for (std::uint64_t at = 0; at < model.size();) {
    auto piece = model.piece(at, buf.data(), buf.size());
    if (!piece) return make_error(piece.error());
    if (piece->empty()) return make_error("the model's bytes ended early");
    if (auto written = write_all(fd, *piece); !written) return written;
    at += piece->size();
  }
  return {};
}

// Gives the spooled model's unnamed file the free name `target`, complete
// and synced as a whole-file write leaves it: the bytes are not written a
// second time. False where it cannot be (another file system, a spool that
// had to be named, the name taken meanwhile): the caller copies instead.
bool link_spool(int spool, const std::filesystem::path& target) {
  if (::fsync(spool) != 0) return false;
  std::string self = "/proc/self/fd/" + std::to_string(spool);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

Result<std::filesystem::path> store_model(const std::filesystem::path& store, std::string_view file_name,
                                          const ModelBytes& model) {
  if (auto made = create_dir_all(store); !made) return make_error(made.error());
  std::string cleaned = clean_thermal_model_name(file_name);
  // "", "." and ".." name the store or its parent: never write there.
  struct stat st {};
  if (::stat((store / cleaned).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return make_error(os_error_text(EISDIR));
  // A name held by other bytes belongs to another part's model: never
  // replace it. The same bytes under the name are that model already.
  // A free name must fit the folder's limit on a name as the given one did: "<255 bytes> (1)" would not.
  // A given name that is too long already fails with the system's text.
  long limit = ::pathconf(store.c_str(), _PC_NAME_MAX);
  std::size_t max_bytes = limit > 32 ? static_cast<std::size_t>(limit) : 255;
  if (cleaned.size() > max_bytes) max_bytes = std::numeric_limits<std::size_t>::max();
  std::string name = free_file_name(
      cleaned,
      [&](const std::string& candidate) {
        std::filesystem::path p = store / candidate;
        return ::lstat(p.c_str(), &st) == 0 && !holds(p, model);
      },
      max_bytes);
  std::filesystem::path target = store / name;
  if (holds(target, model)) return target;
  if (model.spool >= 0 && link_spool(model.spool, target)) return target;
  if (auto written = write_file_atomic_with(target, [&](int fd) { return write_model(fd, model); }); !written)
    return make_error(written.error());
  return target;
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
    if (keeps(c))
      out.append(p, next);
    else
      out += '_';
    p = next;
  }
  return out;
}

Result<std::string> decode_base64(std::string_view text) {
  static constexpr auto kTable = base64_table();
  std::size_t len = text.size();
  if (len % 4 != 0) return make_error("invalid base64: length " + std::to_string(len) + " is not a multiple of 4");
  std::size_t pad = 0;
  if (len >= 1 && text[len - 1] == '=') ++pad;
  if (len >= 2 && text[len - 2] == '=') ++pad;
  std::string out;
  out.resize(len / 4 * 3 - pad);
  std::size_t o = 0;
  for (std::size_t i = 0; i < len; i += 4) {
    bool last = i + 4 == len;
    std::int32_t a = kTable[static_cast<unsigned char>(text[i])];
    std::int32_t b = kTable[static_cast<unsigned char>(text[i + 1])];
    std::int32_t c = last && pad == 2 ? 0 : kTable[static_cast<unsigned char>(text[i + 2])];
    std::int32_t d = last && pad >= 1 ? 0 : kTable[static_cast<unsigned char>(text[i + 3])];
    if ((a | b | c | d) < 0) return make_error("invalid base64: unexpected character near offset " + std::to_string(i));
    std::uint32_t n = (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                      (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
    out[o++] = static_cast<char>(n >> 16);
    if (o < out.size()) out[o++] = static_cast<char>((n >> 8) & 0xff);
    if (o < out.size()) out[o++] = static_cast<char>(n & 0xff);
  }
  return out;
}

Result<std::filesystem::path> store_thermal_model(const std::filesystem::path& store, std::string_view file_name,
                                                  std::string_view bytes) {
  ModelBytes model;
  model.lent = bytes;
  return store_model(store, file_name, model);
}

Result<json> fs_save_thermal_model(CommandContext&, const Args& args) {
  std::string file_name = args.string("fileName");
  ModelBytes bytes = model_bytes(args);
  // The store belongs to the settings folder, so models stay put when the
  // database folder moves.
  auto stored = store_model(settings::settings_dir() / "thermal-models", file_name, bytes);
  if (!stored) return make_error(stored.error());
  return json(make_valid_utf8(stored->native()));
}

}  // namespace corvadel::commands
