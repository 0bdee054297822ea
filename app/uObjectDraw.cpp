/*
 * Shows a copy of a screen rectangle with a blue frame, in a frameless topmost window laid exactly
 * over that rectangle. A request first hides the overlay and starts a single-shot timer; when it
 * fires, the screen is grabbed, framed and shown. Clicks and keys go to the callbacks, and the
 * overlay stays up until it is told to hide or move.
 */
#include "app/uObjectDraw.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

TfrmObjectDraw::TfrmObjectDraw(QWidget *AParent)
    : QWidget(AParent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), imgDraw(new QLabel(this)) {
  setObjectName(QStringLiteral("frmObjectDraw"));
  setWindowTitle(QStringLiteral("Draw"));
  imgDraw->setObjectName(QStringLiteral("imgDraw"));
  imgDraw->installEventFilter(this);
  setFocusPolicy(Qt::StrongFocus);
  FGrabTimer.setSingleShot(true);
  FGrabTimer.setInterval(GrabPauseMs);
  connect(&FGrabTimer, &QTimer::timeout, this, &TfrmObjectDraw::ShowObject);
}

void TfrmObjectDraw::DrawObject(const QRect &ARect) {
  // The old overlay must be gone before the grab, or it would appear in the new picture. An empty
  // rectangle therefore just hides it.
  HideObject();
  if (ARect.isEmpty())
    return;
  FObjectRect = ARect;
  FGrabTimer.start();
}

void TfrmObjectDraw::HideObject() {
  // Cancels a pending grab too, so the overlay cannot reappear after being hidden.
  FGrabTimer.stop();
  releaseKeyboard();
  hide();
}

void TfrmObjectDraw::ShowObject() {
  QScreen *screen = QGuiApplication::screenAt(FObjectRect.center());
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  const QRect area = screen->geometry();
  // The grab takes screen-relative coordinates: x 2000 on a screen starting at 1920 becomes 80.
  QPixmap picture = screen->grabWindow(0, FObjectRect.x() - area.x(), FObjectRect.y() - area.y(), FObjectRect.width(),
                                       FObjectRect.height());
  if (picture.size() != FObjectRect.size()) {
    // Off the screen's edge: what is missing stays blank.
    QPixmap whole(FObjectRect.size());
    whole.fill(Qt::white);
    QPainter(&whole).drawPixmap(0, 0, picture);
    picture = whole;
  }
  {
    QPainter painter(&picture);
    QPen pen(QColor(0, 0, 255), FrameWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    // The pen is centred on its path, so a width of 4 needs an inset of 2 to stay inside the
    // picture.
    const qreal inset = FrameWidth / 2.0;
    painter.drawRect(QRectF(picture.rect()).adjusted(inset, inset, -inset, -inset));
  }
  imgDraw->setPixmap(picture);
  imgDraw->setGeometry(0, 0, FObjectRect.width(), FObjectRect.height());
  setGeometry(FObjectRect);
  show();
  raise();
  activateWindow();
  // Esc and the capture short cut must reach the overlay even where the window manager keeps the
  // focus with the program underneath: the overlay takes the keyboard while it shows, from the
  // moment it is on screen.
  grabKeyboard();
  // The native window exists only once shown, so its filter cannot be installed in the
  // constructor.
  if (!FWatchingExposure) {
    windowHandle()->installEventFilter(this);
    FWatchingExposure = true;
  }
}

bool TfrmObjectDraw::eventFilter(QObject *AWatched, QEvent *AEvent) {
  if (AWatched == windowHandle() && AEvent->type() == QEvent::Expose && windowHandle()->isExposed())
    grabKeyboard();
  if (AWatched == imgDraw && AEvent->type() == QEvent::MouseButtonPress) {
    // The right button reports false, any other button true.
    bool accept = static_cast<QMouseEvent *>(AEvent)->button() != Qt::RightButton;
    if (FOnDrawObjectAcceptEvent)
      FOnDrawObjectAcceptEvent(this, accept);
    return true;
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

void TfrmObjectDraw::keyPressEvent(QKeyEvent *AEvent) {
  int key = AEvent->key();
  if (FOnDrawObjectKeyDownEvent)
    FOnDrawObjectKeyDownEvent(this, key, AEvent->modifiers());
}
