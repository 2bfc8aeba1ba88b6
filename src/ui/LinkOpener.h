#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace corvane::ui {

// Opens web links from the views with the desktop's URL handler. Only http and https addresses are
// handed on: a link that arrives from outside (the announcement feed) must not be able to start a
// local handler.
class LinkOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    using Handler = std::function<bool(const QUrl&)>;

    explicit LinkOpener(QObject* parent = nullptr) : QObject(parent) {}

    // True when the link was handed to the desktop.
    Q_INVOKABLE bool open(const QUrl& url);

    // Replaces the desktop's handler (tests); returns the one it replaces.
    static Handler setHandler(Handler handler);
};

} // namespace corvane::ui
