// GoogleTest main for the contacts window tests: one QApplication, requests
// kept off the user-interface thread as in the program.
#include "platform/qt/qt_blocking_work.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    orvane::InstallQtBlockingWorkRunner();
    return RUN_ALL_TESTS();
}
