// Test entry point: a Qt application object, so that tests can run an event loop, and
// the test mode of QStandardPaths, so that nothing touches a real user folder. Test programs
// that build widgets define NIMBRAL_TEST_WIDGETS and get a QApplication.
#ifdef NIMBRAL_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
#ifdef NIMBRAL_TEST_WIDGETS
    // Widgets are built offscreen unless the caller chose a platform (a test listing has no
    // display either).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
