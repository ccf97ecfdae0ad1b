#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvadel::shell {

// Maps the path of a request to the page scheme onto the key of an embedded
// asset ("index.html", "help/part-library.html"), or nothing.
std::optional<std::string> resolve_asset_path(std::string_view request_path,
                                              const std::function<bool(const std::string&)>& exists);

// The content type served for an asset key, by its extension.
std::string content_type_for(std::string_view key);

// Percent-decodes a path; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode(std::string_view text);

}  // namespace corvadel::shell
