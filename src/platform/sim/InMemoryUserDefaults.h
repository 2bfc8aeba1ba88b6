#pragma once

#include "platform/UserDefaults.h"

#include <map>
#include <mutex>

namespace corvane::platform {

// User defaults kept in memory: the simulated machine's, and every test's.
class InMemoryUserDefaults final : public UserDefaults {
  public:
    std::optional<DefaultsValue> object(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end())
            return std::nullopt;
        return it->second;
    }
    void removeObject(const std::string& key) override {
        std::lock_guard lock(mutex_);
        if (!writesFail_)
            values_.erase(key);
    }
    // While set, changes do not reach the store (a preferences file that cannot be written): what was
    // stored before is what a later start reads.
    void setWritesFail(bool fail) {
        std::lock_guard lock(mutex_);
        writesFail_ = fail;
    }

  protected:
    void storeObject(const std::string& key, DefaultsValue value) override {
        std::lock_guard lock(mutex_);
        if (!writesFail_)
            values_[key] = std::move(value);
    }

  private:
    mutable std::mutex mutex_;
    bool writesFail_ = false;
    std::map<std::string, DefaultsValue, std::less<>> values_;
};

} // namespace corvane::platform
