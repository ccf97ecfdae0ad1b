/*
 * Tests how a page's description of a file input turns into zenity arguments: title, filter name
 * and accept list map to --title and --file-filter. Missing values or values of the wrong type
 * fall back to defaults. Every case cancels, so the pick returns no path and only the recorded
 * arguments matter.
 */
#include "dialogs/file_input.h"

#include <gtest/gtest.h>

#include "dialogs/dialog_fakes.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;

// The zenity arguments of a page file input's dialog, from what the page says
// about the input.
TEST(FileInputDialog, TitleAndFilterFollowTheAskingInput) {
  FakeZenity zenity;
  struct Case {
    const char* what;
    json described;
    std::vector<std::string> args;
  };
  // Accept entries are trimmed and compared without case, and repeats are dropped, so " .XLSX ,
  // .xls,.xlsx" yields two globs. Media types and entries that are not a plain extension are left
  // out, while ".tar.gz" keeps its inner dot. A missing title becomes "Open File" and a missing
  // filter name "Accepted Files". A " | " inside the name becomes " / ".
  const Case cases[] = {
      {"the ODB++ input",
       {{"title", "Import ODB++"}, {"filterName", "ODB++ Archive"}, {"accept", ".zip,.tgz,.tar.gz"}},
       {"--file-selection", "--title=Import ODB++",
        "--file-filter=ODB++ Archive | *.[zZ][iI][pP] *.[tT][gG][zZ] *.[tT][aA][rR].[gG][zZ]"}},
      {"the workbook input, blanks and capitals in its list",
       {{"title", "Import from Excel"}, {"filterName", "Excel Workbook"}, {"accept", " .XLSX , .xls,.xlsx"}},
       {"--file-selection", "--title=Import from Excel",
        "--file-filter=Excel Workbook | *.[xX][lL][sS][xX] *.[xX][lL][sS]"}},
      {"an input that accepts anything",
       {{"title", "Upload Model"}, {"accept", ""}},
       {"--file-selection", "--title=Upload Model"}},
      {"an input the page does not know",
       {{"accept", ".step"}},
       {"--file-selection", "--title=Open File", "--file-filter=Accepted Files | *.[sS][tT][eE][pP]"}},
      {"no answer from the page", nullptr, {"--file-selection", "--title=Open File"}},
      {"an answer of the wrong shape", {{"title", 7}, {"accept", {".zip"}}}, {"--file-selection", "--title=Open File"}},
      {"media types and entries that are no extension",
       {{"title", "Import ODB++"}, {"accept", "image/png,.*,.a b,.x|y,.[ch],.,video/*,.tgz"}},
       {"--file-selection", "--title=Import ODB++", "--file-filter=Accepted Files | *.[tT][gG][zZ]"}},
      {"a filter name with zenity's separator",
       {{"title", "T"}, {"filterName", "A | B"}, {"accept", ".zip"}},
       {"--file-selection", "--title=T", "--file-filter=A / B | *.[zZ][iI][pP]"}},
  };
  // The same fake serves every case, and each answer() clears the previous record.
  for (const auto& c : cases) {
    zenity.answer("", 1);
    EXPECT_EQ(dialogs::pick_for_file_input(c.described), std::nullopt) << c.what;
    EXPECT_EQ(zenity.args(), c.args) << c.what;
  }
}

TEST(FileInputDialog, AnswersWithTheChosenFile) {
  FakeZenity zenity;
  // A blank inside the chosen path survives; only the final newline is removed.
  zenity.answer("/data/boards/sample design.tgz\n", 0);
  EXPECT_EQ(dialogs::pick_for_file_input({{"title", "Import ODB++"}, {"accept", ".tgz"}}),
            "/data/boards/sample design.tgz");
}

}  // namespace
}  // namespace corvadel::testing
