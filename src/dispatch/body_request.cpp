#include "dispatch/body_request.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/file_io.h"
#include "core/json_util.h"

namespace corvadel {

namespace {

constexpr const char* kRefused = "command refused: not sent by the program's own page";
constexpr std::size_t kPiece = 1 << 16;
// A read fills at most this much: the room zeroed ahead of a read that
// comes back short stays small.
constexpr std::size_t kLargestRead = 1 << 20;
// The most room an upload's stated size makes ahead.
constexpr std::size_t kLargestRoom = std::size_t{1} << 30;

BodyRequest refused(std::string text = kRefused) {
  BodyRequest r;
  r.refusal = std::move(text);
  return r;
}

// Reads pieces into `out` (which keeps what it holds) until `stop` says the
// bytes so far suffice or the body ends. False with `error` on a read failure.
// Reads go straight into the buffer's room, which grows by doubling; only
// the stretch about to be read into is filled first, so pages of a large
// room are first touched by the bytes that land there. A room made to fit
// the body exactly is not doubled to find that it has ended.
template <class Buffer, class Stop>
bool read_into(GInputStream* body, Buffer& out, Stop stop, std::string& error) {
  auto read = [&](void* into, std::size_t n) {
    GError* err = nullptr;
    gssize got = g_input_stream_read(body, into, n, nullptr, &err);
    if (got < 0) {
      error = err != nullptr ? err->message : "the request body could not be read";
      if (err != nullptr) g_error_free(err);
    }
    return got;
  };
  for (;;) {
    if (stop(out)) return true;
    std::size_t at = out.size();
    if (at > 0 && out.capacity() == at) {
      char probe[4096];
      gssize n = read(probe, sizeof probe);
      if (n <= 0) return n == 0;
      out.reserve(std::max(out.capacity() * 2, at + kPiece));
      out.insert(out.end(), probe, probe + n);
      continue;
    }
    if (out.capacity() - at < kPiece && at == 0) out.reserve(kPiece);
    std::size_t room = std::min(out.capacity() - at, kLargestRead);
    out.resize(at + room);
    gssize n = read(reinterpret_cast<char*>(out.data()) + at, room);
    out.resize(at + static_cast<std::size_t>(std::max<gssize>(n, 0)));
    if (n <= 0) return n == 0;
  }
}

// An unnamed file in `dir`: it vanishes with its descriptor, even when the
// process is killed, unless a command links it into place (it has the
// permission bits a new file gets). Where the file system has no unnamed
// files, a named one is made and unlinked at once.
int open_spool(const std::filesystem::path& dir, std::string& error) {
  if (auto made = create_dir_all(dir); !made) {
    error = made.error();
    return -1;
  }
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) return fd;
  std::string name = (dir / ".corvadel-spool-XXXXXX").string();
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = os_error_text(errno);
    return -1;
  }
  ::unlink(name.c_str());
  return fd;
}

// Writes what was read past the line, then the rest of the body, into the
// spool in pieces: the argument is never held whole.
bool spool_body(GInputStream* body, std::string_view start, int fd, std::string& error) {
  if (auto w = write_all(fd, start); !w) {
    error = w.error();
    return false;
  }
  std::vector<char> piece(kPiece);
  for (;;) {
    GError* err = nullptr;
    gssize n = g_input_stream_read(body, piece.data(), piece.size(), nullptr, &err);
    if (n < 0) {
      error = err != nullptr ? err->message : "the request body could not be read";
      if (err != nullptr) g_error_free(err);
      return false;
    }
    if (n == 0) return true;
    if (auto w = write_all(fd, std::string_view(piece.data(), static_cast<std::size_t>(n))); !w) {
      error = w.error();
      return false;
    }
  }
}

bool only_white_space(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// Reads `start` and the rest of the body onto `into`: bytes into its spool
// file, opened with the first part, else held.
bool read_raw(const BodyRequestSource& source, std::string_view start, BodyUpload& into, std::size_t expected,
              std::string& error) {
  if (into.kind == "bytes" && !into.spool && into.held.empty() && !source.spool_dir.empty()) {
    // No spool to be had (a folder that refuses files): held in memory.
    std::string unopened;
    if (int fd = open_spool(source.spool_dir, unopened); fd >= 0) into.spool = std::make_shared<const SpoolFile>(fd);
  }
  if (into.spool) return spool_body(source.body, start, into.spool->fd(), error);
  // Parts after the first grow the room by doubling, not by each part's size.
  std::size_t needed = into.held.size() + std::max(expected, start.size());
  if (into.held.capacity() < needed) into.held.reserve(std::max(needed, into.held.capacity() * 2));
  into.held.append(start);
  return read_into(
      source.body, into.held, [](const std::string&) { return false; }, error);
}

constexpr const char* kBadPart = "command refused: its part is not {upload, kind: \"text\" or \"bytes\"}";
constexpr const char* kPartsGone = "command refused: the parts sent ahead of its raw argument are gone";

}  // namespace

BodyRequest read_body_request(const BodyRequestSource& source, std::string_view token, std::string_view own_origin,
                              BodyUploads* uploads) {
  // The token is what keeps other pages out; the method and origin refuse
  // plain loads and other origins' requests before anything is read. The
  // page's own requests to its own origin carry no Origin header.
  if (source.method != "POST" || (source.origin != nullptr && own_origin != source.origin)) return refused();
  if (source.body == nullptr) return refused();

  std::string head;
  std::size_t line_end = std::string::npos;
  std::size_t scanned = 0;
  std::string error;
  bool read = read_into(
      source.body, head,
      [&](const std::string& h) {
        line_end = h.find('\n', scanned);
        scanned = h.size();
        return line_end != std::string::npos;
      },
      error);
  if (!read) return refused(error);
  // What came after the line belongs to the raw argument.
  std::string rest;
  if (line_end != std::string::npos) {
    rest.assign(head, line_end + 1);
    head.resize(line_end);
  }

  ParsedRequest parsed = parse_request_text(head);
  if (parsed.value.is_discarded()) return refused(parsed.error);
  json& request = parsed.value;
  const std::string* name = request_text(request, "cmd");
  const std::string* sent_token = request_text(request, "token");
  if (sent_token == nullptr || *sent_token != token) return refused();
  std::size_t expected = source.length_hint > head.size() + 1 ? source.length_hint - head.size() - 1 : 0;

  if (auto part_it = request.find("part"); part_it != request.end() && name == nullptr) {
    const std::string* id = request_text(*part_it, "upload");
    const std::string* kind = request_text(*part_it, "kind");
    if (uploads == nullptr || id == nullptr || kind == nullptr || (*kind != "text" && *kind != "bytes"))
      return refused(kBadPart);
    auto size = part_it->find("size");
    std::size_t room = size != part_it->end() && size->is_number_unsigned() ? size->get<std::size_t>() : 0;
    BodyUpload* upload = uploads->part(*id, *kind, room);
    if (upload == nullptr) return refused(kBadPart);
    if (!read_raw(source, rest, *upload, expected, error)) {
      uploads->take(*id);
      return refused(error);
    }
    return {};
  }
  if (name == nullptr) return refused();

  BodyRequest out;
  out.name = *name;
  auto args_it = request.find("args");
  if (args_it == request.end() || args_it->is_null())
    out.args = json::object();
  else if (args_it->is_object() || args_it->is_binary())  // binary: refused arguments, answered by the dispatcher
    out.args = std::move(*args_it);
  else
    return refused("command refused: its arguments are not an object");

  auto raw_it = request.find("raw");
  if (raw_it == request.end() || raw_it->is_null()) {
    if (!only_white_space(rest)) return refused("command refused: data after the command without a raw argument");
    // Nothing more is expected; a body that goes on is refused the same way.
    std::string tail;
    if (!read_into(
            source.body, tail, [&](const std::string& t) { return !only_white_space(t); }, error))
      return refused(error);
    if (!only_white_space(tail)) return refused("command refused: data after the command without a raw argument");
    return out;
  }
  const std::string* key = request_text(*raw_it, "key");
  const std::string* kind = request_text(*raw_it, "kind");
  if (key == nullptr || kind == nullptr || (*kind != "text" && *kind != "bytes"))
    return refused("command refused: its raw argument is not {key, kind: \"text\" or \"bytes\"}");

  BodyUpload upload;
  if (auto up = raw_it->find("upload"); up != raw_it->end()) {
    const std::string* id = up->is_string() ? &up->get_ref<const std::string&>() : nullptr;
    if (id == nullptr || uploads == nullptr) return refused(kPartsGone);
    upload = uploads->take(*id);
    if (upload.kind != *kind) return refused(kPartsGone);
  } else {
    upload.kind = *kind;
  }
  if (!read_raw(source, rest, upload, expected, error)) return refused(error);
  std::string().swap(rest);
  if (*kind == "text") {
    // Every text a command receives is valid UTF-8, as from the JSON reader.
    if (!is_valid_utf8(upload.held, true))
      return refused("invalid args `" + *key + "` for command `" + out.name + "`: stream did not contain valid UTF-8");
    out.args[*key] = json(std::move(upload.held));
  } else if (upload.spool) {
    out.spool = upload.spool;
    out.args[*key] = spooled_bytes(upload.spool->fd());
  } else {
    out.args[*key] = json::binary(std::vector<std::uint8_t>(upload.held.begin(), upload.held.end()));
  }
  return out;
}

BodyUpload* BodyUploads::part(const std::string& id, const std::string& kind, std::size_t size) {
  for (auto& [held_id, upload] : pending_)
    if (held_id == id) return upload.kind == kind ? &upload : nullptr;
  if (pending_.size() >= kKept) pending_.erase(pending_.begin());
  BodyUpload& upload = pending_.emplace_back(id, BodyUpload{kind, {}, {}}).second;
  // The room made once: doubling it on the window's thread as parts come
  // copied tens of megabytes at a time. Bytes go to a file instead.
  if (kind == "text") upload.held.reserve(std::min(size, kLargestRoom));
  return &upload;
}

BodyUpload BodyUploads::take(const std::string& id) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (it->first != id) continue;
    BodyUpload out = std::move(it->second);
    pending_.erase(it);
    return out;
  }
  return {};
}

SpoolFile::~SpoolFile() {
  if (fd_ >= 0) ::close(fd_);
}

BodyReply body_reply(CommandReply&& reply) {
  if (reply.ok && reply.value.is_string()) return {kBodyReplyText, std::move(reply.value.get_ref<std::string&>())};
  return {kBodyReplyJson, reply_to_text(std::move(reply))};
}

BodyReply body_error_reply(const std::string& text) {
  CommandReply reply;
  reply.error = text;
  return {kBodyReplyJson, reply_to_text(std::move(reply))};
}

}  // namespace corvadel
