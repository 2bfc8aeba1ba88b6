#pragma once

#include "platform/DesktopWords.h"

#include <QString>

#include <optional>
#include <vector>

namespace corvane::ui {

// The pages of the introduction tour, in their order; the raw value is the position.
enum class IntroductionPage { welcome = 0, consent, connected, controls, desktop, setup };

inline constexpr int introductionPageCount = 6;

// The page at position `raw`; none outside 0 to 5.
std::optional<IntroductionPage> introductionPageFromRawValue(int raw);

// The pages a desktop's tour shows, in their order: the page on desktop icon positions only where the
// desktop keeps them.
std::vector<IntroductionPage> introductionPages(const platform::DesktopWords& words);

struct IntroductionPageLook {
    // A name of SystemColors.
    const char* color;
    const char* symbol;
    QString title;
    QString subtitle;
};
IntroductionPageLook lookOf(IntroductionPage page);

} // namespace corvane::ui
