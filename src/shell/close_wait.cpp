/*
 * CloseWait keeps all its state in a shared State. The timer and the page's answer each hold only
 * a weak pointer to it, so either may fire after the wait is finished or freed and do nothing.
 * finish acts once: it sets finished, removes the timer and hands the outcome to close.
 */
#include "shell/close_wait.h"

#include <glib.h>

#include <utility>

namespace corvadel::shell {

struct CloseWait::State {
  std::chrono::milliseconds limit;
  Ask ask;
  Close close;
  bool started = false;
  bool finished = false;
  GSource* timer = nullptr;

  void finish(CloseOutcome outcome) {
    if (finished) return;
    finished = true;
    drop_timer();
    // The close may destroy the owner of this state; keep it alive until done.
    Close done = std::move(close);
    if (done) done(outcome);
  }

  void drop_timer() {
    if (timer == nullptr) return;
    g_source_destroy(timer);
    g_source_unref(timer);
    timer = nullptr;
  }
};

CloseWait::CloseWait(std::chrono::milliseconds limit, Ask ask, Close close) : state_(std::make_shared<State>()) {
  state_->limit = limit;
  state_->ask = std::move(ask);
  state_->close = std::move(close);
}

CloseWait::~CloseWait() {
  // A late answer or tick finds the state finished and does nothing.
  state_->finished = true;
  state_->drop_timer();
}

bool CloseWait::started() const { return state_->started; }

bool CloseWait::start() {
  if (state_->started) return false;
  state_->started = true;
  std::shared_ptr<State> state = state_;

  auto* weak = new std::weak_ptr<State>(state);
  // Counts the limit in milliseconds, so 5 s becomes a 5000 ms timeout. The callback returns
  // G_SOURCE_REMOVE so it fires at most once, and the boxed weak pointer is freed when the source
  // goes.
  state->timer = g_timeout_source_new(static_cast<guint>(state->limit.count()));
  g_source_set_callback(
      state->timer,
      +[](gpointer data) -> gboolean {
        if (auto s = static_cast<std::weak_ptr<State>*>(data)->lock()) s->finish(CloseOutcome::timed_out);
        return G_SOURCE_REMOVE;
      },
      weak, +[](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
  g_source_attach(state->timer, g_main_context_get_thread_default());

  std::weak_ptr<State> answer_to = state;
  // The page is asked only after the timer is attached, so even an answer given at once finds a
  // timer for finish to remove.
  state->ask([answer_to](bool done) {
    if (auto s = answer_to.lock()) s->finish(done ? CloseOutcome::answered : CloseOutcome::failed);
  });
  return true;
}

}  // namespace corvadel::shell
