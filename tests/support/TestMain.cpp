// GoogleTest entry for every suite: the event loop's application object exists for the whole
// run, created after GoogleTest has parsed its flags.
#include <gtest/gtest.h>

#ifdef KESTRUP_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include "Lib/platform/yThread.h"
#include "tests/support/TestHome.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
#ifdef KESTRUP_TEST_WIDGETS
  // Windows are drawn off screen, also when the build lists the tests.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  TestApplication app(argc, argv);
  // Nothing a test does may touch a real program folder.
  TestHome home;
  const int result = RUN_ALL_TESTS();
  // As in the programs: the process ends only after every worker thread (a stopped download's
  // segments may still be leaving when a test has seen the end it waited for).
  TyaBaseThread::WaitForAll();
  return result;
}
