// GoogleTest entry of the URL capture suite: the application runs on a private X desktop
// (DesktopSession) when its programs are installed, offscreen otherwise; the desktop tests then
// skip. Listing the tests starts nothing.
#include <QApplication>
#include <gtest/gtest.h>

#include "tests/capture/DesktopSession.h"
#include "tests/support/TestHome.h"

namespace {
DesktopSession *TheDesktop = nullptr;
}

DesktopSession &Desktop() { return *TheDesktop; }

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  DesktopSession desktop;
  TheDesktop = &desktop;
  const bool onDesktop =
      !::testing::GTEST_FLAG(list_tests) && DesktopSession::MissingProgram().isEmpty() && desktop.Start();
  qputenv("QT_QPA_PLATFORM", onDesktop ? "xcb" : "offscreen");
  QApplication app(argc, argv);
  TestHome home;
  return RUN_ALL_TESTS();
}
