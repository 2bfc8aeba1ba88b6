#pragma once

#include "support/TempFolder.h"

#include <spawn.h>
#include <sys/wait.h>

#include <clocale>
#include <filesystem>
#include <memory>
#include <string>

extern char** environ;

namespace corvane::test {

// Switches LC_NUMERIC to a locale with a decimal comma (as Qt does from the environment of a German
// user) for the lifetime of this object. When none is installed, one is built with localedef into a
// temporary folder (once per process); active() is false when that is impossible too.
class ScopedCommaLocale {
  public:
    ScopedCommaLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_NUMERIC, name)) {
                active_ = true;
                return;
            }
        if (buildGermanLocale())
            active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    ~ScopedCommaLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

    bool active() const { return active_; }

  private:
    static bool buildGermanLocale() {
        static const bool built = [] {
            if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE") ||
                !std::filesystem::exists("/usr/bin/localedef"))
                return false;
            static TempFolder folder;
            std::string output = (folder / "de_DE.UTF-8").string();
            const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", output.c_str(), nullptr};
            pid_t pid = 0;
            if (posix_spawn(&pid, "/usr/bin/localedef", nullptr, nullptr, const_cast<char**>(argv),
                            environ) != 0)
                return false;
            int status = 0;
            if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return false;
            setenv("LOCPATH", folder.path().c_str(), 1);
            return true;
        }();
        return built;
    }

    std::string previous_;
    bool active_ = false;
};

} // namespace corvane::test
