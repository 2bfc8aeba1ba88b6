#include "platform/Url.h"

#include "base/Utf8.h"

#include <QUrl>

#include <algorithm>
#include <cctype>

namespace corvane {

namespace {
QUrl parsed(const std::string& text) {
    return QUrl(QString::fromStdString(text), QUrl::StrictMode);
}
} // namespace

std::optional<Url> Url::parse(std::string_view text) {
    // Qt reads the text as UTF-8 and the stored record writes it so: other bytes would come back as
    // U+FFFD, another URL (and account) after a restart. A URL carries such a byte percent-escaped, as
    // GIO writes it.
    if (text.empty() || !isValidUtf8(text))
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
bool isSchemeCharacter(char c, bool first) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first)
        return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The authority as written: what follows "//" right after the scheme (or at the start of a reference
// without one), up to the path, query or fragment. A "://" further on, in the path or the query, is
// data and names no server.
std::optional<std::string_view> authorityOf(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSchemeCharacter(text[i], i == 0))
        ++i;
    std::string_view rest = i > 0 && i < text.size() && text[i] == ':' ? text.substr(i + 1) : text;
    if (!rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);
    return rest.substr(0, rest.find_first_of("/?#"));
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
    QString local = QString::fromUtf8(path.data(), qsizetype(path.size()));
    QUrl url;
    if (path.starts_with('/')) {
        // An empty authority, always written: a path that itself starts with "//" stays a path instead
        // of being read as "//host/share" (which fromLocalFile does).
        url.setScheme("file");
        url.setHost("");
        url.setPath(local, QUrl::DecodedMode);
    } else {
        url = QUrl::fromLocalFile(local);
    }
    std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    if (isDirectory && (text.empty() || text.back() != '/'))
        text += '/';
    return Url(std::move(text));
}

bool mountsAsGuest(const Url& url) {
    const auto account = url.account();
    if (!account)
        return true;
    std::string_view name = *account;
    // GVfs reads what comes before the first ';' as the domain.
    if (auto semicolon = name.find(';'); semicolon != std::string_view::npos)
        name.remove_prefix(semicolon + 1);
    if (name.empty())
        return true;
    constexpr std::string_view guest = "guest";
    return name.size() == guest.size() &&
           std::equal(name.begin(), name.end(), guest.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace corvane
