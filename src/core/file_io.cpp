#include "core/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <linux/falloc.h>
#include <linux/limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/json_util.h"

namespace corvadel {

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

Result<void> create_dir_all(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return make_error(os_error_text(ec.value()));
  return {};
}

Result<void> write_all(int fd, std::string_view content) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (n == 0) return make_error("failed to write whole buffer");
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

Result<void> copy_fd(int from, int to) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (n == 0) return {};
    if (auto written = write_all(to, std::string_view(buf, static_cast<size_t>(n))); !written) return written;
  }
}

namespace {

// Named temporary files are ".corvadel-<pid>-<8 hex digits>.tmp": short, so a
// target name of any legal length still leaves room, and the writer's process
// id tells a later write whether the writer is still alive.
constexpr std::string_view kTempPrefix = ".corvadel-";
constexpr std::string_view kTempSuffix = ".tmp";

// The writer's process id of a name "<prefix><pid>-<8 hex digits><suffix>", or 0.
pid_t leftover_owner(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix)) return 0;
  name.remove_prefix(prefix.size());
  name.remove_suffix(suffix.size());
  auto dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != 8) return 0;
  long pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9' || pid > 4194304) return 0;
    pid = pid * 10 + (c - '0');
  }
  for (char c : name.substr(dash + 1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
  return static_cast<pid_t>(pid);
}

// Follows a chain of symbolic links to the path it ends at, which may not exist
// (a dangling link names the file to create).
Result<std::filesystem::path> resolve_links(const std::filesystem::path& path) {
  std::filesystem::path cur = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
    if (hops >= 40) return make_error(os_error_text(ELOOP));
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink(cur.c_str(), buf.data(), buf.size());
    if (n < 0) return make_error(os_error_text(errno));
    buf.resize(static_cast<size_t>(n));
    std::filesystem::path next(buf);
    cur = next.is_absolute() ? next : cur.parent_path() / next;
  }
}

// Opens an existing regular file for rewriting without blocking on a pipe or
// device, for reading too where the user may, so its old content can be kept.
Result<int> open_in_place(const std::filesystem::path& target, bool& readable) {
  readable = true;
  int fd = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  }
  if (fd < 0) return make_error(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return make_error(kNotRegularTarget);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Result<void> pwrite_all(int fd, const char* p, size_t n, off_t at) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, at);
    if (w < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (w == 0) return make_error("failed to write whole buffer");
    p += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return {};
}

// Copies the whole content of `from` over the start of `to`, both from offset 0,
// and cuts `to` to that length.
Result<off_t> copy_over(int from, int to) {
  char buf[1 << 16];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(from, buf, sizeof buf, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (n == 0) break;
    if (auto w = pwrite_all(to, buf, static_cast<size_t>(n), at); !w) return make_error(w.error());
    at += n;
  }
  if (::ftruncate(to, at) != 0) return make_error(os_error_text(errno));
  return at;
}

std::string sha256_of(int fd) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  char buf[1 << 16];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    g_checksum_update(sum, reinterpret_cast<const guchar*>(buf), n);
    at += n;
  }
  std::string hex = g_checksum_get_string(sum);
  g_checksum_free(sum);
  return hex;
}

// The old content of a file being rewritten in place is kept in the settings
// folder as "in-place-<pid>-<hex>.old", and the new content as "<same>.new",
// beside a note "<same>.json" naming the file and the new content's length
// and hash, until the new content is whole and synced. A start after a kill
// finds the note and puts the old content back when the file is still what
// the write left: the new content's start followed by the old content's rest.
// Anything else (another program wrote the file since) is kept.
constexpr std::string_view kInPlacePrefix = "in-place-";
constexpr std::string_view kNoteSuffix = ".json";
constexpr std::string_view kOldSuffix = ".old";
constexpr std::string_view kNewSuffix = ".new";

std::filesystem::path unfinished_writes_dir() { return user_settings_dir() / "unfinished-writes"; }

// A file in `dir` for the new content, which must exist whole before the
// target's first byte changes: unnamed where the file system allows it (it
// gets the name "<stem>.new" beside the note once whole), else named so at once.
Result<int> staging_file(const std::filesystem::path& dir, const std::string& stem, bool& unnamed) {
  unnamed = true;
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  unnamed = false;
  std::filesystem::path named = dir / (stem + std::string(kNewSuffix));
  fd = ::open(named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(os_error_text(errno));
  return fd;
}

Result<void> fsync_dir(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return make_error(os_error_text(errno));
  int r = ::fsync(fd);
  int e = errno;
  ::close(fd);
  if (r != 0) return make_error(os_error_text(e));
  return {};
}

// Keeps the old content of `target` (open as `fd`) and the new content
// (`staged`, unnamed or already named) in the settings folder, and answers the
// note's path; both contents are beside it, all synced before the target is touched.
Result<std::filesystem::path> keep_old_content(int fd, const std::filesystem::path& dir, const std::string& stem,
                                               const std::filesystem::path& target, int staged, bool unnamed,
                                               off_t new_size, const std::string& new_sha) {
  const std::filesystem::path old = dir / (stem + std::string(kOldSuffix));
  const std::filesystem::path fresh = dir / (stem + std::string(kNewSuffix));
  const std::filesystem::path note = dir / (stem + std::string(kNoteSuffix));
  int out = ::open(old.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return make_error(os_error_text(errno));
  auto copied = copy_over(fd, out);
  Result<void> kept = copied ? Result<void>() : Result<void>(make_error(copied.error()));
  if (kept && ::fsync(out) != 0) kept = make_error(os_error_text(errno));
  if (::close(out) != 0 && kept) kept = make_error(os_error_text(errno));
  if (kept && ::fsync(staged) != 0) kept = make_error(os_error_text(errno));
  if (kept && unnamed) {
    std::string self = "/proc/self/fd/" + std::to_string(staged);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, fresh.c_str(), AT_SYMLINK_FOLLOW) != 0)
      kept = make_error(os_error_text(errno));
  }
  if (kept) {
    ordered_json text = ordered_json::object();
    text["target"] = target.native();
    text["newSize"] = static_cast<long long>(new_size);
    text["newSha256"] = new_sha;
    kept = write_file_atomic(note, text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  if (kept) kept = fsync_dir(dir);
  if (!kept) {
    ::unlink(note.c_str());
    ::unlink(old.c_str());
    ::unlink(fresh.c_str());
    return make_error(kept.error());
  }
  return note;
}

std::filesystem::path kept_beside(const std::filesystem::path& note, std::string_view suffix) {
  std::string name = note.filename().string();
  name.resize(name.size() - kNoteSuffix.size());
  return note.parent_path() / (name + std::string(suffix));
}

std::filesystem::path old_content_of(const std::filesystem::path& note) { return kept_beside(note, kOldSuffix); }

void forget_old_content(const std::filesystem::path& note) {
  ::unlink(note.c_str());
  ::unlink(old_content_of(note).c_str());
  ::unlink(kept_beside(note, kNewSuffix).c_str());
}

// Where `a` and `b`, read from `from` on, first differ (or the shorter ends);
// -1 on a read error.
off_t common_prefix(int a, int b, off_t from = 0) {
  std::vector<char> x(1 << 16), y(1 << 16);
  off_t at = from;
  for (;;) {
    ssize_t n = ::pread(a, x.data(), x.size(), at);
    ssize_t m = n > 0 ? ::pread(b, y.data(), static_cast<std::size_t>(n), at) : 0;
    if (n < 0 || m < 0) return -1;
    ssize_t k = 0;
    while (k < std::min(n, m) && x[k] == y[k]) ++k;
    at += k;
    if (k < n || n == 0) return at;
  }
}

// Whether `a` and `b` hold the same bytes from `from` to `to`.
bool same_range(int a, int b, off_t from, off_t to) {
  std::vector<char> x(1 << 16), y(1 << 16);
  for (off_t at = from; at < to;) {
    std::size_t want = static_cast<std::size_t>(std::min<off_t>(to - at, static_cast<off_t>(x.size())));
    ssize_t n = ::pread(a, x.data(), want, at);
    ssize_t m = ::pread(b, y.data(), want, at);
    if (n <= 0 || n != m || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0) return false;
    at += n;
  }
  return true;
}

// Whether the file open as `target` is what a rewrite in place from `old` to
// `fresh` can leave when killed before its end: the new content's first k
// bytes, then the old content from k on. The copy writes from the start and
// cuts the file to the new length only after the last byte, so the file is
// as long as the old content or, once past it, as the bytes written. Putting
// the old content back copies the same way, so a restore killed in its turn
// leaves the old content's first j bytes in front (j up to k, or all of it
// before the cut): that file is the restore's own too, and is put back again.
bool is_half_written(int target, int old, int fresh) {
  struct stat t {
  }, o{};
  if (::fstat(target, &t) != 0 || ::fstat(old, &o) != 0) return false;
  // Taking the longest old front is safe: where old and new agree, either reading holds.
  const off_t j = common_prefix(target, old);
  if (j < 0) return false;
  if (j == t.st_size && t.st_size == o.st_size) return true;
  const off_t k = common_prefix(target, fresh, j);
  if (k < 0) return false;
  if (k == t.st_size) return t.st_size >= o.st_size;
  return t.st_size == o.st_size && same_range(target, old, k, t.st_size);
}

// Puts the kept old content back into `fd`.
Result<void> put_back(const std::filesystem::path& note, int fd) {
  auto old = open_regular_for_reading(old_content_of(note));
  if (!old) return make_error(old.error());
  auto copied = copy_over(*old, fd);
  ::close(*old);
  if (!copied) return make_error(copied.error());
  if (::fsync(fd) != 0) return make_error(os_error_text(errno));
  return {};
}

bool no_room(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// Replaces the content of `target` itself, for a file whose folder refuses new
// names or whose other hard links must see the new content. The result is
// the old content or the new one, never a mix: the new content is made whole
// elsewhere first, its length is reserved in the target (a full disk fails
// before the first byte changes), and the old content is kept until the new
// one is synced, put back on a failure and by the next start after a kill.
Result<void> write_in_place(const std::filesystem::path& target, const std::function<Result<void>(int fd)>& fill) {
  const std::filesystem::path dir = unfinished_writes_dir();
  // Without a place where the old content can be kept durably (a home the
  // user may not write) a kill could leave neither the old content nor the
  // new: such a rewrite is refused before the target is touched.
  auto refuse = [&](const std::string& why) {
    return make_error("Cannot rewrite " + target.string() + " in place: " + why);
  };
  if (auto made = create_dir_all(dir); !made)
    return refuse("its old content cannot be kept in " + dir.string() + " (" + made.error() + ")");
  const std::string stem = leftover_name(kInPlacePrefix, "");
  bool unnamed = true;
  Result<int> staged = staging_file(dir, stem, unnamed);
  if (!staged) return refuse("its old content cannot be kept in " + dir.string() + " (" + staged.error() + ")");
  struct Staged {
    int fd;
    std::filesystem::path named;  // unlinked with the descriptor unless a note took it over
    ~Staged() {
      if (!named.empty()) ::unlink(named.c_str());
      ::close(fd);
    }
  } staged_closer{*staged, unnamed ? std::filesystem::path() : dir / (stem + std::string(kNewSuffix))};
  if (auto filled = fill(*staged); !filled) return filled;
  struct stat st {};
  if (::fstat(*staged, &st) != 0) return make_error(os_error_text(errno));
  const off_t new_size = st.st_size;

  bool readable = true;
  auto fd = open_in_place(target, readable);
  if (!fd) return make_error(fd.error());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } target_closer{*fd};
  if (!readable) return refuse("it cannot be read, so its old content cannot be kept");
  if (new_size > 0 && ::fallocate(*fd, FALLOC_FL_KEEP_SIZE, 0, new_size) != 0 && no_room(errno))
    return make_error(os_error_text(errno));

  auto note = keep_old_content(*fd, dir, stem, target, *staged, unnamed, new_size, sha256_of(*staged));
  if (!note) return refuse("its old content cannot be kept in " + dir.string() + " (" + note.error() + ")");
  staged_closer.named.clear();
  auto copied = copy_over(*staged, *fd);
  Result<void> written = copied ? Result<void>() : Result<void>(make_error(copied.error()));
  if (written && ::fsync(*fd) != 0) written = make_error(os_error_text(errno));
  // Left for the next start when even putting back fails.
  if (!written && !put_back(*note, *fd)) return written;
  forget_old_content(*note);
  return written;
}

Result<void> copy_from_start(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) != 0) return make_error(os_error_text(errno));
  return copy_fd(from, to);
}

bool refused_by_folder(int err) { return err == EACCES || err == EPERM; }

}  // namespace

std::filesystem::path user_settings_dir() {
  std::filesystem::path home;
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr && found->pw_dir != nullptr &&
        *found->pw_dir != '\0')
      home = found->pw_dir;
  }
  return (home.empty() ? std::filesystem::path(".") : home) / ".corvadel";
}

std::vector<std::string> restore_unfinished_writes() {
  std::vector<std::string> kept_lines;
  const std::filesystem::path dir = unfinished_writes_dir();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return kept_lines;
  std::vector<std::string> notes;
  std::vector<std::string> contents;
  const pid_t self = ::getpid();
  auto dead = [self](pid_t owner) { return owner > 0 && owner != self && ::kill(owner, 0) != 0 && errno == ESRCH; };
  while (dirent* e = ::readdir(d)) {
    if (pid_t owner = leftover_owner(e->d_name, kInPlacePrefix, kNoteSuffix); owner > 0) {
      if (dead(owner)) notes.emplace_back(e->d_name);
      continue;
    }
    for (std::string_view suffix : {kOldSuffix, kNewSuffix})
      if (dead(leftover_owner(e->d_name, kInPlacePrefix, suffix))) contents.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const auto& name : notes) {
    const std::filesystem::path note = dir / name;
    auto text = read_file(note);
    auto parsed = text ? parse_json_strict(*text) : std::nullopt;
    if (!parsed || !parsed->is_object() || !(*parsed)["target"].is_string() ||
        !(*parsed)["newSize"].is_number_integer() || !(*parsed)["newSha256"].is_string())
      continue;  // not ours to judge: kept for whoever looks
    const std::filesystem::path target = (*parsed)["target"].get<std::string>();
    bool readable = true;
    auto fd = open_in_place(target, readable);
    if (!fd) {
      // The file is gone or out of reach: nothing to put back into.
      if (!std::filesystem::exists(target)) forget_old_content(note);
      continue;
    }
    struct stat st {};
    bool whole = ::fstat(*fd, &st) == 0 && st.st_size == (*parsed)["newSize"].get<long long>() && readable &&
                 sha256_of(*fd) == (*parsed)["newSha256"].get<std::string>();
    auto old = whole ? Result<int>(make_error("")) : open_regular_for_reading(old_content_of(note));
    auto fresh = old ? open_regular_for_reading(kept_beside(note, kNewSuffix)) : Result<int>(make_error(""));
    if (whole) {
      forget_old_content(note);
    } else if (old && fresh && readable && is_half_written(*fd, *old, *fresh)) {
      if (put_back(note, *fd)) forget_old_content(note);
    } else if (old && readable) {
      // Changed since the kill (or no record of the new content to tell): what is there now is kept.
      kept_lines.push_back("Kept " + target.string() + " as it is: it changed after a rewrite was interrupted, " +
                           "so its old content was not put back");
      forget_old_content(note);
    }
    if (old) ::close(*old);
    if (fresh) ::close(*fresh);
    ::close(*fd);
  }
  // Contents kept by a writer killed before its note was written: the
  // target had not been touched yet.
  for (const auto& name : contents) {
    std::string note_name = name.substr(0, name.size() - kOldSuffix.size()) + std::string(kNoteSuffix);
    if (!std::filesystem::exists(dir / note_name)) ::unlink((dir / name).c_str());
  }
  for (const auto& line : kept_lines) std::fprintf(stderr, "corvadel: %s\n", line.c_str());
  return kept_lines;
}

std::string leftover_name(std::string_view prefix, std::string_view suffix) {
  std::random_device rd;
  std::uniform_int_distribution<unsigned> dist;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", dist(rd));
  return std::string(prefix) + std::to_string(::getpid()) + "-" + hex + std::string(suffix);
}

void remove_leftovers(const std::filesystem::path& dir, std::string_view prefix, std::string_view suffix) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  const pid_t self = ::getpid();
  while (dirent* e = ::readdir(d)) {
    pid_t owner = leftover_owner(e->d_name, prefix, suffix);
    if (owner <= 0 || owner == self) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

Result<void> write_file_atomic_with(const std::filesystem::path& path, const std::function<Result<void>(int fd)>& fill,
                                    std::optional<unsigned> mode) {
  // Replacing a symbolic link would cut it from the file it names: write the file it points at.
  auto resolved = resolve_links(path);
  if (!resolved) return make_error(resolved.error());
  const std::filesystem::path target = *resolved;
  struct stat existing {};
  const bool replacing = ::stat(target.c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode);
  if (replacing && !S_ISREG(existing.st_mode)) return make_error(kNotRegularTarget);
  // A rename needs only the folder's permission; keep a write-protected file
  // as writing into it in place would.
  if (replacing && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
    return make_error(os_error_text(EACCES));
  // A new file would split a file with several names from its other names.
  if (replacing && existing.st_nlink > 1) return write_in_place(target, fill);
  const mode_t bits = mode ? static_cast<mode_t>(*mode) : replacing ? (existing.st_mode & 07777) : 0666;
  const bool set_bits = mode.has_value() || replacing;

  const std::filesystem::path dir = target.parent_path();
  const char* dir_text = dir.empty() ? "." : dir.c_str();
  remove_leftovers(dir, kTempPrefix, kTempSuffix);
  // An unnamed file vanishes with its process when the write is interrupted;
  // it gets a name only once complete.
  bool unnamed = true;
  int fd = ::open(dir_text, O_TMPFILE | O_RDWR | O_CLOEXEC, set_bits ? 0600 : 0666);
  std::filesystem::path tmp = dir / leftover_name(kTempPrefix, kTempSuffix);
  if (fd < 0 && !refused_by_folder(errno) && errno != ENOENT && errno != ENOTDIR) {
    unnamed = false;
    fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, set_bits ? 0600 : 0666);
  }
  if (fd < 0) {
    const int err = errno;
    if (replacing && refused_by_folder(err)) return write_in_place(target, fill);
    return make_error(os_error_text(err));
  }
  bool named = !unnamed;
  auto written = fill(fd);
  if (written && set_bits && ::fchmod(fd, bits) != 0) written = make_error(os_error_text(errno));
  if (written && ::fsync(fd) != 0) written = make_error(os_error_text(errno));
  if (written && unnamed) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0)
      named = true;
    else
      written = make_error(os_error_text(errno));
  }
  if (written && ::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    // A sticky or shared folder may refuse replacing a file the user may still write.
    if (replacing && refused_by_folder(err))
      written = write_in_place(target, [fd](int out) { return copy_from_start(fd, out); });
    else
      written = make_error(os_error_text(err));
  } else if (written) {
    named = false;
  }
  if (named) ::unlink(tmp.c_str());
  if (::close(fd) != 0 && written) written = make_error(os_error_text(errno));
  return written;
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content) {
  return write_file_atomic_with(path, [content](int fd) { return write_all(fd, content); });
}

Result<void> append_file(const std::filesystem::path& path, std::string_view content) {
  // Opened without blocking: a pipe in the file's place must not hang the caller.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    if (errno == ENXIO) return make_error(kNotRegularTarget);
    return make_error(os_error_text(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return make_error(kNotRegularTarget);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto written = write_all(fd, content);
  ::close(fd);
  return written;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  auto opened = open_regular_for_reading(path);
  if (!opened) {
    // A folder answers as reading it would.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return make_error(os_error_text(EISDIR));
    return make_error(opened.error());
  }
  const int fd = *opened;
  std::string out;
  // Read in place into room for the whole file: a project of megabytes is
  // neither copied piece by piece nor regrown. The file may still grow or
  // shrink while it is read.
  struct stat st {};
  std::size_t room = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536;
  out.resize(room);
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return make_error(os_error_text(e));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(used);
  return out;
}

Result<int> open_regular_for_reading(const std::filesystem::path& path) {
  // Opened without blocking so that a pipe is seen for what it is instead of waited on.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return make_error(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return make_error(os_error_text(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return make_error(kNotRegularSource);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::uint64_t unix_millis_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

Result<void> write_data_file(const std::filesystem::path& file, std::string_view text,
                             bool (*parses)(const std::string& text)) {
  if (auto made = create_dir_all(file.parent_path()); !made) return made;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    auto old = read_file(file);
    if (!old || !parses(*old)) {
      std::filesystem::path kept = file;
      kept += ".unreadable-" + std::to_string(unix_millis_now());
      if (::rename(file.c_str(), kept.c_str()) != 0) return make_error(os_error_text(errno));
    }
  }
  return write_file_atomic(file, text);
}

}  // namespace corvadel
