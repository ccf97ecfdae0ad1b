/*
 * Checks read_body_request, which turns a POST body from the program's own page into a command
 * name and its arguments, or into a refusal text. The read helper wraps a Sent body in a GIO
 * memory stream. It passes that stream with the method, origin, length hint and spool folder as a
 * BodyRequestSource, and the tests check the BodyRequest that comes back. A body is a JSON line
 * with token and cmd, optionally followed by a newline and one raw argument. Parts sent ahead into
 * a shared BodyUploads join a later command's raw argument, and raw bytes may be spooled to an
 * unnamed file. The last test covers body_reply, which turns a CommandReply into plain text or a
 * JSON reply.
 */
#include "dispatch/body_request.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace corvadel {
namespace {

using namespace std::string_literals;

// The origin and token the reader is told to expect; line() hardcodes the same token text, so
// changing kToken means changing it there too.
constexpr const char* kOrigin = "corvadel://app";
constexpr const char* kToken = "t0k";
// The one refusal text expected whenever a request is not the page's own, whatever the cause:
// method, origin, token, body or command.
constexpr const char* kRefused = "command refused: not sent by the program's own page";

// Defaults describe an accepted POST from kOrigin; length_hint stays 0 when a case states no body
// length.
struct Sent {
  std::string method = "POST";
  const char* origin = kOrigin;
  std::string body;
  // false gives the reader a null stream rather than an empty one.
  bool has_body = true;
  std::size_t length_hint = 0;
};

// spool_dir is empty and uploads null unless a test passes its own, so by default nothing is
// spooled and parts cannot be kept.
BodyRequest read(const Sent& sent, const std::filesystem::path& spool_dir = {}, BodyUploads* uploads = nullptr) {
  GInputStream* stream = nullptr;
  if (sent.has_body) {
    GBytes* bytes = g_bytes_new(sent.body.data(), sent.body.size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    // The memory stream keeps its own reference to the bytes, so this one can be dropped at once.
    g_bytes_unref(bytes);
  }
  BodyRequestSource source{sent.method, sent.origin, stream, sent.length_hint, spool_dir};
  BodyRequest out = read_body_request(source, kToken, kOrigin, uploads);
  // Released only after the read, since the reader pulls from the stream until it returns.
  if (stream != nullptr) g_object_unref(stream);
  return out;
}

// fields must begin a member: line(R"("args":{})") gives {"token":"t0k","cmd":"probe","args":{}}.
std::string line(const std::string& fields) { return R"({"token":"t0k","cmd":"probe",)" + fields + "}"; }

TEST(BodyRequest, RefusesWhatThePageWouldNotSend) {
  struct Case {
    const char* label;
    Sent sent;
    std::string refusal;  // a prefix of the refusal text
  };
  const std::string ok = line(R"("args":{})");
  const Case cases[] = {
      {"a plain load", {"GET", kOrigin, ok}, kRefused},
      {"another origin", {"POST", "https://example.org", ok}, kRefused},
      {"an origin that only starts like ours", {"POST", "corvadel://app.example", ok}, kRefused},
      {"a sandboxed frame", {"POST", "null", ok}, kRefused},
      {"no body", {"POST", kOrigin, "", false}, kRefused},
      {"no token", {"POST", kOrigin, R"({"cmd":"probe","args":{}})"}, kRefused},
      {"a wrong token", {"POST", kOrigin, R"({"token":"t0kX","cmd":"probe","args":{}})"}, kRefused},
      {"a token that is no text", {"POST", kOrigin, R"({"token":7,"cmd":"probe"})"}, kRefused},
      {"no command", {"POST", kOrigin, R"({"token":"t0k","args":{}})"}, kRefused},
      {"a JSON array", {"POST", kOrigin, R"(["t0k","probe"])"}, kRefused},
      {"no JSON", {"POST", kOrigin, "token=t0k&cmd=probe"}, "[json.exception.parse_error"},
      {"arguments that are no object", {"POST", kOrigin, line(R"("args":[1])")}, "command refused: its arguments"},
      {"data after the line without a raw argument",
       {"POST", kOrigin, ok + "\nmore"},
       "command refused: data after the command"},
      {"a raw argument of an unknown kind",
       {"POST", kOrigin, line(R"("raw":{"key":"a","kind":"json"})") + "\n{}"},
       "command refused: its raw argument"},
      {"a raw argument without a key",
       {"POST", kOrigin, line(R"("raw":{"kind":"text"})") + "\nx"},
       "command refused: its raw argument"},
      {"a raw text that is no UTF-8",
       {"POST", kOrigin, line(R"("raw":{"key":"content","kind":"text"})") + "\n\xff\xfe"},
       "invalid args `content` for command `probe`: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    BodyRequest r = read(c.sent);
    // Only the prefix is compared, so a refusal may carry more detail after the expected text; the
    // full refusal is printed on failure.
    EXPECT_EQ(r.refusal.substr(0, c.refusal.size()), c.refusal) << c.label << ": " << r.refusal;
  }
}

TEST(BodyRequest, CarriesTheRawArgumentUnchanged) {
  // Newlines, quotes, backslashes and NULs in the raw part are data, and a
  // part longer than one read piece arrives whole.
  std::string text = "first line\n\"quoted\" \\ é\0end"s;
  // Marking every 997th byte with i % 256 means pieces joined out of order or shifted would not
  // compare equal.
  std::string large(300'000, 'x');
  for (std::size_t i = 0; i < large.size(); i += 997) large[i] = static_cast<char>(i % 256);
  struct Case {
    const char* label;
    std::string raw;
    const char* kind;
    std::optional<long> stated_length;  // the stated body length less the true one; none when unstated
  };
  // Three-byte characters: reads that end at a power of two split one.
  std::string long_text;
  // Every seventh character is ASCII, so the body holds 71,429 one-byte and 428,571 three-byte
  // characters, 1,357,142 bytes in all.
  for (int i = 0; i < 500'000; ++i) long_text += i % 7 == 0 ? "a" : "€";
  // A stated length 1000 bytes short or long is still read as the whole raw part, so the hint
  // never cuts or pads the data.
  const Case cases[] = {
      {"a text", text, "text", std::nullopt},
      {"a text with its exact length", text, "text", 0},
      {"a text of many reads", long_text, "text", std::nullopt},
      {"a text of many reads with its exact length", long_text, "text", 0},
      {"bytes", large, "bytes", std::nullopt},
      {"bytes with their exact length", large, "bytes", 0},
      {"bytes with a short length", large, "bytes", -1000},
      {"bytes with a long length", large, "bytes", 1000},
      {"an empty text", "", "text", std::nullopt},
  };
  for (const auto& c : cases) {
    Sent sent;
    // args already holds a content field; the raw part under the same key replaces it, while path
    // with its escaped newline stays.
    sent.body =
        line(R"("args":{"path":"/a\nb","content":"in the line"},"raw":{"key":"content","kind":")"s + c.kind + R"("})") +
        "\n" + c.raw;
    // E.g. a body of 300,200 bytes with stated_length -1000 gives a hint of 299,200.
    if (c.stated_length)
      sent.length_hint = static_cast<std::size_t>(static_cast<long>(sent.body.size()) + *c.stated_length);
    // Done after the hint is set, which stays right because the size does not change; every bytes
    // case is 300,000 bytes long, so back() lies in the raw part.
    if (std::string(c.kind) == "bytes") {
      // Bytes need not be text at all.
      sent.body.back() = '\xff';
    }
    // The JSON line holds no real newline, since its \n is an escape, so the first newline is the
    // separator and everything after it is the raw part.
    std::string expected = sent.body.substr(sent.body.find('\n') + 1);
    BodyRequest r = read(sent);
    ASSERT_EQ(r.refusal, "") << c.label;
    EXPECT_EQ(r.name, "probe");
    EXPECT_EQ(r.args["path"], "/a\nb") << c.label;
    const json& got = r.args["content"];
    if (std::string(c.kind) == "text") {
      ASSERT_TRUE(got.is_string()) << c.label;
      EXPECT_EQ(got.get<std::string>(), expected) << c.label;
    } else {
      // Raw bytes come back as a JSON binary value, not as a string.
      ASSERT_TRUE(got.is_binary()) << c.label;
      EXPECT_EQ(std::string(got.get_binary().begin(), got.get_binary().end()), expected) << c.label;
    }
  }
}

// pread from offset 0 neither uses nor moves the descriptor's own position; the loop stops at end
// of file or on an error.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
}

TEST(BodyRequest, SpoolsRawBytesToAnUnnamedFileAndNothingElse) {
  testing::TempDir spool;
  std::string large(300'000, '\0');
  // Byte i is (i*131 + i/7) mod 256; e.g. i=7 gives 917+1=918, which is 150.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 + i / 7);
  const std::string bytes_line = line(R"("args":{"fileName":"m"},"raw":{"key":"data","kind":"bytes"})");
  // The second raw part itself starts with a newline and holds 0xff and NUL, and the third is
  // empty; each must come back intact from its file.
  for (const std::string& raw : {large, "\n\xff\0"s, ""s}) {
    Sent sent;
    sent.body = bytes_line + "\n" + raw;
    BodyRequest r = read(sent, spool.path());
    ASSERT_EQ(r.refusal, "");
    // spooled_bytes_fd recovers the descriptor from the binary value the reader stored under data,
    // and r.spool reports the same one.
    int fd = spooled_bytes_fd(r.args["data"]);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(r.spool != nullptr);
    EXPECT_EQ(r.spool->fd(), fd);
    // read_all reads from offset 0, so the result does not depend on where the reader left the
    // file position.
    EXPECT_EQ(read_all(fd), raw);
    EXPECT_EQ(r.args["fileName"], "m");
  }
  // A raw text is held as before; a refused request spools nothing.
  Sent text;
  text.body = line(R"("raw":{"key":"content","kind":"text"})") + "\nabc";
  BodyRequest held = read(text, spool.path());
  EXPECT_EQ(held.args["content"], "abc");
  EXPECT_EQ(held.spool, nullptr);
  Sent wrong;
  wrong.body = R"({"token":"guess","cmd":"probe","raw":{"key":"data","kind":"bytes"}})"s + "\n" + large;
  BodyRequest refused = read(wrong, spool.path());
  EXPECT_EQ(refused.refusal, kRefused);
  EXPECT_EQ(refused.spool, nullptr);
  // The files have no names: nothing is left in the folder, even now.
  EXPECT_TRUE(std::filesystem::is_empty(spool.path()));
  // Where no file can be made, the bytes are held as before.
  testing::write_text(spool.path() / "a file", "x");
  Sent unspooled;
  unspooled.body = bytes_line + "\n" + large;
  // The regular file "a file" passed as the spool folder is what makes spooling impossible here.
  BodyRequest held_bytes = read(unspooled, spool.path() / "a file");
  ASSERT_EQ(held_bytes.refusal, "");
  EXPECT_EQ(held_bytes.spool, nullptr);
  ASSERT_TRUE(held_bytes.args["data"].is_binary());
  EXPECT_EQ(held_bytes.args["data"].get_binary().size(), large.size());
  // The page's JSON cannot name a descriptor.
  EXPECT_EQ(spooled_bytes_fd(json::binary({0, 0, 0, 0})), -1);
  EXPECT_EQ(spooled_bytes_fd(json(3)), -1);
}

// A part's header line carries the token, the upload name and kind and a stated size of 1000, then
// a newline, so callers append the part's data directly after it.
std::string part_line(const std::string& upload, const std::string& kind, const std::string& token = kToken) {
  // The size the page states makes room only; a smaller one does no harm.
  return R"({"token":")" + token + R"(","part":{"upload":")" + upload + R"(","kind":")" + kind + R"(","size":1000}})" +
         "\n";
}

// Builds a probe command whose raw argument content names an upload; the data appended after the
// newline is the last piece of the whole.
std::string parted_line(const std::string& upload, const std::string& kind) {
  return line(R"("args":{"path":"/p"},"raw":{"key":"content","kind":")" + kind + R"(","upload":")" + upload + R"("})") +
         "\n";
}

TEST(BodyRequest, PartsSentAheadJoinTheirCommandsRawArgument) {
  testing::TempDir spool;
  // Parts end inside three-byte characters: only the whole is text.
  std::string text;
  // 20,000 ASCII and 80,000 three-byte characters make 260,000 bytes.
  for (int i = 0; i < 100'000; ++i) text += i % 5 == 0 ? "a" : "€";
  std::string bytes(250'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 7);
  for (const std::string kind : {"text", "bytes"}) {
    const std::string& whole = kind == "text" ? text : bytes;
    BodyUploads uploads;
    // Another upload's parts in between are kept apart.
    for (std::size_t at = 0; at < 150'000; at += 65'537) {
      Sent part;
      part.body = part_line("u1", kind) + whole.substr(at, 65'537);
      ASSERT_EQ(read(part, spool.path(), &uploads).refusal, "") << kind;
      Sent other;
      // u2 gets a two-byte part after each u1 part and is never finished, so it is the one upload
      // left at the end.
      other.body = part_line("u2", kind) + "zz";
      ASSERT_EQ(read(other, spool.path(), &uploads).refusal, "");
    }
    Sent last;
    last.body = parted_line("u1", kind) + whole.substr(3 * 65'537);
    BodyRequest r = read(last, spool.path(), &uploads);
    ASSERT_EQ(r.refusal, "") << kind;
    EXPECT_EQ(r.name, "probe");
    EXPECT_EQ(r.args["path"], "/p");
    if (kind == "text") {
      EXPECT_EQ(r.args["content"], text);
    } else {
      // The joined bytes are spooled because a spool folder was given.
      ASSERT_TRUE(r.spool != nullptr);
      EXPECT_EQ(read_all(spooled_bytes_fd(r.args["content"])), bytes);
    }
    // The upload is gone with its command; the other waits for its own.
    EXPECT_EQ(uploads.size(), 1u);
    // Sending the same final command again finds u1 already taken.
    EXPECT_EQ(read(last, spool.path(), &uploads).refusal,
              "command refused: the parts sent ahead of its raw argument are gone");
  }
  // Neither spooled parts nor joined bytes leave a named file behind.
  EXPECT_TRUE(std::filesystem::is_empty(spool.path()));
}

TEST(BodyRequest, RefusesPartsThePageWouldNotSend) {
  const std::string bad_part = "command refused: its part is not {upload, kind: \"text\" or \"bytes\"}";
  const std::string gone = "command refused: the parts sent ahead of its raw argument are gone";
  struct Case {
    const char* label;
    std::vector<std::string> bodies;  // all but the last accepted
    std::string refusal;
    bool keep_parts = true;  // false: read without a place for parts
  };
  // Each case sends its bodies in order to a fresh BodyUploads. A part whose kind differs from its
  // upload's is refused as a bad part, but a command whose kind differs finds the upload gone.
  const Case cases[] = {
      {"a part without the token", {part_line("u", "text", "guess") + "x"}, kRefused},
      {"a part of no kind", {R"({"token":"t0k","part":{"upload":"u"}})"s + "\nx"}, bad_part},
      {"a part without a name", {R"({"token":"t0k","part":{"kind":"text"}})"s + "\nx"}, bad_part},
      {"a part where none are kept", {part_line("u", "text") + "x"}, bad_part, false},
      {"a part of another kind than the upload's",
       {part_line("u", "text") + "x", part_line("u", "bytes") + "y"},
       bad_part},
      {"a command naming no upload sent", {parted_line("never", "text") + "x"}, gone},
      {"a command of another kind than its upload",
       {part_line("u", "bytes") + "x", parted_line("u", "text") + "y"},
       gone},
      {"the parts of a text that is no UTF-8 together",
       {part_line("u", "text") + "\xe2\x82", parted_line("u", "text") + "x"},
       "invalid args `content` for command `probe`: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    BodyUploads uploads;
    for (std::size_t i = 0; i < c.bodies.size(); ++i) {
      Sent sent;
      sent.body = c.bodies[i];
      BodyRequest r = read(sent, {}, c.keep_parts ? &uploads : nullptr);
      if (i + 1 < c.bodies.size())
        ASSERT_EQ(r.refusal, "") << c.label;
      else
        EXPECT_EQ(r.refusal, c.refusal) << c.label;
    }
  }
  // A page that never finishes its uploads leaves only the latest few held.
  BodyUploads uploads;
  // kKept + 3 uploads of one part each, u0 first; only kKept stay, so three are dropped, u0 among
  // them.
  for (std::size_t i = 0; i < BodyUploads::kKept + 3; ++i) {
    Sent part;
    part.body = part_line("u" + std::to_string(i), "text") + "x";
    ASSERT_EQ(read(part, {}, &uploads).refusal, "");
  }
  EXPECT_EQ(uploads.size(), BodyUploads::kKept);
  Sent oldest;
  oldest.body = parted_line("u0", "text");
  EXPECT_EQ(read(oldest, {}, &uploads).refusal, gone);
  Sent newest;
  // The newest upload is u<kKept+2>; its part x joined with the command's y gives xy.
  newest.body = parted_line("u" + std::to_string(BodyUploads::kKept + 2), "text") + "y";
  EXPECT_EQ(read(newest, {}, &uploads).args["content"], "xy");
}

TEST(BodyRequest, ARawTextMustBeUtf8) {
  // As GLib's check reads UTF-8, except that NUL passes.
  struct Case {
    const char* label;
    std::string raw;
    bool valid;
  };
  // The last two cases put a bad byte after seven and after sixteen ASCII bytes, following the
  // labels' words of ASCII.
  const Case cases[] = {
      {"ASCII", "plain text, long enough for whole words", true},
      {"NUL", "a\0b"s, true},
      {"two, three and four bytes", "é € 😀", true},
      {"the last code points before the surrogates, U+FFFF and U+10FFFF", "\xed\x9f\xbf \xef\xbf\xbf \xf4\x8f\xbf\xbf",
       true},
      {"a lone continuation byte", "\x80", false},
      {"overlong two bytes", "\xc0\xaf", false},
      {"overlong three bytes", "\xe0\x80\xaf", false},
      {"overlong four bytes", "\xf0\x80\x80\xaf", false},
      {"a surrogate", "\xed\xa0\x80", false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false},
      {"a lead byte past F4", "\xf5\x80\x80\x80", false},
      {"a character cut at the end", "ok \xe2\x82", false},
      {"a character cut by ASCII", "\xe2\x82x", false},
      {"a bad byte last in a word of ASCII", "abcdefg\xff", false},
      {"a bad byte after whole words of ASCII", "abcdefghijklmnop\xff", false},
  };
  for (const auto& c : cases) {
    Sent sent;
    sent.body = line(R"("raw":{"key":"content","kind":"text"})") + "\n" + c.raw;
    BodyRequest r = read(sent);
    if (c.valid) {
      EXPECT_EQ(r.refusal, "") << c.label;
      EXPECT_EQ(r.args["content"], c.raw) << c.label;
    } else {
      EXPECT_EQ(r.refusal, "invalid args `content` for command `probe`: stream did not contain valid UTF-8") << c.label;
    }
  }
}

TEST(BodyRequest, AWholeJsonBodyIsTheRequest) {
  // The road of large argument objects: no raw part, maybe no newline at all.
  for (std::string end : {"", "\n", "\r\n"}) {
    // With no raw part, a trailing LF or CRLF is accepted just like a body with no line end at
    // all.
    Sent sent;
    sent.body = line(R"("args":{"project":{"n":[1,2]}})") + end;
    BodyRequest r = read(sent);
    ASSERT_EQ(r.refusal, "");
    EXPECT_EQ(r.args, json::parse(R"({"project":{"n":[1,2]}})"));
  }
  // The page's own requests to its own origin carry no Origin header.
  Sent bare;
  // A null origin stands for a missing Origin header and is accepted, unlike the text "null" sent
  // by a sandboxed frame.
  bare.origin = nullptr;
  bare.body = R"({"token":"t0k","cmd":"probe"})";
  // A command with no args field gets an empty object.
  EXPECT_EQ(read(bare).args, json::object());
}

TEST(BodyReply, TextResultsGoPlainEverythingElseAsTheJsonReply) {
  CommandReply text;
  text.ok = true;
  // A string result is sent as plain text, with its quotes and newline unescaped.
  text.value = "a \"file\"\n";
  BodyReply plain = body_reply(std::move(text));
  EXPECT_EQ(plain.content_type, kBodyReplyText);
  EXPECT_EQ(plain.text, "a \"file\"\n");

  CommandReply list;
  list.ok = true;
  const std::string listed = R"([{"a":1}])";
  // prewritten_json holds already-written JSON, which is placed under ok exactly as given.
  list.value = prewritten_json({listed.begin(), listed.end()});
  EXPECT_EQ(body_reply(std::move(list)).text, R"({"ok":[{"a":1}]})");

  CommandReply failed;
  failed.error = "Command x not found";
  BodyReply error = body_reply(std::move(failed));
  EXPECT_EQ(error.content_type, kBodyReplyJson);
  EXPECT_EQ(error.text, R"({"error":"Command x not found"})");
  // body_error_reply builds the same error shape straight from a message.
  EXPECT_EQ(body_error_reply("no").text, R"({"error":"no"})");
}

}  // namespace
}  // namespace corvadel
