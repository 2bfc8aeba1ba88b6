#pragma once

#include "platform/Screen.h"

namespace corvane::platform {

// The screens as Qt's GUI application knows them: the primary screen is the main screen. Without a
// GUI application (or without a screen) there is no main screen.
class QtScreen final : public Screen {
  public:
    std::optional<ScreenFrame> mainScreenFrame() const override;
};

} // namespace corvane::platform
