#pragma once

#include "platform/Alerts.h"
#include "runtime/Resumer.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <vector>

class QAbstractButton;
class QMessageBox;

namespace corvane::ui {

// The app's alerts as Qt message boxes: application-modal, one on screen at a time in the order they
// were asked for. The asking task waits for the answer; no event loop is nested. Every text is shown as
// plain text: share names and paths come from servers and must never render as markup or links.
//
// The first button is the default (Return), the last one answers Escape and closing the window; the
// desktop's own convention decides where they sit. Main thread only.
class MessageBoxAlerts final : public QObject, public platform::Alerts {
    Q_OBJECT

  public:
    explicit MessageBoxAlerts(QObject* parent = nullptr);
    ~MessageBoxAlerts() override;

    runtime::Task<int> runModal(platform::Alert alert) override;

    // The message box on screen and its buttons in the order the alert gave them; for tests.
    QMessageBox* current() const;
    const std::vector<QAbstractButton*>& currentButtons() const { return currentButtons_; }

  private:
    struct Request {
        platform::Alert alert;
        runtime::Resumer<int> resumer;
    };
    void showNext();
    void answer(QAbstractButton* clicked);

    std::deque<Request> queue_;
    QPointer<QMessageBox> current_;
    std::vector<QAbstractButton*> currentButtons_;
};

} // namespace corvane::ui
