#pragma once

#include "runtime/Task.h"

#include <string>
#include <vector>

namespace corvane::platform {

// A question or notice for the user, shown application-modally.
struct Alert {
    // How serious the alert looks. An alert that sets no style is a warning.
    enum class Style { warning = 0, informational = 1, critical = 2 };

    std::string messageText;
    std::string informativeText;
    // In the order added; the first is the default button. None: one default button of the system's.
    std::vector<std::string> buttons;
    Style style = Style::warning;

    friend bool operator==(const Alert&, const Alert&) = default;
};

// The answer for the first button added; the n-th button answers this plus n - 1.
inline constexpr int kAlertFirstButtonReturn = 1000;
inline constexpr int kAlertSecondButtonReturn = 1001;

// Shows alerts and hands back the user's answer. Waiting for the answer suspends only the asking task:
// nothing nests an event loop. One alert is on screen at a time; the others wait their turn in the
// order they were asked for. Every text is shown as plain text, never as markup or links: share names
// and paths come from servers.
class Alerts {
  public:
    virtual ~Alerts() = default;
    // Call on the main thread; never blocks it. Resumes with the response of the button the user chose.
    virtual runtime::Task<int> runModal(Alert alert) = 0;
};

} // namespace corvane::platform
