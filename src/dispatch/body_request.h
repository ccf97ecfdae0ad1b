#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dispatch/dispatcher.h"

namespace corvadel {

// A command sent as the body of a POST request: one line of JSON
// {token, cmd, args, raw} and, when `raw` is {key, kind} ("text" or "bytes"),
// the argument `key` after the line, unchanged to the end of the body. A
// large text or file thus never goes through the JSON reader or a list of
// numbers; a "bytes" argument reaches the command as a binary value.
//
// A body of many megabytes crosses from the page as several requests, since
// one holds the page's frames for as long as it takes to cross: parts, each
// a line {token, part: {upload, kind, size}} and bytes, and then the command, whose
// `raw` names the same `upload` and whose bytes after the line are the last.
struct BodyRequestSource {
  std::string_view method;
  // The request's Origin header; nullptr when absent (as on the page's own
  // requests to its own origin).
  const char* origin = nullptr;
  // nullptr when the request has no body.
  GInputStream* body = nullptr;
  // The body's length when the request states it, else 0; only sizes buffers.
  std::size_t length_hint = 0;
  // Where a raw bytes argument is written, as an unnamed file, instead of
  // held in memory (see spooled_bytes); empty: held in memory.
  std::filesystem::path spool_dir;
};

// The descriptor of a spooled argument's unnamed file, closed (and the file
// gone) with the last holder.
class SpoolFile {
 public:
  explicit SpoolFile(int fd) : fd_(fd) {}
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// One raw argument as it arrives, part by part.
struct BodyUpload {
  std::string kind;  // "text" or "bytes"
  // The text, or bytes that have no spool file.
  std::string held;
  std::shared_ptr<const SpoolFile> spool;
};

// The uploads of one page that await their command. Only a few are kept: a
// page that went away mid-upload leaves at most these behind.
class BodyUploads {
 public:
  static constexpr std::size_t kKept = 4;
  // The upload `id`, begun with `kind` when it is new, with room for `size`
  // bytes of text; nullptr when it was begun with another kind.
  BodyUpload* part(const std::string& id, const std::string& kind, std::size_t size = 0);
  // The upload `id`, now the caller's; one of empty kind when there is none.
  BodyUpload take(const std::string& id);
  void clear() { pending_.clear(); }
  std::size_t size() const { return pending_.size(); }

 private:
  std::vector<std::pair<std::string, BodyUpload>> pending_;  // oldest first
};

struct BodyRequest {
  // Empty for a part of an upload, which is answered at once.
  std::string name;
  json args;
  // Set when the request is refused or unreadable: the text of its error reply.
  std::string refusal;
  // The file a spooled raw argument is in: keep it until the command has answered.
  std::shared_ptr<const SpoolFile> spool;
};

// Reads and checks one request: POST, from `own_origin` if it names one, holding `token`,
// of the right shape. The token is checked before the raw argument is read.
// Parts of uploads are kept in `uploads`; without it they are refused.
BodyRequest read_body_request(const BodyRequestSource& source, std::string_view token, std::string_view own_origin,
                              BodyUploads* uploads = nullptr);

// What answers a body request: a text result as plain text (the page's own
// file, unescaped), anything else as the JSON reply of the script road.
struct BodyReply {
  std::string content_type;
  std::string text;
};
BodyReply body_reply(CommandReply&& reply);
BodyReply body_error_reply(const std::string& text);

inline constexpr const char* kBodyReplyJson = "application/json";
inline constexpr const char* kBodyReplyText = "text/plain; charset=utf-8";

}  // namespace corvadel
