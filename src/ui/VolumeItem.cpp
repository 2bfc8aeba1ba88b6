#include "ui/VolumeItem.h"

#include <QFileInfo>

namespace corvane::ui {

QString VolumeItem::folderName() const {
    return QFileInfo(localPath()).fileName();
}

QString VolumeItem::statusText() const {
    return QString::fromStdString(volume_.statusText(clock_.wallNow()));
}

} // namespace corvane::ui
