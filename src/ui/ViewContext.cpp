/*
 * Gathers the objects and helpers the QML views use into one context. The constructor builds two
 * volume list models, each reading its volumes through a lambda over the settings store or the
 * services. It connects their change signals to sync, so both lists follow later changes. The
 * other methods convert between Qt and standard types and forward to the free functions of
 * ViewText.
 */
#include "ui/ViewContext.h"

#include "ui/IntroductionPage.h"
#include "ui/ViewText.h"

namespace corvane::ui {

// The lambdas keep references, so the store and the services must outlive this object. Both models
// are parented to it and die with it.
ViewContext::ViewContext(SettingsStore& settings, AppServices& services, Scene& scene,
                         const platform::Bundle& bundle, const runtime::Clock& clock, QObject* parent)
    : QObject(parent), settings_(settings), services_(services), scene_(scene), bundle_(bundle),
      tracked_(new VolumeListModel(
          [&settings]() -> const auto& { return settings.trackedVolumes(); }, clock, this)),
      untracked_(new VolumeListModel(
          [&services]() -> const auto& { return services.untrackedVolumes(); }, clock, this)) {
    // The models sync once when built. Without these connections they would keep showing only that
    // first state.
    connect(&settings_, &SettingsStore::trackedVolumesChanged, tracked_, &VolumeListModel::sync);
    connect(&services_, &AppServices::untrackedVolumesChanged, untracked_, &VolumeListModel::sync);
}

QString ViewContext::versionString() const {
    return ui::versionString(bundle_);
}

QVariantMap ViewContext::words() const {
    const platform::DesktopWords& words = services_.platform().words;
    // A string_view need not end in a null character, so its data and size are passed explicitly.
    auto text = [](std::string_view word) { return QString::fromUtf8(word.data(), qsizetype(word.size())); };
    // Every entry is a string except keepsIconPositions, which goes in as a bool.
    return {{"iconArea", text(words.iconArea)},
            {"iconAreaTitle", text(words.iconAreaTitle)},
            {"icon", text(words.icon)},
            {"appIcon", text(words.appIcon)},
            {"fileManager", text(words.fileManager)},
            {"connectToServer", text(words.connectToServer)},
            {"system", text(words.system)},
            {"keychain", text(words.keychain)},
            {"rememberOption", text(words.rememberOption)},
            {"rememberWhenConnecting", text(words.rememberWhenConnecting)},
            {"keepsIconPositions", words.keepsIconPositions}};
}

QVariantList ViewContext::introductionPages() const {
    QVariantList pages;
    // Pages go out as their int raw values, the form introductionPage(int) takes back. The desktop
    // page is left out when the desktop does not keep icon positions.
    for (IntroductionPage page : ui::introductionPages(services_.platform().words))
        pages.push_back(static_cast<int>(page));
    return pages;
}

void ViewContext::setExcluded(bool excluded, const QString& localPath) {
    settings_.setExcluded(excluded, localPath.toStdString());
}

QString ViewContext::pingIntervalLabel(double seconds) const {
    return ui::pingIntervalLabel(seconds);
}

int ViewContext::trackedVolumesHeight(int tracked, int untracked) const {
    return ui::trackedVolumesHeight(tracked, untracked);
}

QString ViewContext::summaryText(int tracked, int connected) const {
    return ui::summaryText(tracked, connected);
}

QVariantMap ViewContext::introductionPage(int raw) const {
    const auto page = introductionPageFromRawValue(raw);
    // Any raw value outside the enum's range, such as -1, gives an empty map.
    if (!page)
        return {};
    const IntroductionPageLook look = lookOf(*page);
    return {{"raw", raw},
            {"color", QString::fromLatin1(look.color)},
            {"symbol", QString::fromLatin1(look.symbol)},
            {"title", look.title},
            {"subtitle", look.subtitle}};
}

} // namespace corvane::ui
