#pragma once

#include "runtime/Time.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::platform {

// A running stream of file events. Events are delivered for as long as the stream is held; dropping
// the last reference stops it, and no callback starts after that.
class FileEventStream {
  public:
    virtual ~FileEventStream() = default;
};

// Streams of file-system events (file-level: the paths of the changed files) under a set of folders.
// Started on the main thread; starting never blocks.
class FileEvents {
  public:
    // The paths of the files that changed, in the order the system reported them.
    using Handler = std::function<void(const std::vector<std::string>& paths)>;

    virtual ~FileEvents() = default;

    // Starts a stream of changes anywhere under `folders`, from now on. Changes are collected for
    // `latency` before one batch is delivered; `handler` runs on the main executor. None when the
    // stream cannot be created here.
    virtual std::shared_ptr<FileEventStream> startStream(std::vector<std::string> folders,
                                                         runtime::Duration latency, Handler handler) = 0;
};

} // namespace corvane::platform
