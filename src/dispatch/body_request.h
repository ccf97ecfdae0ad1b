#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "dispatch/dispatcher.h"

namespace corvadel {

// A command sent as the body of a POST request: one line of JSON
// {token, cmd, args, raw} and, when `raw` is {key, kind} ("text" or "bytes"),
// the argument `key` after the line, unchanged to the end of the body. A
// large text or file thus never goes through the JSON reader or a list of
// numbers; a "bytes" argument reaches the command as a binary value.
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

struct BodyRequest {
  std::string name;
  json args;
  // Set when the request is refused or unreadable: the text of its error reply.
  std::string refusal;
  // The file a spooled raw argument is in: keep it until the command has answered.
  std::shared_ptr<const SpoolFile> spool;
};

// Reads and checks one request: POST, from `own_origin` if it names one, holding `token`,
// of the right shape. The token is checked before the raw argument is read.
BodyRequest read_body_request(const BodyRequestSource& source, std::string_view token, std::string_view own_origin);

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
