// The app's password dialog for share mounts: what it shows for a request and what it answers.
#include "support/TempFolder.h"
#include "ui/PasswordPrompt.h"
#include "ui/QmlSetup.h"
#include "ui/SystemColors.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtPlugin>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Corvane_UiPlugin)

using namespace corvane;

namespace {

// The contrast ratio of two opaque colours, as WCAG 2 defines it.
double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class PasswordDialogTest : public ::testing::Test {
  protected:
    QQmlEngine engine;
    ui::PasswordPrompt prompt;
    std::unique_ptr<QQuickWindow> window;
    std::vector<std::optional<platform::PasswordAnswer>> replies;

    void SetUp() override {
        ui::prepareEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import Corvane.Ui\nPasswordDialog {}", QUrl("qrc:/test/Dialog.qml"));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{"prompt", QVariant::fromValue(&prompt)}})));
        ASSERT_TRUE(window) << component.errorString().toStdString();
    }
    QObject* child(const char* name) {
        QObject* found = window->findChild<QObject*>(name);
        EXPECT_TRUE(found) << name;
        return found;
    }
    QString text(const char* name) { return child(name)->property("text").toString(); }
    void ask(platform::PasswordRequest request) {
        prompt.ask(request,
                   [this](std::optional<platform::PasswordAnswer> answer) { replies.push_back(answer); });
    }
    void click(const char* name) { QMetaObject::invokeMethod(child(name), "clicked"); }
    static platform::PasswordRequest request(bool failedBefore) {
        return {7, "nas.local", "Team Files", "alice", "WORKGROUP", false, true, failedBefore};
    }
};

TEST_F(PasswordDialogTest, ShowsTheRequestAndAnswersWithWhatWasTyped) {
    EXPECT_FALSE(window->isVisible());
    ask(request(false));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(text("user"), "alice");
    EXPECT_EQ(text("domain"), "WORKGROUP");
    EXPECT_EQ(text("password"), "");
    EXPECT_TRUE(text("message").contains("Team Files"));
    EXPECT_TRUE(text("message").contains("nas.local"));
    EXPECT_FALSE(child("refusedNote")->property("visible").toBool());
    EXPECT_TRUE(child("remember")->property("visible").toBool());
    EXPECT_FALSE(child("guest")->property("visible").toBool());

    child("password")->setProperty("text", "s3cret");
    child("remember")->setProperty("checked", true);
    click("connect");
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_TRUE(replies[0]);
    EXPECT_EQ(replies[0]->user, "alice");
    EXPECT_EQ(replies[0]->domain, "WORKGROUP");
    EXPECT_EQ(replies[0]->password, "s3cret");
    EXPECT_TRUE(replies[0]->remember);
    EXPECT_FALSE(replies[0]->guest);
    // The password does not stay in the field, and the dialog goes away.
    EXPECT_EQ(text("password"), "");
    EXPECT_FALSE(window->isVisible());
}

TEST_F(PasswordDialogTest, ARefusedPasswordIsSaidAndTheNextRequestStartsClean) {
    ask(request(false));
    child("password")->setProperty("text", "wrong");
    click("connect");
    ask(request(true));
    EXPECT_TRUE(child("refusedNote")->property("visible").toBool());
    // In the colour table's red, which reads as text on the dialog.
    auto* colors = engine.singletonInstance<ui::SystemColors*>(qmlTypeId("Corvane.Ui", 1, 0, "SystemColors"));
    ASSERT_TRUE(colors);
    const QColor note = child("refusedNote")->property("color").value<QColor>();
    EXPECT_EQ(note, colors->red());
    EXPECT_GE(contrast(note, window->color()), 4.5) << window->color().name().toStdString();
    EXPECT_EQ(text("password"), "");
    EXPECT_FALSE(child("remember")->property("checked").toBool());
}

TEST_F(PasswordDialogTest, CancelDismissAndGuest) {
    ask(request(false));
    child("password")->setProperty("text", "typed");
    click("cancel");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0]);
    EXPECT_EQ(text("password"), "");

    // A request the mount no longer wants goes away unanswered.
    ask(request(false));
    prompt.dismiss(7);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(replies.size(), 1u);

    auto guest = request(false);
    guest.anonymousAllowed = true;
    ask(guest);
    EXPECT_TRUE(child("guest")->property("visible").toBool());
    child("guest")->setProperty("checked", true);
    child("password")->setProperty("text", "ignored");
    click("connect");
    ASSERT_EQ(replies.size(), 2u);
    ASSERT_TRUE(replies[1]);
    EXPECT_TRUE(replies[1]->guest);
    EXPECT_EQ(replies[1]->password, "");
}

// Share and server names are the server's: markup in them shows as it stands, and an image they name is
// never drawn. Laid out as markup, the tags would vanish from the line, and the image (a real one,
// taller than any message) would make it tall. A warning from QML fails the test (see the test main).
TEST_F(PasswordDialogTest, NamesFromTheServerShowAsPlainText) {
    test::TempFolder folder;
    const std::string image = (folder / "tall.png").string();
    QImage tall(16, 600, QImage::Format_RGB32);
    tall.fill(Qt::red);
    ASSERT_TRUE(tall.save(QString::fromStdString(image)));
    struct Case {
        const char* name;
        std::string share;
        std::string server;
    };
    const std::vector<Case> cases = {
        {"bold markup in the share", "<b>x</b>", "nas.local"},
        {"an image in the share", "<img src=\"file://" + image + "\">", "nas.local"},
        {"an image with its size in the share",
         "Team<img src=\"file://" + image + "\" width=\"16\" height=\"600\">", "nas.local"},
        {"a line break and a big font in the server", "Team Files",
         "<font size=\"7\">Spoofed</font><br>Enter the admin password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = request(false);
        r.share = c.share;
        r.server = c.server;
        ask(r);
        auto* message = qobject_cast<QQuickItem*>(child("message"));
        ASSERT_TRUE(message);
        const QString expected = QStringLiteral("Enter your name and password for “%1” on “%2”.")
                                     .arg(QString::fromStdString(c.share), QString::fromStdString(c.server));
        EXPECT_EQ(message->property("text").toString(), expected);
        EXPECT_EQ(message->property("textFormat").toInt(), Qt::PlainText);
        // The whole text, tags included, is what takes up the line.
        const QFontMetricsF metrics(message->property("font").value<QFont>());
        EXPECT_NEAR(message->implicitWidth(), metrics.horizontalAdvance(expected), 2.0);
        EXPECT_LT(message->implicitHeight(), tall.height());
        click("cancel");
    }
    EXPECT_EQ(replies.size(), cases.size());
}

// Escape is the dialog's own shortcut for Cancel. (Its delivery by Qt needs an active window, whose
// first frame leaves Qt's image cache to outlive the test under the leak checker; the key's way to a
// shortcut is tested on the views' windows.)
TEST_F(PasswordDialogTest, EscapeIsCancel) {
    ask(request(false));
    child("password")->setProperty("text", "typed");
    QObject* escape = child("escapeShortcut");
    ASSERT_TRUE(escape);
    EXPECT_EQ(escape->property("sequence").toString(), "Esc");
    QMetaObject::invokeMethod(escape, "activated");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0]);
    EXPECT_EQ(text("password"), "");
    EXPECT_FALSE(window->isVisible());
}

} // namespace
