// main() of the tests that need Qt's widgets: the offscreen platform unless one is set; a warning
// from QML fails the test it comes in.
#include "support/QmlWarnings.h"
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    corvane::test::QmlWarnings::install();
    return RUN_ALL_TESTS();
}
