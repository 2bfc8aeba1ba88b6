#include "platform/Url.h"

#include <QUrl>

namespace corvane {

namespace {
QUrl parsed(const std::string& text) {
    return QUrl(QString::fromStdString(text), QUrl::StrictMode);
}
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

std::string Url::scheme() const {
    return parsed(text_).scheme().toStdString();
}

namespace {
// The authority of "scheme://authority/..." as written, if the URL has one.
std::optional<std::string_view> authorityOf(std::string_view text) {
    auto start = text.find("://");
    if (start == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(start + 3);
    return text.substr(0, text.find_first_of("/?#"));
}
} // namespace

std::string Url::host() const {
    auto authority = authorityOf(text_);
    if (!authority)
        return "";
    std::string_view hostPort = *authority;
    if (auto at = hostPort.rfind('@'); at != std::string_view::npos)
        hostPort.remove_prefix(at + 1);
    if (hostPort.starts_with('['))
        return std::string(hostPort.substr(0, hostPort.find(']') + 1));
    return std::string(hostPort.substr(0, hostPort.find(':')));
}

std::optional<int> Url::port() const {
    int port = parsed(text_).port();
    if (port < 0)
        return std::nullopt;
    return port;
}

std::optional<std::string> Url::user() const {
    auto authority = authorityOf(text_);
    if (!authority)
        return std::nullopt;
    auto at = authority->rfind('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view userInfo = authority->substr(0, at);
    return std::string(userInfo.substr(0, userInfo.find(':')));
}

std::optional<std::string> Url::account() const {
    auto written = user();
    if (!written)
        return std::nullopt;
    return percentDecoded(*written).value_or(*written);
}

std::optional<std::string> Url::percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        int hi = i + 1 < text.size() ? hex(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? hex(text[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    QByteArray bytes(out.data(), qsizetype(out.size()));
    if (QString::fromUtf8(bytes).toUtf8() != bytes)
        return std::nullopt;
    return out;
}

std::string Url::path() const {
    std::string path = parsed(text_).path(QUrl::FullyDecoded).toStdString();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string Url::lastPathComponent() const {
    std::string p = path();
    if (p == "/")
        return "";
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

Url Url::fileURL(std::string_view path, bool isDirectory) {
    std::string text = QUrl::fromLocalFile(QString::fromUtf8(path.data(), qsizetype(path.size())))
                           .toString(QUrl::FullyEncoded)
                           .toStdString();
    if (isDirectory && (text.empty() || text.back() != '/'))
        text += '/';
    return Url(std::move(text));
}

} // namespace corvane
