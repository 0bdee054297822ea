#pragma once
// A private X desktop for the URL capture tests: Xvfb on a free display, a private session bus
// without service activation (nothing starts unless a test starts it) and, on request, the
// accessibility bus with its AT-SPI registry. Every program is stopped by PID. Start() points
// DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR of this process at it, so it must run
// before the application object connects to a display.

#include "tests/support/ServerProcess.h"

#include <QMap>
#include <QRect>
#include <QTemporaryDir>
#include <memory>

// A program of the desktop: a server process whose start is public.
class DesktopProgram : public ServerProcess {
public:
  using ServerProcess::Launch;
  using ServerProcess::ReadLine;
};

class DesktopSession {
public:
  // Empty when every program the tests need is installed, else the first one missing.
  static QString MissingProgram();
  bool Start();
  bool Running() const { return FDisplay.Running() && FBus.Running(); }
  // The accessibility bus launcher; true once it answers on the session bus.
  bool StartAccessibility();
  bool AccessibilityStarted() const { return FAccessibility.Running(); }
  QString Log() const;

private:
  QTemporaryDir FRuntimeDir;
  DesktopProgram FDisplay;
  DesktopProgram FBus;
  DesktopProgram FAccessibility;
};

// The desktop of this test process (started by the suite's main).
DesktopSession &Desktop();

// A GTK 3 window in another process (tests/data/capture/link_window.py) with two links, a plain
// label and empty space; Items() gives each one's screen rectangle by name ("first", "second",
// "plain", "empty").
class LinkWindow {
public:
  bool Start();
  QRect Item(const QString &AName) const { return FItems.value(AName); }
  QString Log() const { return FProgram.Log(); }

  static const QString FirstUrl;
  static const QString SecondUrl;
  static const QString Title;

private:
  DesktopProgram FProgram;
  QMap<QString, QRect> FItems;
};

// Runs xdotool with AArguments (pointer and keys through XTest); true when it succeeded.
bool Xdotool(const QStringList &AArguments);
