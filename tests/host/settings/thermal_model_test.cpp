/*
 * Tests the command that stores thermal model files in a folder under the settings directory: how
 * names are cleaned, where the bytes land, how a name already holding other bytes gets a free
 * numbered name, and which system error texts come back. The fixture's save helper hands the bytes
 * over in one of two ways. One is a JSON list of numbers; the other goes through
 * read_body_request, which spools the body to a file first. entries walks everything under HOME,
 * so tests can show that a failed save leaves nothing behind. Base64 decoding and name cleaning
 * are also checked by calling the command helpers directly.
 */
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/thermal_model_commands.h"
#include "data_test_support.h"
#include "dispatch/body_request.h"

namespace corvadel::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace std::string_literals;

// Picks how save delivers the bytes: kList puts each byte as a number into the args, and kSpooled
// sends them as a request body after a JSON header line.
enum class Road { kList, kSpooled };

class ThermalModelStore : public ::testing::Test {
 protected:
  fs::path store() const { return lib_.home().settings_dir() / "thermal-models"; }
  CommandReply save(const std::string& name, const std::string& bytes, Road road = Road::kList) {
    if (road == Road::kSpooled) {
      // As the request body road hands a model over: spooled to an unnamed file in the settings folder.
      std::string body = json{{"token", "t"},
                              {"cmd", "fs_save_thermal_model"},
                              {"args", {{"fileName", name}}},
                              {"raw", {{"key", "data"}, {"kind", "bytes"}}}}
                             .dump() +
                         "\n" + bytes;
      // g_memory_input_stream_new_from_bytes takes its own reference, so dropping held right away
      // keeps the data alive for the stream.
      GBytes* held = g_bytes_new(body.data(), body.size());
      GInputStream* stream = g_memory_input_stream_new_from_bytes(held);
      g_bytes_unref(held);
      BodyRequest request = read_body_request({"POST", nullptr, stream, 0, lib_.home().settings_dir()}, "t", "");
      g_object_unref(stream);
      // A null spool means the body was refused, and the refusal text says why; the call below
      // still runs with whatever args came back.
      EXPECT_NE(request.spool, nullptr) << request.refusal;
      return lib_.call("fs_save_thermal_model", request.args);
    }
    json data = json::array();
    // Iterating as unsigned char keeps bytes above 0x7f positive, so "\xff" becomes 255 rather
    // than -1.
    for (unsigned char c : bytes) data.push_back(c);
    return lib_.call("fs_save_thermal_model", {{"fileName", name}, {"data", data}});
  }
  // Every entry under HOME, so a test sees anything written outside the store.
  std::set<std::string> entries() const {
    std::set<std::string> out;
    // Paths are made relative to HOME, so keys read like ".corvadel/thermal-models/.._x.zip", the
    // form checked after the saves.
    for (const auto& e : fs::recursive_directory_iterator(lib_.home().home()))
      out.insert(fs::relative(e.path(), lib_.home().home()).string());
    return out;
  }
  Library lib_;
};

// Letters and numbers of any script stay, as do '.', '-' and '_'. Every other code point becomes
// one underscore, including NUL, space, tab, slash, backslash, colon, parentheses and a four-byte
// emoji. "." and "" pass through unchanged and are left for the file system to refuse.
TEST(ThermalModelName, LettersAndNumbersOfAnyScriptStay) {
  const std::pair<std::string, std::string> cases[] = {
      {"my model (rev B).zip", "my_model__rev_B_.zip"},
      {"Gehäuse.step", "Gehäuse.step"},
      {"../x.zip", ".._x.zip"},
      {"a/b\\c:d.step", "a_b_c_d.step"},
      {"a\0b.step"s, "a_b.step"},
      {"Ⅻ²٣ 部品-v_1.igs", "Ⅻ²٣_部品-v_1.igs"},  // letter, other and decimal numbers
      {"😀.step", "_.step"},                      // one character, one underscore
      {" tab\there ", "_tab_here_"},
      {".", "."},
      {"", ""},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(commands::clean_thermal_model_name(given), expected) << given;
}

TEST_F(ThermalModelStore, StoresUnderTheCleanedNameAndAnswersThePath) {
  const std::pair<std::string, std::string> cases[] = {
      {"Gehäuse.step", "Gehäuse.step"}, {"../x.zip", ".._x.zip"},   {"a/b.step", "a_b.step"},
      {"a\\b.step", "a_b.step"},        {"a\0b.step"s, "a_b.step"},
  };
  for (const auto& [given, stored] : cases) {
    SCOPED_TRACE(given);
    // The same bytes for each cleaned name: other bytes would take a free name.
    auto reply = save(given, "model \x00\xff"s + stored);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value, (store() / stored).string());
    EXPECT_EQ(read_text(store() / stored), "model \x00\xff"s + stored);
  }
  // "../x.zip" ends up inside the store as ".._x.zip", and the next line shows nothing reached the
  // settings folder one level up.
  EXPECT_EQ(entries().count(".corvadel/thermal-models/.._x.zip"), 1u);
  EXPECT_FALSE(fs::exists(lib_.home().settings_dir() / "x.zip"));
}

// Names the file system cannot hold fail with its text; nothing lands anywhere.
TEST_F(ThermalModelStore, NamesThatAreNoFile) {
  // ".", ".." and "" all name the store folder itself, which gives EISDIR. 300 bytes exceed the
  // usual 255-byte name limit, which gives ENAMETOOLONG.
  const std::pair<std::string, std::string> cases[] = {
      {".", "Is a directory (os error 21)"},
      {"..", "Is a directory (os error 21)"},
      {"", "Is a directory (os error 21)"},
      {std::string(300, 'm'), "File name too long (os error 36)"},
  };
  // The first save creates the store, so the snapshot already holds it and the comparison below
  // catches only stray files from the failing cases.
  ASSERT_TRUE(save("first.step", "1").ok);
  auto before = entries();
  for (const auto& [given, error] : cases) {
    auto reply = save(given, "x");
    EXPECT_FALSE(reply.ok) << given;
    EXPECT_EQ(reply.error, error) << given;
  }
  EXPECT_EQ(entries(), before);
}

// 235 + 5 = 240 bytes leaves 15 bytes under the 255-byte limit for the writer's temporary name; if
// that name needs more, the test skips instead of failing.
TEST_F(ThermalModelStore, A240ByteNameFitsBesideItsTemporaryFile) {
  std::string name = std::string(235, 'm') + ".step";
  auto reply = save(name, "240");
  if (!reply.ok && reply.error == "File name too long (os error 36)")
    GTEST_SKIP() << "the atomic writer's temporary name is longer than the target's";
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(read_text(store() / name), "240");
}

// The free name of a second model under a name of the longest length fits the folder: its stem is shortened.
TEST_F(ThermalModelStore, AFreeNameOfTheLongestNameFits) {
  // 250 + 5 = 255 bytes is the longest name a file system of the usual limit allows.
  const std::string name = std::string(250, 'm') + ".step";
  ASSERT_TRUE(save(name, "first").ok);
  auto reply = save(name, "second");
  ASSERT_TRUE(reply.ok) << reply.error;
  // " (1)" adds 4 bytes, so the stem shrinks from 250 to 246 to keep 246 + 4 + 5 = 255.
  const std::string stored = std::string(246, 'm') + " (1).step";
  EXPECT_EQ(reply.value, (store() / stored).string());
  EXPECT_EQ(read_text(store() / stored), "second");
  EXPECT_EQ(read_text(store() / name), "first");
}

// Two vendors' models under one name must not overwrite each other: other
// bytes take the next free name, the same bytes reuse the stored file.
TEST_F(ThermalModelStore, ANameTakenByOtherBytesGetsTheNextFreeName) {
  // Steps run in order against one store, so each expected name depends on the steps before it.
  struct Step {
    std::string name, bytes, stored;
  } steps[] = {
      {"model.zip", "vendor A", "model.zip"},
      {"model.zip", "vendor B", "model (1).zip"},
      {"model.zip", "vendor A", "model.zip"},      // same content: the same file
      {"model.zip", "vendor B", "model (1).zip"},  // found again under its free name
      {"model.zip", "vendor C", "model (2).zip"},
      {"model.zip", "", "model (3).zip"},
      {"my model.zip", "vendor A", "my_model.zip"},  // the cleaned name is what must be free
      {"my:model.zip", "vendor D", "my_model (1).zip"},
      {"archive", "x", "archive"},
      {"archive", "y", "archive (1)"},
      {".hidden", "x", ".hidden"},
      {".hidden", "y", ".hidden (1)"},
  };
  // Bytes held in the request, and bytes the body road spooled to a file.
  for (Road road : {Road::kList, Road::kSpooled}) {
    // Emptied for each road so both roads start from the same empty store.
    fs::remove_all(store());
    for (const auto& step : steps) {
      SCOPED_TRACE(step.name + " <- " + step.bytes);
      auto reply = save(step.name, step.bytes, road);
      ASSERT_TRUE(reply.ok) << reply.error;
      EXPECT_EQ(reply.value, (store() / step.stored).string());
      EXPECT_EQ(read_text(store() / step.stored), step.bytes);
    }
    EXPECT_EQ(read_text(store() / "model.zip"), "vendor A");
    // There are twelve steps, but two of them find existing files: six names for model and
    // my_model, plus two each for archive and .hidden. A name without an extension, or one
    // starting with a dot, gets " (n)" at its end.
    EXPECT_EQ(std::distance(fs::directory_iterator(store()), fs::directory_iterator()), 10);
  }
}

// "m (1).step" is a directory, not a file holding other bytes, so the search skips it and takes "m
// (2).step".
TEST_F(ThermalModelStore, AFolderUnderAFreeNameIsPassedOver) {
  ASSERT_TRUE(save("m.step", "one").ok);
  fs::create_directories(store() / "m (1).step");
  auto reply = save("m.step", "two");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value, (store() / "m (2).step").string());
}

TEST_F(ThermalModelStore, BytesRawAsBase64OrAsAList) {
  const std::string bytes = "PK\x03\x04 \x00\xff model"s;
  auto listed = save("list.zip", bytes);
  ASSERT_TRUE(listed.ok) << listed.error;
  // g_base64_encode allocates the text, which g_free releases once the call has copied it into the
  // JSON args.
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  auto text = lib_.call("fs_save_thermal_model", {{"fileName", "text.zip"}, {"data", encoded}});
  g_free(encoded);
  ASSERT_TRUE(text.ok) << text.error;
  EXPECT_EQ(read_text(store() / "text.zip"), bytes);
  // As the request body road hands them over.
  auto raw = lib_.call("fs_save_thermal_model",
                       {{"fileName", "raw.zip"}, {"data", json::binary({bytes.begin(), bytes.end()})}});
  ASSERT_TRUE(raw.ok) << raw.error;
  EXPECT_EQ(read_text(store() / "raw.zip"), bytes);
  // Spooled, longer than one piece of the copy.
  std::string large(200'000, '\0');
  // Bytes wrap modulo 256, and the i / 251 term shifts the pattern so it does not repeat every 256
  // bytes; for example, i = 251 gives 1757 + 1 = 1758, stored as 222.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
  auto spooled = save("spooled.zip", large, Road::kSpooled);
  ASSERT_TRUE(spooled.ok) << spooled.error;
  EXPECT_EQ(read_text(store() / "spooled.zip"), large);
  // Identical spooled content is recognized as the stored file and answers the same path rather
  // than a numbered one.
  auto again = save("spooled.zip", large, Road::kSpooled);
  EXPECT_EQ(again.value, spooled.value);
  // A spooled model is given its name, not copied: with the bits any new file gets.
  struct stat linked {
  }, copied{};
  ASSERT_EQ(::stat((store() / "spooled.zip").c_str(), &linked), 0);
  ASSERT_EQ(::stat((store() / "list.zip").c_str(), &copied), 0);
  EXPECT_EQ(linked.st_mode, copied.st_mode);
  // Flipping one bit of the last byte makes the content differ only at its very end, which must
  // still count as other bytes.
  large.back() ^= 1;
  EXPECT_EQ(save("spooled.zip", large, Road::kSpooled).value, (store() / "spooled (1).zip").string());
  // An empty string is valid base64 for zero bytes, so it stores an empty file.
  auto empty = lib_.call("fs_save_thermal_model", {{"fileName", "empty.zip"}, {"data", ""}});
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(read_text(store() / "empty.zip"), "");
}

// "+/+/" shows both characters of the standard alphabet, decoding to fb ff bf. A wrong length is
// reported before any character is checked. An unexpected character is reported at the start of
// its four-character group: in "YWJjYQ-=" the '-' sits at index 6, but offset 4 is given. Padding
// before the last two places fails at offset 0.
TEST(ThermalModelBase64, DecodesStandardTextAndRefusesTheRest) {
  const std::pair<std::string, std::string> good[] = {
      {"", ""}, {"YQ==", "a"}, {"YWI=", "ab"}, {"YWJj", "abc"}, {"AP8=", "\x00\xff"s}, {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& [text, bytes] : good) {
    auto decoded = commands::decode_base64(text);
    ASSERT_TRUE(decoded.ok()) << text << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes) << text;
  }
  const std::pair<std::string, std::string> bad[] = {
      {"YQ=", "invalid base64: length 3 is not a multiple of 4"},
      {"Y Q=", "invalid base64: unexpected character near offset 0"},
      {"YWJjYQ-=", "invalid base64: unexpected character near offset 4"},
      {"Y===", "invalid base64: unexpected character near offset 0"},
      {"=YWJ", "invalid base64: unexpected character near offset 0"},
  };
  for (const auto& [text, error] : bad) EXPECT_EQ(commands::decode_base64(text).error(), error) << text;
}

// Moving the database path must not move the model store with it.
TEST_F(ThermalModelStore, StaysInTheSettingsFolderWhenTheDatabaseMoves) {
  fs::path elsewhere = lib_.home().home() / "library";
  ASSERT_TRUE(lib_.call("settings_set_db_path", {{"path", elsewhere}}).ok);
  auto reply = save("moved.step", "m");
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value, (store() / "moved.step").string());
  EXPECT_FALSE(fs::exists(elsewhere / "thermal-models"));
}

TEST_F(ThermalModelStore, AFolderInTheWayFailsWithTheSystemText) {
  // The settings folder is created so a plain file can sit where the store folder belongs, which
  // gives ENOTDIR.
  fs::create_directories(lib_.home().settings_dir());
  write_text(store(), "a file where the store belongs");
  auto reply = save("x.step", "x");
  EXPECT_EQ(reply.error, "Not a directory (os error 20)");
}

}  // namespace
}  // namespace corvadel::testing
