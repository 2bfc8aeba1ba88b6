/*
 * Opens view links through a replaceable handler, refusing anything that is not a valid http or
 * https URL and logging its scheme.
 */
#include "ui/LinkOpener.h"

#include "base/Log.h"

#include <QDesktopServices>

namespace corvane::ui {

namespace {
// A function-local static, created on first use with QDesktopServices::openUrl as the default, and
// shared by open and setHandler.
LinkOpener::Handler& handler() {
    static LinkOpener::Handler current = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return current;
}
} // namespace

bool LinkOpener::open(const QUrl& url) {
    static const log::Logger logger("Announcements");
    // Lowercased so that "HTTPS" passes as well.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        logger.error("ignoring a link that is not a web address (scheme %{public}s)", scheme.toStdString());
        return false;
    }
    return handler()(url);
}

LinkOpener::Handler LinkOpener::setHandler(Handler replacement) {
    // After the swap, replacement holds the previous handler, which is returned.
    std::swap(handler(), replacement);
    return replacement;
}

} // namespace corvane::ui
