#pragma once

#include "ui/Scene.h"

#include <QStringList>

namespace corvane::test {

// A scene that only writes down what the views ask of it, as "openWindow introduction", "openSettings", ...
class RecordingScene final : public ui::Scene {
  public:
    QStringList calls;

    void openWindow(const QString& identifier) override { calls << "openWindow " + identifier; }
    void dismissWindow(const QString& identifier) override { calls << "dismissWindow " + identifier; }
    void openSettings() override { calls << "openSettings"; }
    void showAboutPanel() override { calls << "showAboutPanel"; }
    void activate() override { calls << "activate"; }
    void terminate() override { calls << "terminate"; }
};

} // namespace corvane::test
