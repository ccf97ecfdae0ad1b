#pragma once

// ISO 10303-21 text of solids: one product whose shape is an advanced B-rep
// representation (#10) listing every solid's MANIFOLD_SOLID_BREP in order.
//
// Fixed numbering: #1..#9 product chain, #10 the representation, #11 its
// context, #12..#15 units and uncertainty. The k solids' top entities are
// #16..#(15+k); everything below them is numbered from #(16+k) on, each solid's
// entities written bottom-up so that its top entity closes its block.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "step_export/modeller/shape.h"

namespace corvadel::step_export {

struct StepHeader {
  std::string file_name;
  std::string time_stamp;
  std::vector<std::string> authors;
  std::vector<std::string> organisations;
  std::string originating_system;
  std::string authorisation;
  std::string schema;
};

inline constexpr std::string_view kStepWriterDescription = "Corvadel board and component solids";
inline constexpr std::string_view kStepWriterName = "Corvadel STEP writer 1";

// Appends `text` as the inside of a STEP string: apostrophes and backslashes
// doubled, anything outside printable ASCII as \X2\..\X0\ or \X4\..\X0\.
void append_step_string_content(std::string& out, std::string_view text);

// One solid's entity lines. Keeps lookup tables between calls; one per thread.
class SolidTextWriter {
 public:
  SolidTextWriter();
  ~SolidTextWriter();
  SolidTextWriter(const SolidTextWriter&) = delete;
  SolidTextWriter& operator=(const SolidTextWriter&) = delete;

  // How many entities the solid takes below its top entity.
  std::uint64_t count(const Solid& solid);
  // Appends its lines, numbered from `first_id` on, the top entity as `top_id`
  // carrying `name`; answers how many entities it took below the top one, as count does.
  std::uint64_t write(const Solid& solid, std::uint64_t first_id, std::uint64_t top_id, std::string_view name,
                      std::string& out);

 private:
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
};

class StepWriter {
 public:
  // Starts the text: header, product chain, representation and context.
  StepWriter(const StepHeader& header, std::string_view product_name, std::size_t solid_count);
  ~StepWriter();
  StepWriter(const StepWriter&) = delete;
  StepWriter& operator=(const StepWriter&) = delete;
  // Adds the next solid under `name`; exactly `solid_count` of them, in order.
  void add(const Solid& solid, std::string_view name);

  // For solids whose lines are written elsewhere (SolidTextWriter, on other
  // threads): the numbers of the next solid of `entity_count` entities, and
  // then its lines, in solid order.
  struct Ids {
    std::uint64_t first;
    std::uint64_t top;
  };
  Ids claim(std::uint64_t entity_count);
  // The numbers the next claim answers, whatever its count.
  Ids next_ids() const { return {next_id_, next_top_}; }
  void append(std::string_view lines);
  // Hands over the text made so far, so that it can be written out in batches.
  std::string take();
  // Colours the first solid PCB_GREEN and every further one COMPONENT_GRAY,
  // closes the data section and hands the rest of the text over.
  std::string finish();

 private:
  std::string out_;
  std::uint64_t next_top_;
  std::uint64_t next_id_;
  SolidTextWriter solids_;
};

}  // namespace corvadel::step_export
