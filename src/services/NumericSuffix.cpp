#include "services/NumericSuffix.h"

#include <QRegularExpression>
#include <QString>

namespace corvane {

namespace {
// Unicode properties make \s and \d cover every white-space character and every decimal digit, not
// only the ASCII ones, as the system's own suffix rule does.
QRegularExpression suffixPattern() {
    return QRegularExpression(QStringLiteral("[-\\s]\\d+$"), QRegularExpression::UseUnicodePropertiesOption);
}

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

bool hasNumericSuffix(std::string_view text) {
    return suffixPattern().match(toQString(text)).hasMatch();
}

std::string withoutNumericSuffix(std::string_view path) {
    return toQString(path).remove(suffixPattern()).toStdString();
}

std::string folderName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(path);
    if (path.size() == 1)
        return "";
    return std::string(path.substr(slash + 1));
}

} // namespace corvane
