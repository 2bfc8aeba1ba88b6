#include "platform/linux/gio/GioSupport.h"

#include "runtime/Continuation.h"

namespace corvane::platform::gio {

Deadline::Deadline(runtime::Scheduler& scheduler, GCancellable* cancellable, runtime::Duration bound)
    : scheduler_(scheduler),
      cancellable_(static_cast<GCancellable*>(g_object_ref(cancellable)), g_object_unref), bound_(bound) {
    rearm();
}

Deadline::~Deadline() {
    disarm();
}

void Deadline::disarm() {
    ++*arming_;
    if (timer_)
        scheduler_.clock().cancelTimer(*timer_);
    timer_.reset();
}

void Deadline::rearm() {
    disarm();
    auto cancellable = cancellable_;
    auto fired = fired_;
    auto arming = arming_;
    std::uint64_t current = *arming_;
    // The job runs on the main executor, where the operation it ends lives.
    timer_ = scheduler_.clock().scheduleAt(scheduler_.clock().now() + bound_, scheduler_.mainExecutor(),
                                           [cancellable, fired, arming, current] {
                                               if (*arming != current)
                                                   return;
                                               *fired = true;
                                               g_cancellable_cancel(cancellable.get());
                                           });
}

runtime::Task<bool> unmount(GMount* mount, GMountUnmountFlags flags, GCancellable* cancellable) {
    auto start = [mount, flags, cancellable](runtime::Resumer<bool> resumer) {
        auto* box = new runtime::Resumer<bool>(std::move(resumer));
        g_mount_unmount_with_operation(
            mount, flags, nullptr, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<runtime::Resumer<bool>> box(static_cast<runtime::Resumer<bool>*>(data));
                GError* raw = nullptr;
                bool ok = g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &raw);
                Error error(raw);
                box->resume(ok);
            },
            box);
    };
    bool unmounted = co_await runtime::withResumer<bool>(start);
    co_return unmounted;
}

} // namespace corvane::platform::gio
