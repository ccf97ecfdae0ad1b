#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "step_export/payload.h"

namespace corvadel::step_export {

// The current UTC time as "2030-01-31 09:05:07", with ".", and three, six or
// nine digits when the second has a fraction.
std::string step_time_stamp();

// How many threads share the work of one export.
unsigned default_export_workers();

// Takes the STEP text piece by piece, in order; false stops the export.
using StepTextSink = std::function<bool(std::string_view piece)>;

// The STEP text of the payload's solids, named and coloured, with the given
// time stamp in its header, handed to `sink` in batches as it is made, so
// that the whole text never needs to be held. The text does not depend on
// `workers`. A refusing sink ends the export with `stopped`.
Result<void> stream_step_text(const ProjectPayload& payload, const std::string& time_stamp, unsigned workers,
                              const StepTextSink& sink, const std::string& stopped = "stopped");

// The same text whole.
Result<std::string> make_step_text(const ProjectPayload& payload, const std::string& time_stamp, unsigned workers);

// Builds the board and component solids, writes their STEP text with names and
// colours, and writes it to `output_path`, replacing any file there.
Result<void> export_step_solid_from_project(const ProjectPayload& payload, const std::string& output_path);

}  // namespace corvadel::step_export
