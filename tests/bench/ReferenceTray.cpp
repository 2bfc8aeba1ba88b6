// A minimal Qt Quick tray program: a tray icon whose click shows and hides one window with a list.
// scripts/bench runs it beside Corvane, on the same desktop and with the same measurements, as the
// floor under Corvane's figures. It draws as Corvane does (in software unless QT_QUICK_BACKEND says
// otherwise) and logs on standard error in the form the bench reads: a time stamp, then the line.
#include <QApplication>
#include <QDateTime>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QSystemTrayIcon>

#include <cstdio>

namespace {

void say(const char* line) {
    const QByteArray stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
    std::fprintf(stderr, "%s [Reference] %s\n", stamp.constData(), line);
}

QIcon trayIcon() {
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x35, 0x84, 0xe4));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(3, 3, 16, 16);
    return QIcon(pixmap);
}

constexpr const char* kWindow = R"(
import QtQuick
Window {
    title: "Reference tray"
    width: 320
    height: 240
    flags: Qt.Tool | Qt.FramelessWindowHint
    color: "white"
    ListView {
        anchors.fill: parent
        anchors.margins: 8
        model: 8
        delegate: Text { height: 28; text: "Share " + (index + 1); font.pixelSize: 14 }
    }
}
)";

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Reference tray"));
    QApplication::setQuitOnLastWindowClosed(false);
    say("Reference tray started");

    QQmlApplicationEngine engine;
    engine.loadData(kWindow);
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;

    QSystemTrayIcon tray(trayIcon());
    QObject::connect(&tray, &QSystemTrayIcon::activated, window,
                     [&tray, window](QSystemTrayIcon::ActivationReason reason) {
                         if (reason != QSystemTrayIcon::Trigger)
                             return;
                         if (window->isVisible()) {
                             window->hide();
                             return;
                         }
                         // Under the icon, inside the screen.
                         const QRect icon = tray.geometry();
                         const QRect screen = window->screen()->availableGeometry();
                         window->setPosition(qMin(icon.left(), screen.right() - window->width()),
                                             icon.bottom() + 4);
                         window->show();
                     });
    tray.show();
    say("Tray icon shown (host: XEmbed)");
    return QApplication::exec();
}
