/*
 * Checks CloseWait, which asks the page once through an Ask callback when started and reports a
 * single CloseOutcome. The outcome is answered or failed from the page's answer, or timed_out when
 * no answer comes within the limit. The Page helper counts asks and answers at once, after a GLib
 * timeout, or never, keeping the Answer callback. run_until spins the default main context so
 * timers and delayed answers can fire. Further tests cover repeated starts, answers that arrive
 * after the wait is destroyed, and a close callback that deletes the wait.
 */
#include "shell/close_wait.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace corvadel::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the thread's main context until `done` or `limit` has passed.
template <typename Done>
void run_until(Done done, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
}

// A page stand-in: answers after `delay` (or never), with `done`.
struct Page {
  // nullopt keeps the answer unanswered, 0ms answers inside the ask, and any other value answers
  // from a one-shot timer.
  std::optional<std::chrono::milliseconds> delay;
  bool done = true;
  int asked = 0;
  std::vector<CloseWait::Answer> pending;

  CloseWait::Ask ask() {
    return [this](CloseWait::Answer answer) {
      ++asked;
      if (!delay) {
        pending.push_back(std::move(answer));  // kept, never called
        return;
      }
      if (*delay == 0ms) {
        answer(done);
        return;
      }
      // The answer moves to the heap so the timer can own it; the destroy notify deletes it when
      // the source goes.
      auto* later = new CloseWait::Answer(std::move(answer));
      bool ok = done;
      // A GSourceFunc cannot capture done, so one of two captureless lambdas is picked by the
      // outcome, each made a plain function pointer by unary +.
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay->count()),
                         ok ? +[](gpointer p) -> gboolean {
                           (*static_cast<CloseWait::Answer*>(p))(true);
                           return G_SOURCE_REMOVE;
                         }
                            : +[](gpointer p) -> gboolean {
                                (*static_cast<CloseWait::Answer*>(p))(false);
                                return G_SOURCE_REMOVE;
                              },
                         later, +[](gpointer p) { delete static_cast<CloseWait::Answer*>(p); });
    };
  }
};

TEST(CloseWait, ClosesWhenThePageAnswersOrTheLimitPasses) {
  constexpr auto kLimit = 400ms;
  struct Case {
    const char* what;
    std::optional<std::chrono::milliseconds> delay;
    bool done;
    CloseOutcome outcome;
    bool waits_for_limit;
  };
  // With a 400ms limit, the answers at 0, 30 and 60ms come well inside it.
  const Case cases[] = {
      {"page answers at once", 0ms, true, CloseOutcome::answered, false},
      {"page answers after its writes", 60ms, true, CloseOutcome::answered, false},
      {"page cannot be asked", 0ms, false, CloseOutcome::failed, false},
      {"page fails later", 30ms, false, CloseOutcome::failed, false},
      {"page never answers", std::nullopt, true, CloseOutcome::timed_out, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Page page{c.delay, c.done};
    std::vector<CloseOutcome> closed;
    CloseWait wait(kLimit, page.ask(), [&](CloseOutcome o) { closed.push_back(o); });
    auto begun = Clock::now();
    ASSERT_TRUE(wait.start());
    // Runs for up to 3.4 s, so a close that never comes fails the size check instead of hanging.
    run_until([&] { return !closed.empty(); }, kLimit + 3s);
    auto took = Clock::now() - begun;
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], c.outcome);
    EXPECT_EQ(page.asked, 1);
    if (c.waits_for_limit) {
      EXPECT_GE(took, kLimit);
    } else {
      EXPECT_LT(took, kLimit);
    }
    // Nothing more happens: no second close from the timer or a late answer.
    for (auto& answer : page.pending) answer(true);
    run_until([] { return false; }, 50ms);
    EXPECT_EQ(closed.size(), 1u);
  }
}

TEST(CloseWait, RepeatedRequestsAskThePageOnce) {
  Page page{std::nullopt};
  int closes = 0;
  CloseWait wait(5s, page.ask(), [&](CloseOutcome) { ++closes; });
  EXPECT_TRUE(wait.start());
  EXPECT_FALSE(wait.start());  // a second click on Close, Ctrl+Q while waiting
  EXPECT_EQ(page.asked, 1);
  ASSERT_EQ(page.pending.size(), 1u);
  // Answering the kept callback twice still closes only once.
  page.pending[0](true);
  page.pending[0](true);
  EXPECT_EQ(closes, 1);
  // Once closed, start keeps refusing.
  EXPECT_FALSE(wait.start());
}

TEST(CloseWait, AnAnswerAfterTheWaitIsGoneDoesNothing) {
  Page page{std::nullopt};
  int closes = 0;
  {
    CloseWait wait(100ms, page.ask(), [&](CloseOutcome) { ++closes; });
    wait.start();
  }
  // The wait was destroyed before this answer and before its 100ms limit, so neither the late
  // answer nor the timer closes.
  page.pending.at(0)(true);
  run_until([] { return false; }, 200ms);
  EXPECT_EQ(closes, 0);
}

// The window's close destroys the window, and the wait with it.
TEST(CloseWait, TheCloseMayDestroyTheWait) {
  for (auto delay : {0ms, 20ms}) {
    Page page{delay};
    CloseWait* wait = nullptr;
    bool closed = false;
    // The close callback deletes the wait from inside the wait's own call, so CloseWait must not
    // touch its members after calling it, whether the answer comes inside start (0ms) or from a
    // timer (20ms).
    wait = new CloseWait(1s, page.ask(), [&](CloseOutcome) {
      delete wait;
      closed = true;
    });
    wait->start();
    run_until([&] { return closed; }, 2s);
    EXPECT_TRUE(closed);
  }
}

}  // namespace
}  // namespace corvadel::shell
