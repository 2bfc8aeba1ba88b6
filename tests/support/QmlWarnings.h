#pragma once

#include <QMessageLogContext>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <mutex>

namespace corvane::test {

// Fails the running test on every warning or error that QML reports while it runs: a binding that
// throws, a binding loop, a property the view does not declare, a component that does not load. QML
// only logs such faults and carries on, so without this a view could draw a wrong state and its test
// still pass. The check spans the whole test, the fixture's construction and destruction included
// (views torn down in the wrong order report their faults there).
class QmlWarnings final : public ::testing::EmptyTestEventListener {
  public:
    // Whether a message comes from QML: its category, where it was raised or what it names.
    static bool fromQml(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return false;
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        const QString file = QString::fromUtf8(context.file ? context.file : "");
        for (const char* prefix : {"qml", "js", "qt.qml", "qt.quick"})
            if (category == QLatin1String(prefix) || category.startsWith(QLatin1String(prefix) + '.'))
                return true;
        if (file.endsWith(QLatin1String(".qml")) || file.startsWith(QLatin1String("qrc:")))
            return true;
        return message.contains(QLatin1String("qrc:/")) || message.contains(QLatin1String(".qml")) ||
               message.startsWith(QLatin1String("QQml")) || message.startsWith(QLatin1String("QQuick"));
    }

    // Installs the check for every test of the program; call once from main, before the tests run.
    static void install() {
        static QmlWarnings* check = new QmlWarnings; // owned by gtest's listener list once appended
        ::testing::UnitTest::GetInstance()->listeners().Append(check);
        previous() = qInstallMessageHandler(&QmlWarnings::handle);
    }

    void OnTestStart(const ::testing::TestInfo&) override {
        std::lock_guard lock(mutex());
        lines().clear();
        recording() = true;
    }
    // Runs before the result is printed (end events go to the listeners in reverse order), so a
    // failure added here is the test's own.
    void OnTestEnd(const ::testing::TestInfo&) override {
        QStringList seen;
        {
            std::lock_guard lock(mutex());
            recording() = false;
            seen.swap(lines());
        }
        EXPECT_TRUE(seen.isEmpty()) << "QML reported:\n" << seen.join(QLatin1Char('\n')).toStdString();
    }

  private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (fromQml(type, context, message)) {
            std::lock_guard lock(mutex());
            if (recording())
                lines() << message;
        }
        if (previous())
            previous()(type, context, message);
    }

    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static QStringList& lines() {
        static QStringList instance;
        return instance;
    }
    static bool& recording() {
        static bool instance = false;
        return instance;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler instance = nullptr;
        return instance;
    }
};

} // namespace corvane::test
