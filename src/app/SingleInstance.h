#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;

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

    // This instance is quitting: it stays the one instance until the process ends, but a request to
    // show itself is refused from now on, so that the start that asked does not end believing it shown.
    void refuseShowing() { refusing_ = true; }

  public Q_SLOTS:
    // The method on the bus: `gdbus call --session --dest com.corvane.Corvane --object-path
    // /com/corvane/Corvane --method com.corvane.Corvane.Show`.
    Q_SCRIPTABLE void Show();

  Q_SIGNALS:
    // Another start asked this instance to show itself.
    void showRequested();

  private:
    void listen();
    QString lockPath() const;
    QString socketPath() const;

    QString folder_;
    QDBusConnection bus_;
    int lockDescriptor_ = -1;
    bool ownsName_ = false;
    bool refusing_ = false;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace corvane::app
