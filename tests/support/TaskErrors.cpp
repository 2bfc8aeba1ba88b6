// Linked into every test binary: an error that a task threw and nobody read fails the running test.
#include "support/TaskErrors.h"

#include <gtest/gtest.h>

namespace corvane::test {

namespace {

std::mutex unreadMutex;
std::vector<std::string>& unread() {
    static std::vector<std::string> descriptions;
    return descriptions;
}

void keepUnread(const std::string& description) {
    std::lock_guard lock(unreadMutex);
    unread().push_back(description);
}

// Reported when the test ends, on the test's own result: a task state may die on any thread, and after
// the test body (with its fixture's scheduler).
class FailOnUnreadTaskErrors final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::vector<std::string> descriptions;
        {
            std::lock_guard lock(unreadMutex);
            descriptions.swap(unread());
        }
        for (const auto& description : descriptions)
            ADD_FAILURE() << "Unobserved task error: " << description;
    }
};

[[maybe_unused]] const bool installed = [] {
    runtime::setUnobservedErrorHandler(keepUnread);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailOnUnreadTaskErrors);
    return true;
}();

} // namespace

ExpectTaskErrors::ExpectTaskErrors() : collected_(std::make_shared<Collected>()) {
    previous_ = runtime::setUnobservedErrorHandler([collected = collected_](const std::string& description) {
        std::lock_guard lock(collected->mutex);
        collected->descriptions.push_back(description);
    });
}

ExpectTaskErrors::~ExpectTaskErrors() {
    runtime::setUnobservedErrorHandler(std::move(previous_));
}

std::vector<std::string> ExpectTaskErrors::descriptions() const {
    std::lock_guard lock(collected_->mutex);
    return collected_->descriptions;
}

} // namespace corvane::test
