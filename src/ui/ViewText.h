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

// The folder a volume is mounted at, as a row names it beside the volume: the last component of the
// mount path ("/Volumes/Media/" gives "Media"). GVfs mounts every share at a folder named after the
// share's server, name and user ("smb-share:server=nas,share=docs,user=alice"); such a folder is named
// by what it spells, as an address ("alice@nas/docs"), which still tells two mounts of one share apart.
QString mountFolderLabel(const QString& localPath);

} // namespace corvane::ui
