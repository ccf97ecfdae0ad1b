/*
 * Implements a GInputStream over a GBytes buffer that never hands out more than kPiece bytes per
 * read. reply_stream_new takes a reference on the bytes; each read, synchronous or asynchronous,
 * copies from the offset at and advances it, and finalize drops the reference.
 */
#include "shell/reply_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace corvadel::shell {

namespace {

// The largest piece whose message stays within WebKit's 4 KiB inline limit,
// with room for the message's own fields.
constexpr std::size_t kPiece = 3840;

// parent comes first so the GObject casts hold; at is the offset of the next unread byte and never
// passes the buffer's size.
struct ReplyStream {
  GInputStream parent;
  GBytes* bytes;
  std::size_t at;
};

struct ReplyStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_FINAL_TYPE(ReplyStream, reply_stream, G_TYPE_INPUT_STREAM)

gssize reply_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**) {
  auto* self = reinterpret_cast<ReplyStream*>(stream);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(self->bytes, &size));
  // The least of what was asked, kPiece and what remains; 10000 bytes read 8192 at a time come as
  // 3840, 3840, 2320, then 0, which ends the stream.
  std::size_t n = std::min({static_cast<std::size_t>(count), kPiece, static_cast<std::size_t>(size) - self->at});
  if (n > 0) std::memcpy(buffer, data + self->at, n);
  self->at += n;
  return static_cast<gssize>(n);
}

// The bytes are in memory: a read completes at once, with no thread.
void reply_stream_read_async(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                             GAsyncReadyCallback callback, gpointer data) {
  GTask* task = g_task_new(stream, cancellable, callback, data);
  // The synchronous read never sets an error, so the task always carries a byte count to
  // reply_stream_read_finish.
  g_task_return_int(task, reply_stream_read(stream, buffer, count, cancellable, nullptr));
  g_object_unref(task);
}

gssize reply_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

void reply_stream_finalize(GObject* object) {
  g_bytes_unref(reinterpret_cast<ReplyStream*>(object)->bytes);
  G_OBJECT_CLASS(reply_stream_parent_class)->finalize(object);
}

void reply_stream_class_init(ReplyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = reply_stream_finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = reply_stream_read;
  input->read_async = reply_stream_read_async;
  input->read_finish = reply_stream_read_finish;
}

void reply_stream_init(ReplyStream* self) {
  self->bytes = nullptr;
  self->at = 0;
}

}  // namespace

GInputStream* reply_stream_new(GBytes* bytes) {
  auto* self = static_cast<ReplyStream*>(g_object_new(reply_stream_get_type(), nullptr));
  self->bytes = g_bytes_ref(bytes);
  return G_INPUT_STREAM(self);
}

}  // namespace corvadel::shell
