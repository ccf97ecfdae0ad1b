#pragma once

#include <gio/gio.h>

namespace corvadel::shell {

// A stream over bytes in memory for a page scheme response. WebKit reads a
// response 8 KiB at a time and sends each read on to the page as one message;
// a message over 4 KiB travels through a shared memory mapping made and
// unmapped for it alone, which costs more than the bytes. This stream hands
// out pieces that stay under that size, so they go inline: a large answer
// reaches the page about twice as fast. Holds a reference to `bytes`.
GInputStream* reply_stream_new(GBytes* bytes);

}  // namespace corvadel::shell
