/*
 * Presents one MountedVolume to a row: setVolume notifies only on a changed record, and the folder
 * label and status text are recomputed at each call.
 */
#include "ui/VolumeItem.h"

#include "ui/ViewText.h"

namespace corvane::ui {

void VolumeItem::setVolume(MountedVolume volume) {
    if (volume == volume_)
        return;
    volume_ = std::move(volume);
    Q_EMIT changed();
}

QString VolumeItem::folderName() const {
    return mountFolderLabel(localPath());
}

QString VolumeItem::statusText() const {
    return QString::fromStdString(volume_.statusText(clock_.wallNow()));
}

} // namespace corvane::ui
