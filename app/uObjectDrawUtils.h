#pragma once
// The URL capture controller. While Enabled, a timer looks every Delay milliseconds at the object
// under the pointer through the accessibility service, keeps its name and value and lays the
// overlay (TfrmObjectDraw) over it; a resting pointer is looked at once. It also carries the main
// window's capture steps: the capture command toggles it, a click on the overlay accepts or
// rejects, Esc ends, Ctrl held keeps capturing. One process-wide instance (ObjectDrawHelper);
// main thread only.

#include "Lib/platform/yTimer.h"
#include "app/uAccessibility.h"

#include <QKeySequence>
#include <QObject>
#include <QPoint>
#include <memory>

class TfrmObjectDraw;

class TyaObjectDrawHelper : public QObject {
  Q_OBJECT

public:
  explicit TyaObjectDrawHelper(std::unique_ptr<TyaAccessibleService> AService = CreateAccessibleService(),
                               QObject *AParent = nullptr);
  ~TyaObjectDrawHelper() override;

  bool Enabled() const { return FEnabled; }
  // Turning capturing on where the service cannot work leaves it off (captureUnavailable).
  void SetEnabled(bool AValue);
  // Replaces the accessibility service (tests); capturing must be off.
  void SetService(std::unique_ptr<TyaAccessibleService> AValue) { FService = std::move(AValue); }
  int Delay() const { return FTimer.Interval(); }
  // At least MinDelay milliseconds.
  void SetDelay(int AValue);
  // The overlay, created on first use.
  TfrmObjectDraw *ObjectDrawForm();
  QString ObjectName() const { return FObjectName; }
  QString ObjectValue() const { return FObjectValue; }

  // The main window's capture steps.
  // The capture command: accepts when the overlay shows, otherwise turns capturing on or off.
  void ToggleUrlCapture();
  // Takes ObjectValue when AAccept (urlCaptured), then ends capturing unless Ctrl was held with
  // the click or key that accepted.
  void AcceptCapture(bool AAccept);
  // Keys pressed on the overlay: Esc ends without a URL, the capture short cut toggles.
  void CaptureKeyDown(int &AKey, Qt::KeyboardModifiers AShift);
  void SetShortCut(const QKeySequence &AValue) { FShortCut = AValue; }

  static constexpr int MinDelay = 100;
  static constexpr int DefaultDelay = 1000;

signals:
  // The trimmed, non-empty value of an accepted object.
  void urlCaptured(const QString &AUrl);
  // The main window goes out of the way while capturing and comes back to the front when it ends.
  void enabledChanged(bool AEnabled);
  // Capturing was asked for but cannot work here; AReason says what is missing.
  void captureUnavailable(const QString &AReason);

private:
  void Tick();

  std::unique_ptr<TyaAccessibleService> FService;
  std::unique_ptr<TfrmObjectDraw> FObjectDrawForm;
  bool FEnabled = false;
  TyaTimer FTimer;
  QPoint FOldPoint;
  bool FHasOldPoint = false;
  QString FObjectName;
  QString FObjectValue;
  QKeySequence FShortCut{Qt::Key_F6};
};

// The process-wide capture controller, created on first use (a QApplication must exist) and freed
// with the application.
TyaObjectDrawHelper *ObjectDrawHelper();
