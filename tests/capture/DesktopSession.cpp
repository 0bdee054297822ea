#include "tests/capture/DesktopSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "tests/support/Wait.h"

namespace {

const QString BusLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString Python = QStringLiteral("/usr/bin/python3");

// A session bus that starts no services on demand: the accessibility bus exists only when a test
// starts it.
const char SessionBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

QString DesktopSession::MissingProgram() {
  for (const char *program : {"Xvfb", "dbus-daemon", "xdotool"})
    if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
      return QLatin1String(program);
  if (!QFileInfo(BusLauncher).isExecutable())
    return BusLauncher;
  const QString gtk = QStringLiteral("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk");
  if (QProcess::execute(QStringLiteral("env"), {QStringLiteral("NO_AT_BRIDGE=1"), Python, QStringLiteral("-c"), gtk}) !=
      0)
    return QStringLiteral("python3-gi with gir1.2-gtk-3.0");
  return QString();
}

bool DesktopSession::Start() {
  if (!FRuntimeDir.isValid() ||
      !FDisplay.Launch(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")},
                       true))
    return false;
  const QByteArray display = FDisplay.ReadLine();
  if (display.isEmpty())
    return false;
  const QString config = FBus.Dir() + QStringLiteral("session.conf");
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly) || file.write(SessionBusConfig) < 0)
    return false;
  file.close();
  if (!FBus.Launch(
          QStringLiteral("dbus-daemon"),
          {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address=1"), QStringLiteral("--nofork")},
          true))
    return false;
  const QByteArray address = FBus.ReadLine();
  if (address.isEmpty())
    return false;
  qputenv("DISPLAY", ":" + display);
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);
  qputenv("XDG_RUNTIME_DIR", FRuntimeDir.path().toLocal8Bit());
  return true;
}

bool DesktopSession::StartAccessibility() {
  // Settings in memory: the private bus has no settings service to keep the accessibility switch.
  if (!FAccessibility.Launch(QStringLiteral("env"), {QStringLiteral("GSETTINGS_BACKEND=memory"), BusLauncher,
                                                     QStringLiteral("--launch-immediately")}))
    return false;
  return WaitUntil([] {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value();
  });
}

QString DesktopSession::Log() const { return FDisplay.Log() + FBus.Log() + FAccessibility.Log(); }

const QString LinkWindow::FirstUrl = QStringLiteral("http://127.0.0.1:8080/gallery/first.html");
const QString LinkWindow::SecondUrl = QStringLiteral("http://127.0.0.1:8080/gallery/second.html?page=2&size=big");
const QString LinkWindow::Title = QStringLiteral("Capture links");

bool LinkWindow::Start() {
  // The toolkit's accessibility bridge, as a desktop session with assistive technology loads it.
  if (!FProgram.Launch(QStringLiteral("env"),
                       {QStringLiteral("GTK_MODULES=gail:atk-bridge"), QStringLiteral("NO_AT_BRIDGE=0"),
                        QStringLiteral("GDK_BACKEND=x11"), Python,
                        QStringLiteral(KESTRUP_TEST_DATA "/capture/link_window.py")},
                       true))
    return false;
  for (;;) {
    const QList<QByteArray> fields = FProgram.ReadLine().split(' ');
    if (fields.size() == 1)
      return fields.constFirst() == "ready";
    if (fields.size() != 5)
      return false;
    FItems.insert(QString::fromUtf8(fields[0]),
                  QRect(fields[1].toInt(), fields[2].toInt(), fields[3].toInt(), fields[4].toInt()));
  }
}

bool Xdotool(const QStringList &AArguments) { return QProcess::execute(QStringLiteral("xdotool"), AArguments) == 0; }
