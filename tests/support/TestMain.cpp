// GoogleTest entry for every suite: the event loop's application object exists for the whole
// run, created after GoogleTest has parsed its flags.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "tests/support/TestHome.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  // Nothing a test does may touch a real program folder.
  TestHome home;
  return RUN_ALL_TESTS();
}
