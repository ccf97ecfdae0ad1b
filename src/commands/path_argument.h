#pragma once

#include <string>

#include "dispatch/args.h"

namespace corvadel::commands {

// A path argument as the file system will see it. The system's calls end a
// path at the first NUL, so a text holding one would name another file.
inline Result<std::string> path_argument(const Args& args, const char* key) {
  std::string path = args.string(key);
  if (path.find('\0') != std::string::npos) return make_error("Path contains a NUL character");
  return path;
}

}  // namespace corvadel::commands
