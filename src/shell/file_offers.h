#pragma once

// Files the page reads by a path it holds, such as a project's source
// archive: each is opened when the page asks and handed over once under a
// token of its own. Reading the file is what the user asked for, so any
// regular file may be offered; a folder, pipe or device never is. Needs no
// window: the shell serves what `take` hands back.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/result.h"

namespace corvadel::shell {

// 128 random bits in hex: the page's command token and the one-use addresses.
std::string random_token();

struct FileOffer {
  std::string token;
  std::string name;  // the path's last component
  std::int64_t size = 0;
};

class FileOffers {
 public:
  FileOffers() = default;
  ~FileOffers();
  FileOffers(const FileOffers&) = delete;
  FileOffers& operator=(const FileOffers&) = delete;

  // Opens the file at `path` for one read. Fails with the reason, before any
  // file-system call for a path holding U+0000.
  Result<FileOffer> offer(std::string_view path);

  // The descriptor opened for `token`, now the caller's to read and close;
  // -1 for a token never offered or already taken.
  int take(std::string_view token);

 private:
  std::map<std::string, int, std::less<>> open_;
};

}  // namespace corvadel::shell
