#include "core/white_space.h"

#include <gtest/gtest.h>

#include <string>

namespace corvadel {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAndKeepsEverythingElse) {
  struct Case {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {" \t\r\n a b \v\f", "a b"},
      {"\u00A0\u2003x\u3000\u2028", "x"},  // no-break, em and ideographic space, line separator
      {"\u0085x\u205F", "x"},
      {"\u200Bx\uFEFF", "\u200Bx\uFEFF"},  // zero-width space and BOM are not white space
      {"   ", ""},
      // Invalid UTF-8 is never white space, not even an overlong form of one.
      {"\xC0\xA0x", "\xC0\xA0x"},                  // overlong U+0020
      {"x\xE0\x82\xA0", "x\xE0\x82\xA0"},          // overlong U+00A0
      {"\xF0\x82\x80\xA8x", "\xF0\x82\x80\xA8x"},  // overlong U+2028
      {"\xFF x \xE2\x80", "\xFF x \xE2\x80"},      // stray byte, cut sequence
      {" \xFF ", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(trim_white_space(c.text)), c.trimmed) << c.text;
}

}  // namespace
}  // namespace corvadel
