#pragma once

// The window's close waits for the page to finish its writes: the page is
// asked once, and the window goes when it answers or when the time limit has
// passed, whichever comes first. Needs no window: the wait runs on the
// thread-default GLib main context.

#include <chrono>
#include <functional>
#include <memory>

namespace corvadel::shell {

enum class CloseOutcome {
  answered,   // the page said its writes are done
  failed,     // the page could not be asked (no page, script error, process gone)
  timed_out,  // no answer within the limit
};

class CloseWait {
 public:
  // Called once with true when the page's writes are done, false when the
  // page could not be asked. Safe to call late, twice, or after the wait is gone.
  using Answer = std::function<void(bool done)>;
  using Ask = std::function<void(Answer)>;
  using Close = std::function<void(CloseOutcome)>;

  CloseWait(std::chrono::milliseconds limit, Ask ask, Close close);
  ~CloseWait();
  CloseWait(const CloseWait&) = delete;
  CloseWait& operator=(const CloseWait&) = delete;

  // Asks the page and starts the clock. Returns false, doing nothing, when a
  // close is already under way or done: repeated close requests ask once.
  bool start();
  bool started() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace corvadel::shell
