#pragma once

#include "model/MountedVolume.h"
#include "runtime/Clock.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvane::ui {

// One tracked volume as a volume row reads it. The status line is computed afresh at each call, from
// the injected clock.
class VolumeItem : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the popover for each tracked volume")
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(QString localPath READ localPath CONSTANT)
    Q_PROPERTY(QString folderName READ folderName CONSTANT)
    Q_PROPERTY(bool isMounted READ isMounted CONSTANT)
    Q_PROPERTY(bool hasRemountURL READ hasRemountURL CONSTANT)
    Q_PROPERTY(bool isExcluded READ isExcluded CONSTANT)
    Q_PROPERTY(qint64 remountCount READ remountCount CONSTANT)

  public:
    VolumeItem(MountedVolume volume, const runtime::Clock& clock, QObject* parent = nullptr)
        : QObject(parent), volume_(std::move(volume)), clock_(clock) {}

    const MountedVolume& volume() const { return volume_; }
    QString displayName() const { return QString::fromStdString(volume_.displayName); }
    QString localPath() const { return QString::fromStdString(volume_.localPath); }
    // The last component of the mount path, taken as a file path.
    QString folderName() const;
    bool isMounted() const { return volume_.isMounted; }
    bool hasRemountURL() const { return volume_.remountURL.has_value(); }
    // An absent flag counts as not excluded.
    bool isExcluded() const { return volume_.isExcluded.value_or(false); }
    qint64 remountCount() const { return volume_.remountCount; }

    Q_INVOKABLE QString statusText() const;

  private:
    MountedVolume volume_;
    const runtime::Clock& clock_;
};

} // namespace corvane::ui
