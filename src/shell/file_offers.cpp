/*
 * FileOffers maps each token that offer returns to a descriptor opened at that moment. take
 * removes the entry and gives the descriptor to the caller, so each token yields its file at most
 * once. Descriptors never taken are closed when the FileOffers goes.
 */
#include "shell/file_offers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "core/file_io.h"
#include "dispatch/args.h"

namespace corvadel::shell {

std::string random_token() {
  std::random_device rd;
  char buf[33];
  // Each rd() value is printed as at least eight hex digits; four 32-bit draws give 32 digits,
  // which with the NUL fill buf.
  std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x", rd(), rd(), rd(), rd());
  return buf;
}

FileOffers::~FileOffers() {
  for (auto& [token, fd] : open_) ::close(fd);
}

Result<FileOffer> FileOffers::offer(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return make_error(kPathNulError);
  std::filesystem::path file(path);
  // Opened now, so that what was checked is what the page reads.
  auto opened = open_regular_for_reading(file);
  if (!opened) return make_error(opened.error());
  struct stat st {};
  if (::fstat(*opened, &st) != 0) {
    int e = errno;
    ::close(*opened);
    return make_error(os_error_text(e));
  }
  // The size comes from fstat on the opened descriptor, so it describes the very file that take
  // will hand out.
  FileOffer answer{random_token(), file.filename().string(), static_cast<std::int64_t>(st.st_size)};
  open_.emplace(answer.token, *opened);
  return answer;
}

int FileOffers::take(std::string_view token) {
  auto it = open_.find(token);
  if (it == open_.end()) return -1;
  int fd = it->second;
  open_.erase(it);
  return fd;
}

}  // namespace corvadel::shell
