#pragma once

#include "model/MountedVolume.h"
#include "runtime/Clock.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvane::ui {

// One volume as a row reads it. A list keeps one item per volume identity and updates it in place
// (every ping changes the record), so the row drawn for it keeps its hover state and tooltips. The
// status line is computed afresh at each call, from the injected clock.
class VolumeItem : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the volume lists for each volume")
    Q_PROPERTY(QString id READ id NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QString localPath READ localPath NOTIFY changed)
    Q_PROPERTY(QString folderName READ folderName NOTIFY changed)
    Q_PROPERTY(bool isMounted READ isMounted NOTIFY changed)
    Q_PROPERTY(bool hasRemountURL READ hasRemountURL NOTIFY changed)
    Q_PROPERTY(bool isExcluded READ isExcluded NOTIFY changed)
    Q_PROPERTY(qint64 remountCount READ remountCount NOTIFY changed)

  public:
    VolumeItem(MountedVolume volume, const runtime::Clock& clock, QObject* parent = nullptr)
        : QObject(parent), volume_(std::move(volume)), clock_(clock) {}

    const MountedVolume& volume() const { return volume_; }
    // Takes the volume's current record; notifies only when it differs.
    void setVolume(MountedVolume volume);

    QString id() const { return volume_.id.toString(QUuid::WithoutBraces); }
    QString displayName() const { return QString::fromStdString(volume_.displayName); }
    QString localPath() const { return QString::fromStdString(volume_.localPath); }
    // The mount folder as the row names it (see mountFolderLabel).
    QString folderName() const;
    bool isMounted() const { return volume_.isMounted; }
    bool hasRemountURL() const { return volume_.remountURL.has_value(); }
    // An absent flag counts as not excluded.
    bool isExcluded() const { return volume_.isExcluded.value_or(false); }
    qint64 remountCount() const { return volume_.remountCount; }

    Q_INVOKABLE QString statusText() const;

  Q_SIGNALS:
    void changed();

  private:
    MountedVolume volume_;
    const runtime::Clock& clock_;
};

} // namespace corvane::ui
