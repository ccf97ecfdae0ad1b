#pragma once

// The page's reads of a file it names by path: the window command
// "readFile" {path} answers {url, name, size}, and the address it names,
// corvadel://app/.read/<token>, streams the file once.

#include <webkit2/webkit2.h>

#include <string_view>

#include "core/result.h"
#include "dispatch/args.h"
#include "shell/file_offers.h"

namespace corvadel::shell {

inline constexpr std::string_view kOfferedPrefix = "/.read/";

// {url, name, size} of the file at `path`, offered once, or why it cannot be.
Result<json> offer_path_to_page(FileOffers& offers, std::string_view path);

// The answer to "readFile", or why the file cannot be read.
Result<json> offer_file_to_page(FileOffers& offers, const json& request);

// Serves the file offered under `token` and forgets it.
void serve_offered_file(FileOffers& offers, WebKitURISchemeRequest* request, std::string_view token);

}  // namespace corvadel::shell
