#pragma once

#include "platform/PasswordDialog.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace corvane::ui {

// The app's password dialog for share mounts, as the object the QML window (PasswordDialog.qml) shows
// and answers. One request is open at a time; a request that comes while another is open replaces it
// (the earlier one is answered with Cancel).
class PasswordPrompt : public QObject, public platform::PasswordDialog {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString server READ server NOTIFY changed)
    Q_PROPERTY(QString share READ share NOTIFY changed)
    Q_PROPERTY(QString user READ user NOTIFY changed)
    Q_PROPERTY(QString domain READ domain NOTIFY changed)
    Q_PROPERTY(bool anonymousAllowed READ anonymousAllowed NOTIFY changed)
    Q_PROPERTY(bool savingSupported READ savingSupported NOTIFY changed)
    Q_PROPERTY(bool previousAttemptFailed READ previousAttemptFailed NOTIFY changed)

  public:
    explicit PasswordPrompt(QObject* parent = nullptr) : QObject(parent) {}

    void ask(const platform::PasswordRequest& request, Reply reply) override;
    void dismiss(std::uint64_t requestId) override;

    bool isOpen() const { return open_.has_value(); }
    QString server() const;
    QString share() const;
    QString user() const;
    QString domain() const;
    bool anonymousAllowed() const { return open_ && open_->request.anonymousAllowed; }
    bool savingSupported() const { return open_ && open_->request.savingSupported; }
    bool previousAttemptFailed() const { return open_ && open_->request.previousAttemptFailed; }

    // The user's answer; the password goes straight to the mount and is not kept here.
    Q_INVOKABLE void accept(const QString& user, const QString& domain, const QString& password,
                            bool remember, bool guest);
    Q_INVOKABLE void cancel();

  Q_SIGNALS:
    void changed();

  private:
    struct Open {
        platform::PasswordRequest request;
        Reply reply;
    };
    // Closes the open request and returns its reply.
    Reply take();
    std::optional<Open> open_;
};

} // namespace corvane::ui
