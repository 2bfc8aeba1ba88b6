#include "app/SingleInstance.h"

#include "base/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvane::app {

namespace {

const log::Logger& logger() {
    static const log::Logger instance("App");
    return instance;
}

// What a later start writes on the socket, and what the running instance answers once it has shown.
constexpr char kShowRequest[] = "show\n";
constexpr char kShownReply[] = "shown\n";
constexpr char kQuittingReply[] = "quitting\n";

} // namespace

SingleInstance::SingleInstance(QString runtimeFolder, QDBusConnection bus, QObject* parent)
    : QObject(parent), folder_(std::move(runtimeFolder)), bus_(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    server_.reset();
    if (ownsName_) {
        bus_.unregisterObject(QString::fromLatin1(objectPath));
        bus_.unregisterService(QString::fromLatin1(busName));
    }
    if (lockDescriptor_ >= 0)
        ::close(lockDescriptor_); // the lock goes with the descriptor
}

QString SingleInstance::lockPath() const {
    return QDir(folder_).filePath(QStringLiteral("corvane.lock"));
}

QString SingleInstance::socketPath() const {
    return QDir(folder_).filePath(QStringLiteral("corvane.socket"));
}

SingleInstance::Claim SingleInstance::claim() {
    const QByteArray lock = QFile::encodeName(lockPath());
    const int descriptor = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        lockDescriptor_ = descriptor;
    } else {
        const int error = errno;
        if (descriptor >= 0)
            ::close(descriptor);
        if (descriptor >= 0 && error == EWOULDBLOCK)
            return Claim::running;
        logger().error(
            "Cannot lock %{private}s (%{public}s): another Corvane is found only on the session bus",
            lock.toStdString(), std::string(std::strerror(error)));
    }

    if (bus_.isConnected() && bus_.interface()) {
        const auto reply = bus_.interface()->registerService(QString::fromLatin1(busName),
                                                             QDBusConnectionInterface::DontQueueService,
                                                             QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            ownsName_ = true;
            bus_.registerObject(QString::fromLatin1(objectPath), this,
                                QDBusConnection::ExportScriptableSlots);
        } else if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceNotRegistered) {
            // Another instance owns the name though the lock was free: one with another runtime folder.
            if (lockDescriptor_ >= 0)
                ::close(lockDescriptor_);
            lockDescriptor_ = -1;
            return Claim::running;
        } else {
            logger().error("Cannot take the name %{public}s on the session bus: %{public}s",
                           std::string(busName), reply.error().message().toStdString());
        }
    }
    if (lockDescriptor_ >= 0)
        listen();
    return Claim::first;
}

void SingleInstance::listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is held: a socket file left there belongs to an instance that has ended.
    QLocalServer::removeServer(socketPath());
    if (!server_->listen(socketPath())) {
        logger().error("Cannot listen on %{private}s: %{public}s", socketPath().toStdString(),
                       server_->errorString().toStdString());
        server_.reset();
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine(64) == kShowRequest) {
                    const bool shown = !refusing_;
                    Show();
                    socket->write(shown ? kShownReply : kQuittingReply);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

void SingleInstance::Show() {
    if (refusing_) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::Failed, QStringLiteral("Corvane is quitting"));
        return;
    }
    Q_EMIT showRequested();
}

SingleInstance::Answer SingleInstance::askToShow(std::chrono::milliseconds bound) {
    const QDeadlineTimer deadline(bound);
    if (bus_.isConnected() && bus_.interface() &&
        bus_.interface()->isServiceRegistered(QString::fromLatin1(busName))) {
        const QDBusMessage call =
            QDBusMessage::createMethodCall(QString::fromLatin1(busName), QString::fromLatin1(objectPath),
                                           QString::fromLatin1(busName), QStringLiteral("Show"));
        const QDBusMessage reply = bus_.call(call, QDBus::Block, static_cast<int>(deadline.remainingTime()));
        if (reply.type() == QDBusMessage::ReplyMessage)
            return Answer::shown;
        if (reply.errorName() == QDBusError::errorString(QDBusError::Failed))
            return Answer::quitting;
        logger().error("The running Corvane did not answer on the session bus: %{public}s",
                       reply.errorMessage().toStdString());
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return Answer::none;
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return Answer::none;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return Answer::none;
    const QByteArray reply = socket.readLine(64);
    return reply == kShownReply ? Answer::shown : reply == kQuittingReply ? Answer::quitting : Answer::none;
}

} // namespace corvane::app
