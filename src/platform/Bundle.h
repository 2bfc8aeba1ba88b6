#pragma once

#include <map>
#include <optional>
#include <string>

namespace corvane::platform {

// The app bundle's information values ("CFBundleName", "CFBundleShortVersionString", "CFBundleVersion").
// Fixed for the run: read on any thread, never blocks.
class Bundle {
  public:
    virtual ~Bundle() = default;
    virtual std::optional<std::string> infoString(const std::string& key) const = 0;
};

// Information values fixed when the bundle is made: build-time constants in the app, set by tests.
class StaticBundle final : public Bundle {
  public:
    StaticBundle() = default;
    explicit StaticBundle(std::map<std::string, std::string> values) : values_(std::move(values)) {}
    std::optional<std::string> infoString(const std::string& key) const override {
        auto it = values_.find(key);
        if (it == values_.end())
            return std::nullopt;
        return it->second;
    }
    void set(const std::string& key, std::optional<std::string> value) {
        if (value)
            values_[key] = *value;
        else
            values_.erase(key);
    }

  private:
    std::map<std::string, std::string> values_;
};

} // namespace corvane::platform
