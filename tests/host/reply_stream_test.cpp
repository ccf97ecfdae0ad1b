/*
 * Tests reply_stream_new, which puts a GInputStream over a GBytes. Read the way WebKit reads, with
 * chained 8 KiB asynchronous reads, the stream must give back every byte in pieces of at most 3840
 * bytes. Blocking reads asking for fewer bytes than are left get exactly that many, then the rest,
 * then 0.
 */
#include "shell/reply_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvadel::shell {
namespace {

// Holds the bytes gathered and the size of each piece, so the test can check both the content and
// how it was split.
struct Read {
  std::string text;
  std::vector<gssize> pieces;
};

// Shared by read_as_webkit and on_read; it holds the one buffer that every read fills, so it must
// outlive the main loop.
struct ReadState {
  GInputStream* stream;
  GMainLoop* loop;
  char buffer[8192];
  Read read;
};

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<ReadState*>(data);
  // No GError is asked for, so a failed read gives n below 0 and ends the loop just as end of
  // stream does.
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  if (n <= 0) {
    g_main_loop_quit(state->loop);
    return;
  }
  // Each piece is recorded before the next read is started, as only one read is pending at a time.
  state->read.pieces.push_back(n);
  state->read.text.append(state->buffer, static_cast<std::size_t>(n));
  g_input_stream_read_async(state->stream, state->buffer, sizeof state->buffer, G_PRIORITY_DEFAULT, nullptr, on_read,
                            state);
}

// Reads the whole stream as WebKit does: asynchronous reads of 8 KiB, one at a
// time, each started from the last one's callback.
Read read_as_webkit(GInputStream* stream) {
  // The loop runs on the default context until on_read sees 0 or an error and quits it.
  ReadState state{stream, g_main_loop_new(nullptr, FALSE), {}, {}};
  g_input_stream_read_async(stream, state.buffer, sizeof state.buffer, G_PRIORITY_DEFAULT, nullptr, on_read, &state);
  g_main_loop_run(state.loop);
  g_main_loop_unref(state.loop);
  return state.read;
}

TEST(ReplyStream, HandsOutEveryByteInPiecesThatStayInline) {
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{3840}, std::size_t{3841}, std::size_t{1} << 20}) {
    std::string text(size, '\0');
    // A pattern that does not repeat every piece, so bytes handed out twice or in the wrong order
    // would fail the comparison.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 131 + i / 7);
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    GInputStream* stream = reply_stream_new(bytes);
    // The test drops its own reference at once, so it relies on the stream holding the bytes for
    // as long as it is read.
    g_bytes_unref(bytes);
    Read read = read_as_webkit(stream);
    g_object_unref(stream);
    EXPECT_EQ(read.text, text) << size;
    // Ceiling of size / 3840: 0 bytes give no pieces, 3841 give 2, and 1048576 give 274 (273 full
    // pieces and 256 bytes).
    EXPECT_EQ(read.pieces.size(), (size + 3839) / 3840) << size;
    for (gssize n : read.pieces) EXPECT_LE(n, 3840) << size;
  }
}

TEST(ReplyStream, ReadsInPlaceWhenAskedForLess) {
  // Six bytes are read through a 4-byte buffer: 4, then the 2 left, then 0 for the end.
  GBytes* bytes = g_bytes_new_static("abcdef", 6);
  GInputStream* stream = reply_stream_new(bytes);
  g_bytes_unref(bytes);
  char buffer[4];
  ASSERT_EQ(g_input_stream_read(stream, buffer, 4, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  ASSERT_EQ(g_input_stream_read(stream, buffer, 4, nullptr, nullptr), 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(g_input_stream_read(stream, buffer, 4, nullptr, nullptr), 0);
  g_object_unref(stream);
}

}  // namespace
}  // namespace corvadel::shell
