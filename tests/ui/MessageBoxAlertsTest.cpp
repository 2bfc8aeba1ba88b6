/*
 * Drives MessageBoxAlerts, which shows an Alert as a QMessageBox and resumes an awaiting coroutine
 * with a code for the button chosen. AlertsWorld spawns that coroutine on a manual scheduler and
 * runs it until idle, so the box is on screen before ask returns. The answer stays empty until a
 * button is clicked or the box closed and the scheduler runs again. As the cases show, the first
 * button answers 1000 and the second 1001. The tests cover plain-text display of server-supplied
 * text, button order, icons and roles, one-at-a-time queueing, and closing the window.
 */
#include "ui/MessageBoxAlerts.h"

#include "runtime/ManualScheduler.h"
#include "runtime/Spawn.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace corvane::ui {
namespace {

using platform::Alert;

// The answer is written only after runModal completes. The optional is shared so that the test can
// read it after the spawned task finishes.
runtime::Task<void> ask(MessageBoxAlerts* alerts, Alert alert, std::shared_ptr<std::optional<int>> answer) {
    *answer = co_await alerts->runModal(std::move(alert));
}

struct AlertsWorld {
    runtime::ManualScheduler scheduler;
    MessageBoxAlerts alerts;

    std::shared_ptr<std::optional<int>> ask(Alert alert) {
        auto answer = std::make_shared<std::optional<int>>();
        runtime::spawn(scheduler.mainExecutor(), ui::ask(&alerts, std::move(alert), answer));
        // Running until idle takes the coroutine up to its suspension in runModal, which is where
        // the box is shown or queued.
        scheduler.runUntilIdle();
        return answer;
    }

    // Texts come in the order currentButtons gives, which the tests compare against the alert's
    // own order.
    std::vector<std::string> buttonTexts() const {
        std::vector<std::string> texts;
        for (auto* button : alerts.currentButtons())
            texts.push_back(button->text().toStdString());
        return texts;
    }

    // The label of the box whose text holds `needle`.
    QLabel* labelHolding(const QString& needle) const {
        // Requires a box to be on screen; current() is dereferenced without a check.
        for (auto* label : alerts.current()->findChildren<QLabel*>())
            if (label->text().contains(needle))
                return label;
        return nullptr;
    }
};

// Defaults to two buttons, so the second one, the Escape button, answers 1001.
Alert sample(std::vector<std::string> buttons = {"Monitor", "Not Now"}) {
    return {.messageText = "Monitor “Media”?",
            .informativeText = "Corvane found a new SMB volume mounted at /Volumes/Media.",
            .buttons = std::move(buttons),
            .style = Alert::Style::informational};
}

TEST(MessageBoxAlertsTest, TextsFromServersShowAsPlainTextWithoutLinks) {
    AlertsWorld world;
    // Mixes a bold tag and a link so both escaping and the absence of clickable links can be
    // checked.
    const std::string name = "<b>Media</b> <a href=\"https://example.com/\">click</a>";
    Alert alert = sample();
    alert.messageText = "Monitor “" + name + "”?";
    alert.informativeText = "Corvane found a new SMB volume mounted at /Volumes/" + name +
                            ". Should Corvane keep it mounted?\n\nSecond paragraph & more.";
    world.ask(alert);

    QMessageBox* box = world.alerts.current();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);

    QLabel* message = world.labelHolding(QStringLiteral("Monitor"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    // In plain-text format the label holds the message verbatim, with the tags still present as
    // text.
    EXPECT_EQ(message->text().toStdString(), alert.messageText);

    QLabel* informative = world.labelHolding(QStringLiteral("Corvane found"));
    ASSERT_NE(informative, nullptr);
    // Whatever format the label takes its text in, the server's markup arrives escaped: no tag, no link.
    EXPECT_FALSE(informative->text().contains(QStringLiteral("<a ")));
    EXPECT_FALSE(informative->text().contains(QStringLiteral("<b>")));
    // Laying the label's text out as HTML shows what the user would see. The tags survive as
    // literal text only if they were escaped.
    QTextDocument shown;
    shown.setHtml(informative->text());
    const QString plain = shown.toPlainText();
    EXPECT_TRUE(plain.contains(QString::fromStdString("/Volumes/" + name + ". Should")))
        << plain.toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("Second paragraph & more."))) << plain.toStdString();
    EXPECT_FALSE(plain.contains(QStringLiteral("\n\n"))); // the blank line became a paragraph break
    EXPECT_EQ(shown.toHtml().count(QStringLiteral("<p")), 2);
}

TEST(MessageBoxAlertsTest, ButtonsComeInTheAlertsOrderAndAnswerWithTheirPosition) {
    struct Case {
        const char* name;
        std::vector<std::string> buttons;
        Alert::Style style;
        std::size_t click;
        std::vector<std::string> shown;
        QMessageBox::Icon icon;
        int answer;
    };
    // Each case's answer is 1000 plus the index of the clicked button. An alert with no buttons
    // gets a single "OK", which answers 1000.
    const Case cases[] = {
        {"first",
         {"Save Password…", "Later"},
         Alert::Style::warning,
         0,
         {"Save Password…", "Later"},
         QMessageBox::Warning,
         1000},
        {"second",
         {"Monitor", "Not Now"},
         Alert::Style::informational,
         1,
         {"Monitor", "Not Now"},
         QMessageBox::Information,
         1001},
        {"none given", {}, Alert::Style::warning, 0, {"OK"}, QMessageBox::Warning, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlertsWorld world;
        Alert alert = sample(c.buttons);
        alert.style = c.style;
        auto answer = world.ask(alert);
        QMessageBox* box = world.alerts.current();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(world.buttonTexts(), c.shown);
        const auto& buttons = world.alerts.currentButtons();
        // The first is the default (Return) and the affirmative one; the last answers Escape.
        EXPECT_EQ(box->defaultButton(), buttons.front());
        EXPECT_EQ(box->escapeButton(), buttons.back());
        EXPECT_EQ(box->buttonRole(buttons.front()), QMessageBox::AcceptRole);
        for (std::size_t i = 1; i < buttons.size(); ++i)
            EXPECT_EQ(box->buttonRole(buttons[i]), QMessageBox::RejectRole);

        // at() throws if a case's click index is beyond the buttons shown.
        buttons.at(c.click)->click();
        // The click only completes the awaited operation; the coroutine writes the answer once the
        // scheduler runs.
        world.scheduler.runUntilIdle();
        EXPECT_EQ(*answer, c.answer);
        EXPECT_EQ(world.alerts.current(), nullptr);
    }
}

TEST(MessageBoxAlertsTest, OneAlertIsOnScreenAtATimeInTheOrderAsked) {
    AlertsWorld world;
    Alert first = sample();
    Alert second = sample({"Save Password…", "Later"});
    second.messageText = "Save the password for “Media”?";
    auto firstAnswer = world.ask(first);
    // The second request is queued behind the first, so its answer stays empty until the first box
    // is answered.
    auto secondAnswer = world.ask(second);

    ASSERT_NE(world.alerts.current(), nullptr);
    EXPECT_EQ(world.alerts.current()->text().toStdString(), first.messageText);
    world.alerts.currentButtons().at(1)->click();
    world.scheduler.runUntilIdle();
    EXPECT_EQ(*firstAnswer, 1001);
    EXPECT_FALSE(secondAnswer->has_value());

    ASSERT_NE(world.alerts.current(), nullptr);
    EXPECT_EQ(world.alerts.current()->text().toStdString(), second.messageText);
    world.alerts.currentButtons().at(0)->click();
    world.scheduler.runUntilIdle();
    EXPECT_EQ(*secondAnswer, 1000);
    EXPECT_EQ(world.alerts.current(), nullptr);
}

TEST(MessageBoxAlertsTest, ClosingTheWindowAnswersLikeEscape) {
    AlertsWorld world;
    auto answer = world.ask(sample());
    ASSERT_NE(world.alerts.current(), nullptr);
    world.alerts.current()->close();
    world.scheduler.runUntilIdle();
    // Closing answers 1001, the same as the last of the two buttons, which is the Escape button.
    EXPECT_EQ(*answer, 1001);
    EXPECT_EQ(world.alerts.current(), nullptr);
}

} // namespace
} // namespace corvane::ui
