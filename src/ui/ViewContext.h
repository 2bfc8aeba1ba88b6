#pragma once

#include "model/SettingsStore.h"
#include "platform/Bundle.h"
#include "runtime/Clock.h"
#include "services/AppServices.h"
#include "ui/Scene.h"
#include "ui/VolumeListModel.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace corvane::ui {

// Everything the popover, the settings window and the tour read and call, handed to each as one
// object: the settings store, the coordinator, the scene, and the two volume lists kept in step with
// the store's tracked list and the coordinator's untracked volumes.
class ViewContext final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app entry")
    Q_PROPERTY(corvane::SettingsStore* settings READ settings CONSTANT)
    Q_PROPERTY(corvane::AppServices* services READ services CONSTANT)
    Q_PROPERTY(corvane::ui::Scene* scene READ scene CONSTANT)
    Q_PROPERTY(corvane::ui::VolumeListModel* trackedVolumes READ trackedVolumes CONSTANT)
    Q_PROPERTY(corvane::ui::VolumeListModel* untrackedVolumes READ untrackedVolumes CONSTANT)
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString versionString READ versionString CONSTANT)
    // The desktop's words for its own tools and places (the fields of platform::DesktopWords), which
    // the texts that name one read.
    Q_PROPERTY(QVariantMap words READ words CONSTANT)
    // The tour's pages on this desktop, as raw values in their order.
    Q_PROPERTY(QVariantList introductionPages READ introductionPages CONSTANT)

  public:
    ViewContext(SettingsStore& settings, AppServices& services, Scene& scene, const platform::Bundle& bundle,
                const runtime::Clock& clock, QObject* parent = nullptr);

    SettingsStore* settings() const { return &settings_; }
    AppServices* services() const { return &services_; }
    Scene* scene() const { return &scene_; }
    VolumeListModel* trackedVolumes() const { return tracked_; }
    VolumeListModel* untrackedVolumes() const { return untracked_; }
    QString appName() const { return QString::fromStdString(settings_.appName()); }
    QString versionString() const;
    QVariantMap words() const;
    QVariantList introductionPages() const;

    Q_INVOKABLE void setExcluded(bool excluded, const QString& localPath);
    Q_INVOKABLE QString pingIntervalLabel(double seconds) const;
    Q_INVOKABLE int trackedVolumesHeight(int tracked, int untracked) const;
    Q_INVOKABLE QString summaryText(int tracked, int connected) const;
    // One page of the tour: raw, color (a SystemColors name), symbol, title, subtitle; empty outside 0
    // to 5.
    Q_INVOKABLE QVariantMap introductionPage(int raw) const;

  private:
    SettingsStore& settings_;
    AppServices& services_;
    Scene& scene_;
    const platform::Bundle& bundle_;
    VolumeListModel* tracked_;
    VolumeListModel* untracked_;
};

} // namespace corvane::ui
