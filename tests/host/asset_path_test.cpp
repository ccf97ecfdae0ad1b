/*
 * Checks how page requests map to asset keys, how percent escapes are decoded, and which content
 * type each file extension gets.
 */
#include "shell/asset_path.h"

#include <gtest/gtest.h>

#include <set>

namespace corvadel::shell {
namespace {

// Query and fragment are dropped, a trailing slash or a missing .html is tolerated, and percent
// escapes are decoded. An unknown page falls back to index.html because that key exists.
TEST(AssetPath, ResolvesRequestsLikeThePageScheme) {
  const std::set<std::string> assets = {
      "index.html",
      "library.html",
      "settings.html",
      "help.html",
      "favicon.ico",
      "help/part-library.html",
      "uploads/Library Template.xlsx",
      "assets/app.js",
      "404.html",
  };
  auto exists = [&](const std::string& k) { return assets.count(k) > 0; };
  struct Case {
    const char* request;
    const char* key;
  } cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/library", "library.html"},
      {"/library/", "library.html"},
      {"/settings/", "settings.html"},
      {"/help/part-library", "help/part-library.html"},
      {"/uploads/Library%20Template.xlsx", "uploads/Library Template.xlsx"},
      {"/favicon.ico?x", "favicon.ico"},
      {"/favicon.ico#top", "favicon.ico"},
      {"/library?tab=1#x", "library.html"},
      {"/no/such/page", "index.html"},
      {"/assets/app.js", "assets/app.js"},
      {"/help", "help.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto key = resolve_asset_path(c.request, exists);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, c.key);
  }
}

TEST(AssetPath, FolderIndexFallback) {
  // No index.html exists here, so a folder request finds docs/index.html while an unknown path
  // gets nothing instead of a fallback.
  auto exists = [](const std::string& k) { return k == "docs/index.html"; };
  EXPECT_EQ(resolve_asset_path("/docs", exists).value_or(""), "docs/index.html");
  EXPECT_FALSE(resolve_asset_path("/other", exists).has_value());
}

TEST(AssetPath, PercentDecoding) {
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  EXPECT_EQ(percent_decode("%E2%9C%93"), "\xE2\x9C\x93");
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");  // invalid UTF-8 becomes U+FFFD
  // A cut-off or malformed escape is kept as written, not dropped.
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz"), "%zz");
}

// Text types carry charset=utf-8, .ts is served as JavaScript, and unknown extensions or names
// without one get application/octet-stream.
TEST(AssetPath, ContentTypes) {
  struct Case {
    const char* key;
    const char* type;
  } cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/a.js", "text/javascript; charset=utf-8"},
      {"assets/a.css", "text/css; charset=utf-8"},
      {"assets/f.woff2", "font/woff2"},
      {"logo.svg", "image/svg+xml"},
      {"favicon.ico", "image/x-icon"},
      {"index.txt", "text/plain; charset=utf-8"},
      {"worker.ts", "text/javascript; charset=utf-8"},
      {"uploads/x.bin", "application/octet-stream"},
      {"noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

}  // namespace
}  // namespace corvadel::shell
