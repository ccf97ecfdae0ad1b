/*
 * Turns the `project` argument into an export payload and writes it as a STEP solid to
 * `outputPath`, answering null when done.
 */
#include "commands/step_commands.h"

#include "step_export/exporter.h"
#include "step_export/payload.h"

namespace corvadel::commands {

Result<json> export_step_solid_from_project(CommandContext&, const Args& args) {
  const json& project = args.value("project");
  std::string output_path = args.path("outputPath");

  auto payload = step_export::read_project_payload(project);
  // A payload that cannot be read stops here, before the exporter runs, with its reason prefixed.
  if (!payload) return make_error("Invalid project payload: " + payload.error());
  if (auto done = step_export::export_step_solid_from_project(*payload, output_path); !done)
    return make_error(done.error());
  return json(nullptr);
}

}  // namespace corvadel::commands
