#include "engine/MountPrimitives.h"
#include "runtime/Cancellation.h"
#include "services/Prompts.h"

namespace corvane {

namespace {

// One link of the chain: waits for the link before it, then mounts with the password panel allowed.
runtime::Task<MountResult> interactiveMountLink(runtime::TaskHandle<> previous,
                                                runtime::CancellationProbe requester,
                                                platform::Platform platform, Url url, std::string localPath) {
    if (previous)
        co_await previous.join();
    // Nobody waits for this mount any more: showing its panel would only ask the user for nothing.
    if (requester.isCancelled())
        co_return MountResult::cancelled();
    // The mount blocks its worker for as long as the panel is open; the main thread stays free.
    co_return co_await runtime::runInBackground(
        runtime::Priority::userInitiated, mountShare(platform.fileSystem, platform.netFs, std::move(url),
                                                     std::move(localPath), /*allowUI*/ true));
}

runtime::Task<void> awaitLink(runtime::TaskHandle<MountResult> link) {
    co_await link.join();
}

} // namespace

runtime::Task<MountResult> Prompts::mountWithPasswordPrompt(Url url, std::string localPath) {
    // From reading the tail to storing the new one nothing gives way, so calls chain in call order.
    runtime::TaskHandle<> previous = passwordDialogTail_;
    runtime::Executor& main = mainExecutor();
    auto link = runtime::spawn(services_.tasks(), main,
                               interactiveMountLink(previous, runtime::currentCancellation(), platform_,
                                                    std::move(url), std::move(localPath)));
    auto tail = runtime::spawn(services_.tasks(), main, awaitLink(link));
    passwordDialogTail_ = tail;
    co_return co_await link.value();
}

} // namespace corvane
