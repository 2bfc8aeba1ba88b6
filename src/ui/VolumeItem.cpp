#include "ui/VolumeItem.h"

#include <QFileInfo>

namespace corvane::ui {

void VolumeItem::setVolume(MountedVolume volume) {
    if (volume == volume_)
        return;
    volume_ = std::move(volume);
    Q_EMIT changed();
}

QString VolumeItem::folderName() const {
    QString path = localPath();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFileInfo(path).fileName();
}

QString VolumeItem::statusText() const {
    return QString::fromStdString(volume_.statusText(clock_.wallNow()));
}

} // namespace corvane::ui
