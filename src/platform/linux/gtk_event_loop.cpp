/*
 * Queues work from any thread under mutex_ and runs it on the GLib main loop through a single idle
 * source, which post adds only when none is pending. run_queued takes the whole queue at once and
 * clears the pending flag, so work posted while a batch runs schedules a new idle callback instead
 * of joining that batch. After close, posts fail, and a batch being drained stops before its next
 * item.
 */
#include "platform/linux/gtk_event_loop.hpp"

#include <glib.h>

#include "platform/task.hpp"

namespace wimbler::linux_platform {

GtkEventLoop::GtkEventLoop() : thread_(std::this_thread::get_id()) {}

GtkEventLoop::~GtkEventLoop() { close(); }

bool GtkEventLoop::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  queue_.push_back(std::move(work));
  if (!scheduled_) {
    scheduled_ = true;
    source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GtkEventLoop::drain, this, nullptr);
  }
  return true;
}

bool GtkEventLoop::on_event_loop_thread() const { return std::this_thread::get_id() == thread_; }

void GtkEventLoop::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
    // Removing the pending source keeps drain from running later against an object that may
    // already be destroyed.
    if (scheduled_ && source_ != 0) g_source_remove(source_);
    scheduled_ = false;
    source_ = 0;
  }
  // Destroyed outside the lock: a dropped call's promise breaks and its waiter gets the error.
}

int GtkEventLoop::drain(void* self) {
  static_cast<GtkEventLoop*>(self)->run_queued();
  // The idle source runs once; post adds a new one when more work arrives.
  return G_SOURCE_REMOVE;
}

void GtkEventLoop::run_queued() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    scheduled_ = false;
    source_ = 0;
  }
  for (auto& work : batch) {
    {
      std::lock_guard lock(mutex_);
      // Checked before each item, so a close from inside a piece of work stops the rest of its
      // batch, whose unrun items are destroyed with batch.
      if (closed_) return;
    }
    (void)platform::run_guarded("event loop", work);  // one failing piece never stops the rest
  }
}

}  // namespace wimbler::linux_platform
