#pragma once
// The URL capture overlay: a frameless, always-on-top window laid exactly over the object under
// the pointer, showing a picture of it framed in blue. A click on it accepts (left, middle) or
// rejects (right) the object; it holds the keyboard while it shows and passes the keys on.
// Owned by the capture controller (TyaObjectDrawHelper); main thread only.

#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;

// AAccept may be changed by the handler.
using TyaDrawObjectAcceptEvent = std::function<void(QObject *ASender, bool &AAccept)>;
using TyaKeyEvent = std::function<void(QObject *ASender, int &AKey, Qt::KeyboardModifiers AShift)>;

class TfrmObjectDraw : public QWidget {
  Q_OBJECT

public:
  explicit TfrmObjectDraw(QWidget *AParent = nullptr);

  // Hides the overlay, then after a short pause (the screen must show what lay beneath it) grabs
  // ARect of the screen, frames the picture and shows it exactly over ARect.
  void DrawObject(const QRect &ARect);
  // Hides the overlay, also one whose drawing is still pending.
  void HideObject();

  // Raised on the main thread when the picture is clicked.
  void SetOnDrawObjectAcceptEvent(TyaDrawObjectAcceptEvent AValue) { FOnDrawObjectAcceptEvent = std::move(AValue); }
  // Raised on the main thread for every key pressed while the overlay shows.
  void SetOnDrawObjectKeyDownEvent(TyaKeyEvent AValue) { FOnDrawObjectKeyDownEvent = std::move(AValue); }

  static constexpr int FrameWidth = 3;
  // Pause between hiding the overlay and grabbing the screen.
  static constexpr int GrabPauseMs = 50;

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  void keyPressEvent(QKeyEvent *AEvent) override;

private:
  void ShowObject();

  QLabel *imgDraw;
  QTimer FGrabTimer;
  QRect FObjectRect;
  bool FWatchingExposure = false;
  TyaDrawObjectAcceptEvent FOnDrawObjectAcceptEvent;
  TyaKeyEvent FOnDrawObjectKeyDownEvent;
};
