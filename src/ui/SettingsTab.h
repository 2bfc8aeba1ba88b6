#pragma once

#include <QString>

#include <array>
#include <optional>

namespace corvane::ui {

// The settings window's tabs, in their order.
enum class SettingsTab { general, trackedVolumes, updates, donation };

inline constexpr std::array<SettingsTab, 4> allSettingsTabs{SettingsTab::general, SettingsTab::trackedVolumes,
                                                            SettingsTab::updates, SettingsTab::donation};

QString rawValue(SettingsTab tab);
// The tab whose raw value is `raw`; none for any other text.
std::optional<SettingsTab> settingsTabFromRawValue(const QString& raw);

} // namespace corvane::ui
