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
            // Its quit is bounded: once it has ended, this start takes its place.
            if (!instance.claimOnceEnded(std::chrono::seconds(10))) {
                logger.error("Corvane is quitting and did not end within 10 s: start it again once it has "
                             "ended");
                return 1;
            }
            logger.log("Corvane was quitting: this start waited for it to end and runs in its place");
            break;
        case app::SingleInstance::Answer::none:
            logger.error("Corvane is already running but did not answer the request to show itself");
            return 1;
        }
    }

    app::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &app::TerminationSignals::received, &application,
                     [&logger, &instance](int signalNumber) {
                         logger.log("Signal %d received: quitting", signalNumber);
                         // From now on a later start waits for this one to end.
                         instance.refuseShowing();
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
    // Quit from the popover: from now on a later start waits for this one to end.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &instance,
                     [&instance] { instance.refuseShowing(); });
    const int status = QApplication::exec();
    // Still the one instance until the process ends (the teardown may write the preferences), but
    // nothing is shown any more.
    instance.refuseShowing();
    QObject::disconnect(&instance, nullptr, root.get(), nullptr);

    // Bounded well within what a session's log-out waits for; with nothing under way it takes a moment.
    if (!root->shutDown(std::chrono::seconds(2))) {
        // Work under way may still hold what the rest would tear down; the system reclaims it all.
        logger.error("Quitting without an orderly teardown");
        std::_Exit(status);
    }
    root.reset();
    logger.log("Corvane quit");
    return status;
}
