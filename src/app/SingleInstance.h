#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <chrono>
#include <list>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace corvane::app {

// One Corvane per user. The first start holds a lock on a file in the user's runtime folder, so two
// starts at once cannot both win, with or without a session bus. It then answers requests to show
// itself on the session bus, under a well-known name, and on a local socket beside the lock for a
// start that has no bus. A later start finds the lock held, asks the running one to show itself and
// ends; it never reaches the services or the preferences file.
class SingleInstance final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.corvane.Corvane")

  public:
    static constexpr const char* busName = "com.corvane.Corvane";
    static constexpr const char* objectPath = "/com/corvane/Corvane";

    enum class Claim {
        // This start is the one instance: it holds the lock and answers requests to show itself.
        first,
        // Another instance runs.
        running,
    };

    // `runtimeFolder` holds the lock and the socket; `bus` is the session bus, disconnected when none.
    SingleInstance(QString runtimeFolder, QDBusConnection bus, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or finds it taken. When the lock cannot be made at all (an unwritable runtime
    // folder), the bus name alone decides, and without a bus this start runs.
    Claim claim();

    enum class Answer { shown, quitting, none };
    // From a later start: asks the running instance to show itself; what it answered within `bound`.
    Answer askToShow(std::chrono::milliseconds bound);

    // From a later start that found the running instance quitting: claims again until this start is
    // the one instance (the other has ended) or `bound` has passed; whether it is.
    bool claimOnceEnded(std::chrono::milliseconds bound);

    // This instance is quitting: it stays the one instance until the process ends, but a request to
    // show itself is refused from now on, so that the start that asked does not end believing it shown.
    void refuseShowing() { refusing_ = true; }

    // What the socket allows a client: the longest line it reads, and how long it waits for it.
    static constexpr int maxRequestLength = 256;
    static constexpr std::chrono::milliseconds idleLimit = std::chrono::seconds(3);
    // Connections open now (for tests).
    std::size_t connectionCount() const { return connections_.size(); }

  public Q_SLOTS:
    // The method on the bus: `gdbus call --session --dest com.corvane.Corvane --object-path
    // /com/corvane/Corvane --method com.corvane.Corvane.Show`.
    Q_SCRIPTABLE void Show();

  Q_SIGNALS:
    // Another start asked this instance to show itself.
    void showRequested();

  private:
    // One client of the socket, in the order they came.
    struct Connection {
        int descriptor = -1;
        std::unique_ptr<QSocketNotifier> notifier;
        QByteArray received;
        std::chrono::steady_clock::time_point since;
    };

    void listen();
    void acceptPending();
    void readFrom(std::list<Connection>::iterator connection);
    void close(std::list<Connection>::iterator connection);
    // Makes room when descriptors run out: the oldest connections go. Whether any went.
    bool dropOldest();
    void closeIdle();
    void stopListening();
    QString lockPath() const;
    QString socketPath() const;

    QString folder_;
    QDBusConnection bus_;
    int lockDescriptor_ = -1;
    bool ownsName_ = false;
    bool refusing_ = false;
    int listenDescriptor_ = -1;
    std::unique_ptr<QSocketNotifier> acceptNotifier_;
    std::list<Connection> connections_;
    std::unique_ptr<QTimer> idleSweep_;
    // Held in reserve: when descriptors run out and no connection can go, it makes room for one
    // accept, whose connection is closed at once, so that the pending one does not wake us for ever.
    int spareDescriptor_ = -1;
    bool reportedExhaustion_ = false;
};

} // namespace corvane::app
