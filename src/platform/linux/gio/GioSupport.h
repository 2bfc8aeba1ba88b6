#pragma once

// Small helpers for the GIO adapters. Include this before any Qt header: GIO has a struct member
// named `signals`.
#include <gio/gio.h>

#include "runtime/Scheduler.h"
#include "runtime/Task.h"
#include "runtime/Time.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform::gio {

struct ObjectUnref {
    void operator()(gpointer object) const noexcept {
        if (object)
            g_object_unref(object);
    }
};
// An owned reference to a GObject.
template <class T> using Ref = std::unique_ptr<T, ObjectUnref>;

// Takes an extra reference.
template <class T> Ref<T> retain(T* object) {
    return Ref<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct ErrorFree {
    void operator()(GError* error) const noexcept {
        if (error)
            g_error_free(error);
    }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// A string GLib allocated, freed with g_free.
inline std::string takeString(gchar* text) {
    if (!text)
        return {};
    std::string out(text);
    g_free(text);
    return out;
}

// Cancels a GCancellable when its bound passes, on the main executor, unless disarmed first.
class Deadline {
  public:
    Deadline(runtime::Scheduler& scheduler, GCancellable* cancellable, runtime::Duration bound);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // Stops the countdown (while the user is answering a dialog, or when the operation has ended).
    void disarm();
    // Starts the full bound again.
    void rearm();
    bool fired() const { return *fired_; }

  private:
    runtime::Scheduler& scheduler_;
    std::shared_ptr<GCancellable> cancellable_;
    runtime::Duration bound_;
    std::shared_ptr<bool> fired_ = std::make_shared<bool>(false);
    // A timer that fired just before a disarm may still be queued on main: it counts only while its
    // arming is the current one.
    std::shared_ptr<std::uint64_t> arming_ = std::make_shared<std::uint64_t>(0);
    std::optional<runtime::TimerId> timer_;
};

// Calls a method on the session bus from the main executor: the reply (the caller unrefs it), or null
// when there is no bus, the call failed, `timeout` passed or `cancellable` (may be null) was cancelled.
// Takes `parameters` if floating.
runtime::Task<GVariant*> callSessionBus(runtime::Scheduler* scheduler, const char* destination,
                                        const char* object, const char* interface, const char* method,
                                        GVariant* parameters, const GVariantType* replyType,
                                        runtime::Duration timeout, GCancellable* cancellable);

// A share as GVfs's daemon knows it: the bus name of its backend and the object that serves it there,
// its folder under the FUSE root ("" without gvfsd-fuse), and the keys that name it ("type", "server",
// "share", "user", "domain", "port", ...).
struct TrackedMount {
    std::string backend;
    std::string object;
    std::string folder;
    std::map<std::string, std::string> spec;
};
// The mounts of GVfs's mount tracker (its internal interface, checked on GVfs 1.50), or none when gvfsd
// does not answer. The bus starts gvfsd for the call if it is not running.
runtime::Task<std::optional<std::vector<TrackedMount>>>
trackedMounts(runtime::Scheduler* scheduler, runtime::Duration timeout, GCancellable* cancellable);
// The same for a caller that holds no task: `answer` is called on the thread of the main context (from
// the main context's loop, never before this returns) with the mounts, or none when gvfsd did not
// answer within `timeout` or `cancellable` (may be null) was cancelled.
void askTrackedMounts(runtime::Duration timeout, GCancellable* cancellable,
                      std::function<void(std::optional<std::vector<TrackedMount>>)> answer);
// The same, waiting for the answer: only where a caller cannot wait otherwise (a table that must be
// filled before its constructor returns).
std::optional<std::vector<TrackedMount>> trackedMountsNow(runtime::Duration timeout);
// The tracked SMB share that `uri` (GIO's URI of a share's root, "smb://[domain;][user@]server[:port]/
// share") names, or none.
const TrackedMount* trackedShare(const std::vector<TrackedMount>& mounts, const std::string& uri);

// Unmounts `mount` with `flags`; whether GIO reports success. Cancelling `cancellable` ends it as a
// failure. The caller keeps both alive until it returns; run it on the main executor.
runtime::Task<bool> unmount(GMount* mount, GMountUnmountFlags flags, GCancellable* cancellable);

} // namespace corvane::platform::gio
