// The capture controller's rules against a stand-in accessibility service: the delay, the
// resting pointer, hiding, failures of the service and the value that an accept takes.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/uObjectDraw.h"
#include "app/uObjectDrawUtils.h"
#include "tests/support/Wait.h"

namespace {

// Answers from a script: the pointer stands where the test puts it; ObjectAt gives Object
// unless Fails.
struct FakeService : TyaAccessibleService {
  // This start lies inside Object's rectangle, which spans x 150 to 249 and y 140 to 159. Tests
  // add to it to make the pointer count as moved.
  QPoint Pointer{200, 150};
  TyaAccessibleObject Object{QStringLiteral("Gallery"), QStringLiteral("http://127.0.0.1/g.html"),
                             QRect(150, 140, 100, 20)};
  QString WindowText = QStringLiteral("Some window");
  bool Fails = false;
  // Counts calls to ObjectAt, failed ones included, because it goes up before Fails is checked.
  // Tests use it to tell a new look from a tick that found the pointer resting.
  int Looks = 0;
  // The arguments of SetActive in call order, so that a missing, repeated or swapped switch shows
  // up.
  QList<bool> Activations;

  void SetActive(bool AValue) override { Activations.append(AValue); }
  bool PointerPos(QPoint &APos) override {
    APos = Pointer;
    return true;
  }
  bool ObjectAt(const QPoint &, TyaAccessibleObject &AObject) override {
    ++Looks;
    // AObject stays untouched on failure, so the caller gets nothing but the false result.
    if (Fails)
      return false;
    AObject = Object;
    return true;
  }
  QString WindowTextAt(const QPoint &) override { return WindowText; }
};

class CaptureLogicTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto service = std::make_unique<FakeService>();
    // The raw pointer has to be taken before the move, which empties service. It lets a test
    // change the script while the helper runs.
    FService = service.get();
    FHelper = std::make_unique<TyaObjectDrawHelper>(std::move(service));
    FHelper->SetDelay(TyaObjectDrawHelper::MinDelay);
  }

  bool OverlayShows() { return FHelper->ObjectDrawForm()->isVisible(); }
  // Waits for the look at the current pointer position and the overlay it draws.
  bool WaitForOverlay(int ALooks) {
    // The count must match exactly, so one look too many fails the wait. Visibility is checked as
    // well because the overlay appears some time after the look.
    return WaitUntil([&] { return FService->Looks == ALooks && OverlayShows(); });
  }
  // Several timer ticks.
  void PumpTicks() { PumpEvents(5 * TyaObjectDrawHelper::MinDelay); }

  // Not owned: usable only as long as FHelper keeps the service alive.
  FakeService *FService = nullptr;
  std::unique_ptr<TyaObjectDrawHelper> FHelper;
};

TEST(CaptureDelay, IsAtLeast100Milliseconds) {
  TyaObjectDrawHelper helper(std::make_unique<FakeService>());
  // The delay before any SetDelay call.
  EXPECT_EQ(helper.Delay(), 1000);
  // Values below 100, negative ones included, are raised to 100; 100 itself and larger values are
  // kept.
  const struct {
    int Set, Interval;
  } cases[] = {{50, 100}, {-5, 100}, {99, 100}, {100, 100}, {1000, 1000}, {2500, 2500}};
  for (const auto &c : cases) {
    helper.SetDelay(c.Set);
    EXPECT_EQ(helper.Delay(), c.Interval) << c.Set;
  }
}

TEST_F(CaptureLogicTest, RestingPointerIsLookedAtAndDrawnOnce) {
  int shows = 0;
  struct ShowCounter : QObject {
    int &Count;
    explicit ShowCounter(int &ACount) : Count(ACount) {}
    bool eventFilter(QObject *, QEvent *AEvent) override {
      // The comparison adds 1 for a Show event and 0 for others; returning false lets the overlay
      // handle the event as usual.
      Count += AEvent->type() == QEvent::Show;
      return false;
    }
  } counter(shows);
  FHelper->ObjectDrawForm()->installEventFilter(&counter);

  FHelper->SetEnabled(true);
  ASSERT_TRUE(WaitForOverlay(1));
  PumpTicks();
  EXPECT_EQ(FService->Looks, 1);
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(OverlayShows());
  EXPECT_EQ(FHelper->ObjectDrawForm()->geometry(), FService->Object.Location);
  EXPECT_EQ(FHelper->ObjectName(), QStringLiteral("Gallery"));
  EXPECT_EQ(FHelper->ObjectValue(), QStringLiteral("http://127.0.0.1/g.html"));

  // One pixel is enough for a new look. The second Show event also proves that the overlay was
  // hidden in between, since moving a visible widget sends none.
  FService->Pointer += QPoint(1, 0);
  FService->Object.Location = QRect(10, 20, 30, 40);
  ASSERT_TRUE(WaitUntil([&] { return shows == 2; }));
  EXPECT_EQ(FService->Looks, 2);
  EXPECT_EQ(FHelper->ObjectDrawForm()->geometry(), QRect(10, 20, 30, 40));
  FHelper->ObjectDrawForm()->removeEventFilter(&counter);
}

TEST_F(CaptureLogicTest, TurningCaptureOffHidesTheOverlayAndStopsLooking) {
  QSignalSpy changes(FHelper.get(), &TyaObjectDrawHelper::enabledChanged);
  FHelper->SetEnabled(true);
  ASSERT_TRUE(WaitForOverlay(1));
  FHelper->SetEnabled(false);
  EXPECT_FALSE(OverlayShows());
  // With the pointer moved, a timer that still ran would look again and raise Looks to 2.
  FService->Pointer += QPoint(5, 5);
  PumpTicks();
  EXPECT_EQ(FService->Looks, 1);
  EXPECT_EQ(FService->Activations, (QList<bool>{true, false}));
  ASSERT_EQ(changes.count(), 2);
  EXPECT_FALSE(changes.at(1).at(0).toBool());

  // Off while the picture is still being taken: it never appears.
  FHelper->SetEnabled(true);
  // Waits for the look alone, not for the overlay, so that capturing ends in the gap between the
  // two.
  ASSERT_TRUE(WaitUntil([&] { return FService->Looks == 2; }));
  FHelper->SetEnabled(false);
  PumpEvents(3 * TfrmObjectDraw::GrabPauseMs);
  EXPECT_FALSE(OverlayShows());
}

TEST_F(CaptureLogicTest, FailingServiceShowsNothingAndKeepsTheLastObject) {
  FHelper->SetEnabled(true);
  ASSERT_TRUE(WaitForOverlay(1));
  FService->Fails = true;
  // Without this move the pointer would be resting, and the failing service would not be asked.
  FService->Pointer += QPoint(3, 0);
  ASSERT_TRUE(WaitUntil([&] { return FService->Looks == 2; }));
  PumpTicks();
  EXPECT_FALSE(OverlayShows());
  EXPECT_EQ(FHelper->ObjectName(), QStringLiteral("Gallery"));
  EXPECT_EQ(FHelper->ObjectValue(), QStringLiteral("http://127.0.0.1/g.html"));
}

TEST_F(CaptureLogicTest, AcceptTakesTheTrimmedValueOrTheWindowText) {
  // Outer white space goes but the space inside "a b.html" stays; an empty value falls back to the
  // window text; a text of blanks trims to nothing and sends no signal.
  const struct {
    QString Value, WindowText;
    QStringList Captured;
  } cases[] = {
      {QStringLiteral("  http://127.0.0.1/a b.html \n"), QString(), {QStringLiteral("http://127.0.0.1/a b.html")}},
      {QString(), QStringLiteral("Picture viewer"), {QStringLiteral("Picture viewer")}},
      {QString(), QStringLiteral("   "), {}},
  };
  for (const auto &c : cases) {
    FService->Object.Value = c.Value;
    FService->WindowText = c.WindowText;
    FService->Pointer += QPoint(0, 1);
    QSignalSpy captured(FHelper.get(), &TyaObjectDrawHelper::urlCaptured);
    // Looks runs on through the cases, so they wait for counts 1, 2 and 3. The pointer moves
    // before each so that a new look is due.
    const int looks = FService->Looks + 1;
    FHelper->SetEnabled(true);
    ASSERT_TRUE(WaitForOverlay(looks)) << c.WindowText.toStdString();
    FHelper->AcceptCapture(true);
    QStringList urls;
    for (const QList<QVariant> &signal : captured)
      urls.append(signal.at(0).toString());
    EXPECT_EQ(urls, c.Captured) << c.WindowText.toStdString();
    EXPECT_FALSE(FHelper->Enabled());
    EXPECT_FALSE(OverlayShows());
  }
}

TEST_F(CaptureLogicTest, CaptureCommandAndKeys) {
  QSignalSpy captured(FHelper.get(), &TyaObjectDrawHelper::urlCaptured);
  // Without an overlay the command turns capturing on and off.
  FHelper->ToggleUrlCapture();
  EXPECT_TRUE(FHelper->Enabled());
  ASSERT_TRUE(WaitForOverlay(1));
  // Other keys are ignored; the short cut on the overlay accepts.
  int key = Qt::Key_A;
  FHelper->CaptureKeyDown(key, Qt::NoModifier);
  EXPECT_TRUE(FHelper->Enabled());
  // The new short cut replaces the old one: F6 no longer accepts, while F9 together with Ctrl
  // does.
  FHelper->SetShortCut(QKeySequence(QStringLiteral("Ctrl+F9")));
  key = Qt::Key_F6;
  FHelper->CaptureKeyDown(key, Qt::NoModifier);
  EXPECT_TRUE(FHelper->Enabled());
  key = Qt::Key_F9;
  FHelper->CaptureKeyDown(key, Qt::ControlModifier);
  EXPECT_FALSE(FHelper->Enabled());
  ASSERT_EQ(captured.count(), 1);
  EXPECT_EQ(captured.at(0).at(0).toString(), FService->Object.Value);

  // Esc ends without a URL.
  FService->Pointer += QPoint(2, 2);
  FHelper->ToggleUrlCapture();
  ASSERT_TRUE(WaitForOverlay(2));
  key = Qt::Key_Escape;
  FHelper->CaptureKeyDown(key, Qt::NoModifier);
  EXPECT_FALSE(FHelper->Enabled());
  // Still the one signal from the accept above, as Esc added none.
  EXPECT_EQ(captured.count(), 1);

  // The second call comes without waiting for an overlay, so the command turns capturing off
  // again.
  FHelper->ToggleUrlCapture();
  FHelper->ToggleUrlCapture();
  EXPECT_FALSE(FHelper->Enabled());
}

} // namespace
