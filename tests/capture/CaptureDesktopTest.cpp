// URL capture on a real X desktop: a GTK window in another process shows links on the
// accessibility bus, the pointer and keys come through XTest (xdotool), and the real service
// (AT-SPI and X11) finds what lies under the pointer.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/uObjectDraw.h"
#include "app/uObjectDrawUtils.h"
#include "tests/capture/DesktopSession.h"
#include "tests/support/Wait.h"

namespace {

const QColor Blue(0, 0, 255);

QDBusMessage StatusCall(const QString &AMethod, const QVariantList &AArguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"), AMethod);
  call.setArguments(AArguments);
  return QDBusConnection::sessionBus().call(call);
}

bool AccessibilityEnabled() {
  const QDBusMessage reply =
      StatusCall(QStringLiteral("Get"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
  return !reply.arguments().isEmpty() && qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

void SetAccessibilityEnabled(bool AValue) {
  StatusCall(QStringLiteral("Set"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                                     QVariant::fromValue(QDBusVariant(AValue))});
}

bool MovePointer(const QPoint &APos) {
  return Xdotool({QStringLiteral("mousemove"), QString::number(APos.x()), QString::number(APos.y())});
}

// The URLs an urlCaptured spy has seen.
QStringList Urls(const QSignalSpy &ASpy) {
  QStringList urls;
  for (const QList<QVariant> &signal : ASpy)
    urls.append(signal.at(0).toString());
  return urls;
}

// The helper window's links, a window of this process that captures them, and a desktop.
class CaptureTestBase : public ::testing::Test {
protected:
  void StartWindowAndCapture() {
    const QString missing = DesktopSession::MissingProgram();
    if (!missing.isEmpty())
      GTEST_SKIP() << "needs " << missing.toStdString();
    ASSERT_TRUE(Desktop().Running()) << Desktop().Log().toStdString();
    ASSERT_TRUE(FWindow.Start()) << FWindow.Log().toStdString();
    FHelper = std::make_unique<TyaObjectDrawHelper>();
    FHelper->SetDelay(TyaObjectDrawHelper::MinDelay);
  }

  TfrmObjectDraw *Overlay() { return FHelper->ObjectDrawForm(); }
  // True once the overlay shows exactly over ARect.
  bool WaitForOverlayOver(const QRect &ARect) {
    return WaitUntil([&] { return Overlay()->isVisible() && Overlay()->geometry() == ARect; });
  }
  // Points at the centre of the helper window's item AName and waits for the overlay over it.
  bool PointAt(const QString &AName) {
    const QRect item = FWindow.Item(AName);
    return MovePointer(item.center()) && WaitForOverlayOver(item);
  }

  LinkWindow FWindow;
  std::unique_ptr<TyaObjectDrawHelper> FHelper;
};

class CaptureDesktopTest : public CaptureTestBase {
protected:
  void SetUp() override {
    const QString missing = DesktopSession::MissingProgram();
    if (!missing.isEmpty())
      GTEST_SKIP() << "needs " << missing.toStdString();
    // One accessibility bus for the whole process: AT-SPI stays connected to the first one.
    if (!Desktop().AccessibilityStarted()) {
      ASSERT_TRUE(Desktop().StartAccessibility()) << Desktop().Log().toStdString();
    }
    StartWindowAndCapture();
  }
};

TEST_F(CaptureDesktopTest, LinkUnderThePointerIsFramedExactlyOverItAndItsUrlTaken) {
  FHelper->SetEnabled(true);
  ASSERT_TRUE(PointAt(QStringLiteral("first")));
  EXPECT_EQ(FHelper->ObjectValue(), LinkWindow::FirstUrl);
  EXPECT_EQ(FHelper->ObjectName(), QStringLiteral("First gallery"));
  EXPECT_TRUE(Overlay()->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(Overlay()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  // The picture is the link framed by a 3-pixel blue line, and it is what the screen shows there.
  const QPixmap picture = Overlay()->findChild<QLabel *>(QStringLiteral("imgDraw"))->pixmap();
  const QImage image = picture.toImage();
  const QRect link = FWindow.Item(QStringLiteral("first"));
  ASSERT_EQ(image.size(), link.size());
  for (int i = 0; i < TfrmObjectDraw::FrameWidth; ++i) {
    EXPECT_EQ(image.pixelColor(i, image.height() / 2), Blue) << i;
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 1 - i), Blue) << i;
  }
  EXPECT_NE(image.pixelColor(TfrmObjectDraw::FrameWidth, image.height() / 2), Blue);
  ASSERT_TRUE(WaitUntil([&] {
    const QImage screen =
        QGuiApplication::primaryScreen()->grabWindow(0, link.x(), link.y(), link.width(), link.height()).toImage();
    return screen.pixelColor(1, 1) == Blue && screen.pixelColor(link.width() - 2, link.height() - 2) == Blue;
  }));

  // Resting pointer: the same overlay stays; a move to another link follows it.
  ASSERT_TRUE(PointAt(QStringLiteral("second")));
  EXPECT_EQ(FHelper->ObjectValue(), LinkWindow::SecondUrl);
}

TEST_F(CaptureDesktopTest, ClickOnTheOverlayAcceptsOrRejectsAndEndsCapturing) {
  const struct {
    const char *Button;
    QStringList Captured;
  } cases[] = {{"1", {LinkWindow::FirstUrl}}, {"2", {LinkWindow::FirstUrl}}, {"3", {}}};
  for (const auto &c : cases) {
    QSignalSpy captured(FHelper.get(), &TyaObjectDrawHelper::urlCaptured);
    QSignalSpy changes(FHelper.get(), &TyaObjectDrawHelper::enabledChanged);
    FHelper->ToggleUrlCapture();
    ASSERT_TRUE(PointAt(QStringLiteral("first"))) << c.Button;
    ASSERT_TRUE(Xdotool({QStringLiteral("click"), QLatin1String(c.Button)}));
    ASSERT_TRUE(WaitUntil([&] { return !FHelper->Enabled(); })) << c.Button;
    EXPECT_EQ(Urls(captured), c.Captured) << c.Button;
    EXPECT_FALSE(Overlay()->isVisible());
    ASSERT_EQ(changes.count(), 2);
    EXPECT_FALSE(changes.at(1).at(0).toBool());
    // The next round starts with the pointer elsewhere.
    ASSERT_TRUE(MovePointer(FWindow.Item(QStringLiteral("empty")).center()));
  }
}

TEST_F(CaptureDesktopTest, CtrlHeldKeepsCapturingForAnotherPick) {
  QSignalSpy captured(FHelper.get(), &TyaObjectDrawHelper::urlCaptured);
  FHelper->SetEnabled(true);
  ASSERT_TRUE(PointAt(QStringLiteral("first")));
  ASSERT_TRUE(Xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"), QStringLiteral("1"),
                       QStringLiteral("keyup"), QStringLiteral("ctrl")}));
  ASSERT_TRUE(WaitUntil([&] { return captured.count() == 1; }));
  EXPECT_TRUE(FHelper->Enabled());

  ASSERT_TRUE(PointAt(QStringLiteral("second")));
  ASSERT_TRUE(Xdotool({QStringLiteral("click"), QStringLiteral("1")}));
  ASSERT_TRUE(WaitUntil([&] { return !FHelper->Enabled(); }));
  EXPECT_EQ(Urls(captured), (QStringList{LinkWindow::FirstUrl, LinkWindow::SecondUrl}));
}

TEST_F(CaptureDesktopTest, KeysOnTheOverlay) {
  const struct {
    const char *Key;
    QStringList Captured;
  } cases[] = {{"Escape", {}}, {"F6", {LinkWindow::FirstUrl}}};
  for (const auto &c : cases) {
    QSignalSpy captured(FHelper.get(), &TyaObjectDrawHelper::urlCaptured);
    FHelper->SetEnabled(true);
    ASSERT_TRUE(PointAt(QStringLiteral("first"))) << c.Key;
    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QLatin1String(c.Key)}));
    ASSERT_TRUE(WaitUntil([&] { return !FHelper->Enabled(); })) << c.Key;
    EXPECT_EQ(Urls(captured), c.Captured) << c.Key;
    EXPECT_FALSE(Overlay()->isVisible());
    ASSERT_TRUE(MovePointer(FWindow.Item(QStringLiteral("empty")).center()));
  }
}

TEST_F(CaptureDesktopTest, WithoutALinkTheTextOrTheWindowTitleIsTaken) {
  FHelper->SetEnabled(true);
  ASSERT_TRUE(MovePointer(FWindow.Item(QStringLiteral("plain")).center()));
  ASSERT_TRUE(
      WaitUntil([&] { return Overlay()->isVisible() && FHelper->ObjectValue() == QStringLiteral("Plain words"); }));
  EXPECT_TRUE(Overlay()->geometry().contains(FWindow.Item(QStringLiteral("plain"))));

  // Empty space of the window: no text, so the window's title.
  ASSERT_TRUE(MovePointer(FWindow.Item(QStringLiteral("empty")).center()));
  ASSERT_TRUE(WaitUntil([&] { return Overlay()->isVisible() && FHelper->ObjectValue() == LinkWindow::Title; }));
}

TEST_F(CaptureDesktopTest, AccessibilityIsOnWhileCapturingAndRestoredAfterwards) {
  for (const bool before : {false, true}) {
    SetAccessibilityEnabled(before);
    ASSERT_EQ(AccessibilityEnabled(), before);
    FHelper->SetEnabled(true);
    EXPECT_TRUE(AccessibilityEnabled()) << before;
    FHelper->SetEnabled(false);
    EXPECT_EQ(AccessibilityEnabled(), before);
  }
}

// No accessibility bus on the session (nothing can start one): capture finds nothing, shows
// nothing and says nothing, and can still be turned off.
class CaptureWithoutAccessibilityTest : public CaptureTestBase {
protected:
  void SetUp() override {
    if (Desktop().AccessibilityStarted())
      GTEST_SKIP() << "needs a process without an accessibility bus: run it through ctest";
    StartWindowAndCapture();
  }
};

TEST_F(CaptureWithoutAccessibilityTest, NothingIsCapturedOrShownAndNoErrorAppears) {
  QSignalSpy captured(FHelper.get(), &TyaObjectDrawHelper::urlCaptured);
  FHelper->SetEnabled(true);
  ASSERT_TRUE(MovePointer(FWindow.Item(QStringLiteral("first")).center()));
  PumpEvents(10 * TyaObjectDrawHelper::MinDelay);
  EXPECT_FALSE(Overlay()->isVisible());
  EXPECT_TRUE(FHelper->ObjectValue().isEmpty());
  for (QWidget *window : QApplication::topLevelWidgets())
    EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
  FHelper->AcceptCapture(true);
  EXPECT_EQ(captured.count(), 0);
  EXPECT_FALSE(FHelper->Enabled());
}

} // namespace

// A real browser (Debian's firefox-esr) on a local page whose link fills the page, started before
// capturing turns the session's accessibility on, as a user's browser usually is.
class CaptureBrowserTest : public CaptureDesktopTest {
protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("firefox-esr")).isEmpty())
      GTEST_SKIP() << "needs firefox-esr";
    CaptureDesktopTest::SetUp();
  }
};

TEST_F(CaptureBrowserTest, LinkOfAPageIsCaptured) {
  const QString url = QStringLiteral("http://127.0.0.1:8080/gallery/big.html");
  DesktopProgram browser;
  // A fresh profile without first-run pages, which would cover the page.
  QDir().mkpath(browser.Dir() + QStringLiteral("profile"));
  QFile prefs(browser.Dir() + QStringLiteral("profile/user.js"));
  ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
  prefs.write("user_pref(\"browser.aboutwelcome.enabled\", false);\n"
              "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
              "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n");
  prefs.close();
  QFile page(browser.Dir() + QStringLiteral("page.html"));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.write("<!DOCTYPE html><html><head><title>Capture page</title></head><body style=\"margin:0\">"
             "<a href=\"" +
             url.toUtf8() +
             "\" style=\"display:block;position:fixed;left:0;top:0;"
             "width:100%;height:100%;font-size:40px\">The whole page is a link</a></body></html>");
  page.close();
  ASSERT_TRUE(browser.Launch(QStringLiteral("firefox-esr"), {QStringLiteral("--no-remote"), QStringLiteral("-profile"),
                                                             browser.Dir() + QStringLiteral("profile"),
                                                             QUrl::fromLocalFile(page.fileName()).toString()}));
  QRect window;
  ASSERT_TRUE(WaitUntil(
      [&] {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("Capture page"),
                      QStringLiteral("getwindowgeometry"), QStringLiteral("--shell")});
        search.waitForFinished();
        QMap<QString, int> values;
        for (const QString &line : QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n')))
          values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        window = QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                       values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
        return !window.isEmpty();
      },
      60000))
      << browser.Log().toStdString();

  FHelper->SetEnabled(true);
  // Below the browser's tool bars, inside the page.
  // The browser builds its page objects some moments after accessibility came on: the user moves
  // the pointer on until the link is framed.
  bool captured = false;
  for (int step = 0; step < 15 && !captured; ++step) {
    ASSERT_TRUE(MovePointer(window.center() + QPoint(step, window.height() / 4)));
    captured = WaitUntil([&] { return Overlay()->isVisible() && FHelper->ObjectValue() == url; }, 2000);
  }
  ASSERT_TRUE(captured) << FHelper->ObjectValue().toStdString();
  EXPECT_TRUE(window.contains(Overlay()->geometry()));
  EXPECT_EQ(FHelper->ObjectName(), QStringLiteral("The whole page is a link"));
}
