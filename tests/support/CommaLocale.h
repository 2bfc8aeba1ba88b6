#pragma once

#include <clocale>
#include <string>

namespace corvane::test {

// Switches LC_NUMERIC to a locale with a decimal comma (as Qt does from the environment of a German
// user) for the lifetime of this object. scripts/setup --tests generates de_DE.UTF-8; active() is false
// where no such locale is installed.
class ScopedCommaLocale {
  public:
    ScopedCommaLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_NUMERIC, name)) {
                active_ = true;
                return;
            }
    }
    ~ScopedCommaLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

    bool active() const { return active_; }

    // Why a test that needs the locale skips.
    static constexpr const char* kMissing =
        "no locale with a decimal comma is installed (scripts/setup --tests generates de_DE.UTF-8)";

  private:
    std::string previous_;
    bool active_ = false;
};

} // namespace corvane::test
