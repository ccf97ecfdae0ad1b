#pragma once

// Names and colours written into the STEP text after the writer made it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvadel::step_export {

// The most characters a name in the file keeps: far longer names give files
// that common STEP readers refuse.
inline constexpr std::size_t kMaxStepNameCharacters = 1000;

// White space removed at both ends, apostrophes turned into underscores, the
// first kMaxStepNameCharacters whole characters kept, and "MODEL" when nothing
// is left.
std::string sanitize_step_name(std::string_view text);

// The stem of a source file name: its last "/"-separated component cut at its last ".".
std::string source_file_stem(std::string_view source_file_name);

// The entity numbers listed by the "#10 = ADVANCED_BREP_SHAPE_REPRESENTATION"
// line, in order; nothing when the line is not found.
std::optional<std::vector<std::uint64_t>> parse_representation_model_ids(std::string_view text);

// Appends the seven entity lines of a coloured surface style from `next_id` on;
// returns the id of the style assignment and leaves `next_id` seven further.
std::uint64_t append_surface_style_assignment(std::string& block, std::uint64_t& next_id, std::string_view name,
                                              double red, double green, double blue);

// Appends one STYLED_ITEM line giving `model_id` the style `style_id`.
void append_styled_item(std::string& block, std::uint64_t& next_id, std::uint64_t style_id, std::uint64_t model_id);

// Writes names[i] (or MODEL_<i+1>) into the top entity of the i-th model.
void apply_step_names(std::string& text, const std::vector<std::string>& names);

// Colours the first model PCB_GREEN and every further one COMPONENT_GRAY; a
// text without what the block needs stays as it is.
void apply_step_colours(std::string& text);

}  // namespace corvadel::step_export
