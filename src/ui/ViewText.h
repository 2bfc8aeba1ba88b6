#pragma once

#include "platform/Bundle.h"

#include <QString>

namespace corvane::ui {

// The caption under the ping-interval slider. An interval that is not a finite number of seconds an
// integer can hold has no such caption and gets unknownIntervalCaption.
QString pingIntervalLabel(double seconds);
inline constexpr const char* unknownIntervalCaption = "Interval unknown";

// The app's short version and build, "?" for each one missing.
QString versionString(const platform::Bundle& bundle);

// The Tracked Volumes tab's height for the numbers of tracked and untracked volumes.
int trackedVolumesHeight(int tracked, int untracked);

// The popover's one-line connection summary.
QString summaryText(int tracked, int connected);

} // namespace corvane::ui
