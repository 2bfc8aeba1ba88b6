#include "ui/MessageBoxAlerts.h"

#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTextDocument>

#include <algorithm>

namespace corvane::ui {

namespace {

QMessageBox::Icon iconFor(platform::Alert::Style style) {
    switch (style) {
    case platform::Alert::Style::informational:
        return QMessageBox::Information;
    case platform::Alert::Style::critical:
        return QMessageBox::Critical;
    case platform::Alert::Style::warning:
        break;
    }
    return QMessageBox::Warning;
}

// The message box shows its informative text in automatic format with external links enabled, whatever
// its main text's format: the text goes in escaped, as rich text that holds nothing but the plain text.
QString asEscapedRichText(const std::string& text) {
    return Qt::convertFromPlainText(QString::fromStdString(text), Qt::WhiteSpaceNormal);
}

} // namespace

MessageBoxAlerts::MessageBoxAlerts(QObject* parent) : QObject(parent) {}

MessageBoxAlerts::~MessageBoxAlerts() {
    delete current_.data();
}

QMessageBox* MessageBoxAlerts::current() const {
    return current_.data();
}

runtime::Task<int> MessageBoxAlerts::runModal(platform::Alert alert) {
    auto ask = [this, alert = std::move(alert)](runtime::Resumer<int> resumer) mutable {
        queue_.push_back({std::move(alert), std::move(resumer)});
        if (!current_)
            showNext();
    };
    co_return co_await runtime::withResumer<int>(std::move(ask));
}

void MessageBoxAlerts::showNext() {
    if (queue_.empty())
        return;
    const platform::Alert& alert = queue_.front().alert;

    auto* box = new QMessageBox();
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(iconFor(alert.style));
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(alert.messageText));
    if (!alert.informativeText.empty())
        box->setInformativeText(asEscapedRichText(alert.informativeText));

    currentButtons_.clear();
    if (alert.buttons.empty()) {
        currentButtons_.push_back(box->addButton(QMessageBox::Ok));
    } else {
        for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
            // Fixed texts of the app, but an ampersand must still show as one, not as a shortcut mark.
            QString text = QString::fromStdString(alert.buttons[i]).replace('&', QStringLiteral("&&"));
            currentButtons_.push_back(
                box->addButton(text, i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
        }
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(currentButtons_.front()));
    box->setEscapeButton(currentButtons_.back());
    connect(box, &QMessageBox::buttonClicked, this, &MessageBoxAlerts::answer);
    // Closing the window reports no button: it answers like Escape.
    connect(box, &QDialog::finished, this, [this, box] {
        if (current_ == box)
            answer(nullptr);
    });

    current_ = box;
    box->show();
    box->raise();
    box->activateWindow();
}

void MessageBoxAlerts::answer(QAbstractButton* clicked) {
    if (queue_.empty() || !current_)
        return;
    auto found = std::find(currentButtons_.begin(), currentButtons_.end(), clicked);
    // No button (the window was closed) counts as the last one, as Escape does.
    const auto index = found != currentButtons_.end()
                           ? found - currentButtons_.begin()
                           : static_cast<std::ptrdiff_t>(currentButtons_.size()) - 1;
    Request request = std::move(queue_.front());
    queue_.pop_front();
    current_->hide();
    current_->deleteLater();
    current_ = nullptr;
    currentButtons_.clear();
    request.resumer.resume(platform::kAlertFirstButtonReturn + static_cast<int>(index));
    showNext();
}

} // namespace corvane::ui
