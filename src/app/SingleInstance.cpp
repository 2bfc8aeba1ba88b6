/*
 * Keeps one running instance per user and lets a later start reach it. `claim` takes an exclusive,
 * non-blocking `flock` on the lock file, then tries the session bus name. The winner keeps the
 * lock, exports `Show` on the bus and listens on a Unix socket beside the lock. Socket clients are
 * kept in a list in arrival order, each with its own notifier; `readFrom` reads one line, answers
 * "shown" or "quitting" and closes the client. A half-second sweep drops clients past `idleLimit`,
 * and when descriptors run out the oldest are dropped. A later start calls `askToShow` (bus first,
 * then socket) and, when told the instance is quitting, `claimOnceEnded`.
 */
#include "app/SingleInstance.h"

#include "base/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane::app {

namespace {

const log::Logger& logger() {
    static const log::Logger instance("App");
    return instance;
}

// What a later start writes on the socket, and what the running instance answers once it has shown.
constexpr char kShowRequest[] = "show\n";
// `askToShow` compares the whole reply line, newline included, with these two constants.
constexpr char kShownReply[] = "shown\n";
constexpr char kQuittingReply[] = "quitting\n";

} // namespace

SingleInstance::SingleInstance(QString runtimeFolder, QDBusConnection bus, QObject* parent)
    : QObject(parent), folder_(std::move(runtimeFolder)), bus_(std::move(bus)) {}

// Stops listening first, so that no client notifier fires into a half-destroyed object; bus names
// are released only when `claim` took them.
SingleInstance::~SingleInstance() {
    stopListening();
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
    // `LOCK_NB` makes a held lock fail at once with `EWOULDBLOCK` instead of waiting. The lock
    // belongs to the open descriptor, so it lasts until that descriptor is closed or the process
    // ends.
    if (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        lockDescriptor_ = descriptor;
    } else {
        const int error = errno;
        if (descriptor >= 0)
            ::close(descriptor);
        // Only a file that opened but could not be locked means another instance. Any other
        // failure, such as `open` failing, leaves `lockDescriptor_` at -1 and goes on to the bus
        // check.
        if (descriptor >= 0 && error == EWOULDBLOCK)
            return Claim::running;
        logger().error(
            "Cannot lock %{private}s (%{public}s): another Corvane is found only on the session bus",
            lock.toStdString(), std::string(std::strerror(error)));
    }

    // With no bus, the lock alone decides, and this start goes on as the first instance.
    if (bus_.isConnected() && bus_.interface()) {
        const auto reply = bus_.interface()->registerService(QString::fromLatin1(busName),
                                                             QDBusConnectionInterface::DontQueueService,
                                                             QDBusConnectionInterface::DontAllowReplacement);
        // `DontQueueService` makes a taken name come back at once as `ServiceNotRegistered`,
        // instead of queueing this start behind the owner.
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
    // The socket is opened only while the lock is held, because `listen` removes whatever socket
    // file is there. A start that won by the bus name alone answers only on the bus.
    if (lockDescriptor_ >= 0)
        listen();
    return Claim::first;
}

void SingleInstance::listen() {
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zero-filled, so a shorter path ends with a NUL. A path as long as `sun_path`
    // would leave no room for that NUL and is refused.
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
        logger().error("Cannot listen on %{private}s: the path is too long", path.toStdString());
        return;
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        logger().error("Cannot listen on %{private}s: %{public}s", path.toStdString(),
                       std::string(std::strerror(errno)));
        return;
    }
    // The lock is held: a socket file left there belongs to an instance that has ended. Only the user
    // may connect (the folder is the user's own as well).
    ::unlink(path.constData());
    // `bind` creates the socket file. While it does, the mask strips every group and other
    // permission bit, and the previous mask is restored right after.
    const mode_t previousMask = ::umask(0077);
    const bool bound = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    // `errno` is saved now because `listen` may overwrite it before the message is built.
    const int bindError = errno;
    ::umask(previousMask);
    if (!bound || ::listen(descriptor, 64) != 0) {
        logger().error("Cannot listen on %{private}s: %{public}s", path.toStdString(),
                       std::string(std::strerror(bound ? errno : bindError)));
        ::close(descriptor);
        return;
    }
    listenDescriptor_ = descriptor;
    // A spare descriptor kept for running out of descriptors. If this `open` fails it stays -1,
    // and the turn-away path in `acceptPending` is skipped.
    spareDescriptor_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    acceptNotifier_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    connect(acceptNotifier_.get(), &QSocketNotifier::activated, this, [this] { acceptPending(); });
    // The sweep is only made here. `acceptPending` starts it when a client arrives, and
    // `closeIdle` stops it once no client is left.
    idleSweep_ = std::make_unique<QTimer>();
    idleSweep_->setInterval(std::chrono::milliseconds(500));
    connect(idleSweep_.get(), &QTimer::timeout, this, [this] { closeIdle(); });
}

// Stops the timer before closing the clients, and destroys the accept notifier before closing the
// descriptor it watches.
void SingleInstance::stopListening() {
    idleSweep_.reset();
    while (!connections_.empty())
        close(connections_.begin());
    acceptNotifier_.reset();
    if (listenDescriptor_ >= 0)
        ::close(listenDescriptor_);
    listenDescriptor_ = -1;
    if (spareDescriptor_ >= 0)
        ::close(spareDescriptor_);
    spareDescriptor_ = -1;
}

void SingleInstance::acceptPending() {
    // Bounded, so that a flood of clients cannot keep the event loop here.
    for (int round = 0; round < 256; ++round) {
        // Accepted sockets are non-blocking, so a client that connects and sends nothing cannot
        // stall `read`.
        const int descriptor = ::accept4(listenDescriptor_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            // A `std::list` keeps the captured iterator valid while other clients are erased.
            // Appending keeps the list in arrival order, which `closeIdle` and `dropOldest` depend
            // on.
            auto& connection = connections_.emplace_back();
            connection.descriptor = descriptor;
            connection.since = std::chrono::steady_clock::now();
            connection.notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read, this);
            const auto it = std::prev(connections_.end());
            connect(connection.notifier.get(), &QSocketNotifier::activated, this,
                    [this, it] { readFrom(it); });
            if (!idleSweep_->isActive())
                idleSweep_->start();
            continue;
        }
        const int error = errno;
        // An interrupted call and a client that gave up before it was taken are both retried
        // within the same round.
        if (error == EINTR || error == ECONNABORTED)
            continue;
        if (error != EMFILE && error != ENFILE)
            return; // nothing pending (or nothing that an accept can take)
        if (!reportedExhaustion_) {
            reportedExhaustion_ = true;
            logger().error("Out of file descriptors with %ld clients on the instance socket: the oldest "
                           "are closed to make room",
                           static_cast<long>(connections_.size()));
        }
        // When `dropOldest` closed some of our descriptors, the accept is retried with the room it
        // made.
        if (dropOldest())
            continue;
        // Nothing of ours to close: take the pending client with the spare descriptor and turn it away.
        if (spareDescriptor_ < 0)
            return;
        ::close(spareDescriptor_);
        // Closing the spare first frees exactly one descriptor for this accept. The pending client
        // is taken and closed at once, so it stops waking the notifier.
        const int turnedAway = ::accept4(listenDescriptor_, nullptr, nullptr, SOCK_CLOEXEC);
        if (turnedAway >= 0)
            ::close(turnedAway);
        // The spare is reopened for the next time descriptors run out. If the accept failed even
        // so, the loop gives up until the next wakeup.
        spareDescriptor_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (turnedAway < 0)
            return;
    }
}

// Closes a quarter of the clients, at least one, oldest first. For example, 10 clients lose 2 and
// 3 clients lose 1.
bool SingleInstance::dropOldest() {
    if (connections_.empty())
        return false;
    // A quarter at a time: room for the flood's next clients without closing everyone at once.
    const std::size_t count = std::max<std::size_t>(1, connections_.size() / 4);
    for (std::size_t i = 0; i < count; ++i)
        close(connections_.begin());
    return true;
}

// The front is always the oldest, so the loop stops at the first client still young enough. With
// sweeps every 500 ms and a 3 s limit, a silent client lasts up to about 3.5 s.
void SingleInstance::closeIdle() {
    const auto now = std::chrono::steady_clock::now();
    while (!connections_.empty() && now - connections_.front().since >= idleLimit)
        close(connections_.begin());
    if (connections_.empty())
        idleSweep_->stop();
}

// The notifier is disabled so that it cannot fire on the closed descriptor. It is released from
// its `unique_ptr` so that `erase` does not delete it, and `deleteLater` deletes it once control
// is back in the event loop.
void SingleInstance::close(std::list<Connection>::iterator connection) {
    // Its notifier may be the one whose signal is being handled now.
    connection->notifier->setEnabled(false);
    connection->notifier.release()->deleteLater();
    ::close(connection->descriptor);
    connections_.erase(connection);
}

void SingleInstance::readFrom(std::list<Connection>::iterator connection) {
    char buffer[maxRequestLength];
    // `room` keeps `received` from ever growing past `maxRequestLength`. For example, with 250
    // bytes already received, at most 6 more are read.
    const auto room = static_cast<std::size_t>(maxRequestLength - connection->received.size());
    const ssize_t count = ::read(connection->descriptor, buffer, std::min(room, sizeof(buffer)));
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // A count of 0 means the client closed its end. Any error other than `EAGAIN` or `EINTR` also
    // ends the connection.
    if (count <= 0) {
        close(connection);
        return;
    }
    connection->received.append(buffer, count);
    const qsizetype end = connection->received.indexOf('\n');
    if (end < 0) {
        // No line within the length a request can have: not a start asking.
        if (connection->received.size() >= maxRequestLength)
            close(connection);
        return;
    }
    // Only an exact "show\n" first line gets an answer. Anything else, and anything after the
    // first newline, is ignored, and the client is closed.
    if (connection->received.left(end + 1) == kShowRequest) {
        // `refusing_` is read before `Show` runs, and it decides both whether `Show` emits
        // `showRequested` and which reply goes back.
        const bool shown = !refusing_;
        Show();
        const char* reply = shown ? kShownReply : kQuittingReply;
        // A few bytes into an empty socket buffer; a client that cannot take them loses the answer.
        [[maybe_unused]] const ssize_t written =
            ::send(connection->descriptor, reply, std::strlen(reply), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    close(connection);
}

// A bus caller is refused with a `Failed` error, which `askToShow` reads as quitting. A socket
// caller gets its refusal from `readFrom`'s own reply.
void SingleInstance::Show() {
    if (refusing_) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::Failed, QStringLiteral("Corvane is quitting"));
        return;
    }
    Q_EMIT showRequested();
}

// Blocks the calling thread, calling `claim` about every 50 ms. For example, a 1000 ms bound
// allows about 20 attempts. A successful `claim` also starts listening.
bool SingleInstance::claimOnceEnded(std::chrono::milliseconds bound) {
    const QDeadlineTimer deadline(bound);
    for (;;) {
        // The lock goes when the other process ends, its bus name a moment later.
        if (claim() == Claim::first)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(50, deadline.remainingTime())));
    }
}

// One deadline covers the bus call and every socket wait, so the whole exchange stays within
// `bound`.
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
        // A `Failed` error is what `Show` sends while refusing. Any other error is logged, and the
        // socket is tried with the time that is left.
        if (reply.errorName() == QDBusError::errorString(QDBusError::Failed))
            return Answer::quitting;
        logger().error("The running Corvane did not answer on the session bus: %{public}s",
                       reply.errorMessage().toStdString());
    }
    // This is also reached with no bus, or when no process holds the bus name.
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        // The instance listens from its claim until its teardown: one that holds the lock with nobody
        // listening is ending, in the last moments before its process goes.
        const auto error = socket.error();
        if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
            return Answer::quitting;
        return Answer::none;
    }
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return Answer::none;
    // Waits until a whole line has arrived, since the reply may come in pieces.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return Answer::none;
    const QByteArray reply = socket.readLine(64);
    return reply == kShownReply ? Answer::shown : reply == kQuittingReply ? Answer::quitting : Answer::none;
}

} // namespace corvane::app
