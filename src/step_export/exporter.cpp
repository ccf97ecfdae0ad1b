#include "step_export/exporter.h"

#include <time.h>

#include <cstdio>
#include <filesystem>

#include "core/file_io.h"
#include "step_export/board_solid.h"
#include "step_export/component_solids.h"
#include "step_export/modeller/serialize/plain_json.h"
#include "step_export/modeller/write/step_writer.h"
#include "step_export/step_text.h"

namespace corvadel::step_export {

std::string step_time_stamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm utc{};
  ::gmtime_r(&now.tv_sec, &utc);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string out = buf;
  long ns = now.tv_nsec;
  if (ns != 0) {
    if (ns % 1000000 == 0) std::snprintf(buf, sizeof buf, ".%03ld", ns / 1000000);
    else if (ns % 1000 == 0) std::snprintf(buf, sizeof buf, ".%06ld", ns / 1000);
    else std::snprintf(buf, sizeof buf, ".%09ld", ns);
    out += buf;
  }
  return out;
}

Result<void> export_step_solid_from_project(const ProjectPayload& payload, const std::string& output_path) {
  auto board = build_board_solid(payload.board);
  if (!board) return make_error(board.error());
  double thickness = board_thickness(payload.board);
  std::vector<PlacedComponent> components = components_in_export_order(payload);

  std::string stem = "project";
  if (payload.metadata && payload.metadata->source_file_name) stem = source_file_stem(*payload.metadata->source_file_name);
  std::vector<std::string> names;
  names.reserve(components.size() + 1);
  names.push_back(sanitize_step_name(stem + "_PCB"));
  for (const PlacedComponent& c : components) names.push_back(sanitize_step_name(*c.key));

  StepHeader header;
  header.time_stamp = step_time_stamp();
  header.authors = {""};
  header.organisations = {"Corvadel"};
  header.originating_system = "Corvadel";
  header.schema = "ISO-10303-042";
  StepWriter writer(header, sanitize_step_name(stem), components.size() + 1);

  // Each solid passes through its plain-data form as JSON, and the copy read
  // back is what gets written.
  std::string json;
  auto pass = [&](const Solid& solid) -> Result<void> {
    json.clear();
    if (auto written = write_plain_json(plain_data_form(solid), json); !written)
      return make_error("Failed to serialize shape: " + written.error());
    auto copy = read_plain_json(json);
    if (!copy) return make_error("Failed to compress shape: " + copy.error());
    writer.add(*copy);
    return {};
  };
  if (auto done = pass(*board); !done) return done;
  for (const PlacedComponent& c : components)
    if (auto done = pass(build_component_solid(*c.instance, *c.part, thickness)); !done) return done;

  std::string text = writer.finish();
  apply_step_names(text, names);
  apply_step_colours(text);

  std::filesystem::path path(output_path);
  if (path.has_parent_path()) {
    if (auto made = create_dir_all(path.parent_path()); !made)
      return make_error("Failed to create output directory: " + made.error());
  }
  if (auto written = write_file_atomic(path, text); !written) return make_error("Failed to write STEP file: " + written.error());
  return {};
}

}  // namespace corvadel::step_export
