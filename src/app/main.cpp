// corvane: the tray app that keeps SMB shares connected.
#include "app/CorvaneApp.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "base/Log.h"
#include "platform/BuildInfo.h"
#include "platform/linux/JournalLog.h"

#include <QApplication>
#include <QDBusConnection>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QString>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <cstdlib>
#include <memory>

// The app's QML modules are compiled into the program.
Q_IMPORT_QML_PLUGIN(Corvane_UiPlugin)
Q_IMPORT_QML_PLUGIN(Corvane_AppPlugin)

using namespace corvane;

int main(int argc, char** argv) {
    // The journal when one runs; CORVANE_LOG=stderr keeps the lines on standard error regardless, and
    // CORVANE_LOG_PRIVATE=1 shows private arguments.
    log::installSink(log::sinkChoiceFrom(qEnvironmentVariable("CORVANE_LOG").toStdString(),
                                         qEnvironmentVariable("CORVANE_LOG_PRIVATE").toStdString()));

    // The windows are small and mostly still: drawn in software they keep the OpenGL stack out of a
    // process that stays up all session (tens of megabytes, and an LLVM JIT where there is no GPU).
    // QT_QUICK_BACKEND still chooses otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(
        QString::fromLatin1(platform::build::kShortVersion.data(),
                            static_cast<qsizetype>(platform::build::kShortVersion.size())));
    QApplication::setDesktopFileName(QStringLiteral("corvane"));
    // A tray app: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    log::Logger logger("App");
    // One Corvane per user: a later start shows the running one and ends before it touches anything.
    app::SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
                                 QDBusConnection::sessionBus());
    if (instance.claim() == app::SingleInstance::Claim::running) {
        switch (instance.askToShow(std::chrono::seconds(5))) {
        case app::SingleInstance::Answer::shown:
            logger.log("Corvane is already running: it was asked to show itself");
            return 0;
        case app::SingleInstance::Answer::quitting:
            logger.error("Corvane is quitting: start it again once it has ended");
            return 1;
        case app::SingleInstance::Answer::none:
            break;
        }
        logger.error("Corvane is already running but did not answer the request to show itself");
        return 1;
    }

    app::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &app::TerminationSignals::received, &application,
                     [&logger](int signalNumber) {
                         logger.log("Signal %d received: quitting", signalNumber);
                         QCoreApplication::quit();
                     });

    app::CorvaneApp::Options options;
    options.hasEnvironmentVariable = [](const std::string& name) {
        return qEnvironmentVariableIsSet(name.c_str());
    };
    auto root = std::make_unique<app::CorvaneApp>(std::move(options));
    root->launch();
    QObject::connect(&instance, &app::SingleInstance::showRequested, root.get(),
                     &app::CorvaneApp::showWhenAsked);
    const int status = QApplication::exec();
    // Still the one instance until the process ends (the teardown may write the preferences), but
    // nothing is shown any more.
    instance.refuseShowing();
    QObject::disconnect(&instance, nullptr, root.get(), nullptr);

    if (!root->shutDown(std::chrono::seconds(5))) {
        // Work under way may still hold what the rest would tear down; the system reclaims it all.
        logger.error("Quitting without an orderly teardown");
        std::_Exit(status);
    }
    root.reset();
    logger.log("Corvane quit");
    return status;
}
