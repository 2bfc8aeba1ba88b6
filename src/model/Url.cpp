/*
 * Keeps URL text that QUrl accepts in strict mode. Each accessor parses the stored text again, so
 * the text stays exactly as given and its parts are derived only when asked for.
 */
#include "model/Url.h"

#include <QUrl>

namespace corvane {

namespace {
QUrl parsed(const std::string& text) { return QUrl(QString::fromStdString(text), QUrl::StrictMode); }
} // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::string owned(text);
    QUrl url = parsed(owned);
    if (!url.isValid())
        return std::nullopt;
    return Url(std::move(owned));
}

std::string Url::scheme() const { return parsed(text_).scheme().toStdString(); }

std::string Url::host() const { return parsed(text_).host(QUrl::FullyEncoded).toStdString(); }

std::optional<std::string> Url::user() const {
    QUrl url = parsed(text_);
    // Tests the encoded name for emptiness, so an empty user is reported as none, but returns the
    // decoded form.
    if (url.userName(QUrl::FullyEncoded).isEmpty())
        return std::nullopt;
    return url.userName(QUrl::FullyDecoded).toStdString();
}

std::string Url::path() const { return parsed(text_).path(QUrl::FullyDecoded).toStdString(); }

} // namespace corvane
