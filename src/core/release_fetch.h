#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/result.h"

namespace corvadel {

// The update server's answer to a request for the release manifest.
struct ReleaseAnswer {
  int status = 0;    // the HTTP status
  std::string body;  // as sent, at most kMaxReleaseAnswerBytes
};

inline constexpr size_t kMaxReleaseAnswerBytes = 1 << 20;

// The text a failed connection answers: the page shows it as it is.
inline constexpr const char* kUpdateServerUnreachable = "Could not reach the update server";

// One GET of the release manifest at `url`: HTTPS only (a redirect included),
// through no cache, given up after `timeout` without an answer. Made by the
// program rather than the page, so the server needs no cross-origin header
// for the program's own origin. Blocks the calling thread.
Result<ReleaseAnswer> fetch_release_manifest(std::string_view url, std::chrono::seconds timeout);

}  // namespace corvadel
