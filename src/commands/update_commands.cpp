#include "commands/update_commands.h"

#include <chrono>

#include "core/json_util.h"
#include "core/release_fetch.h"

namespace corvadel::commands {

namespace {

// Long enough for a slow network, short enough that the About dialog does
// not say "Checking for updates..." for minutes.
constexpr std::chrono::seconds kManifestTimeout{15};

}  // namespace

Result<json> update_fetch_manifest(CommandContext&, const Args& args) {
  auto answer = fetch_release_manifest(args.string("url"), kManifestTimeout);
  if (!answer) return make_error(answer.error());
  return json{{"status", answer->status}, {"body", make_valid_utf8(answer->body)}};
}

}  // namespace corvadel::commands
