#include "app/uRun.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

TfrmRun::TfrmRun(QWidget *AParent)
    : QWidget(AParent, Qt::SplashScreen | Qt::FramelessWindowHint), imgMain(new QLabel(this)),
      lblOutput(new QLabel(this)) {
  setObjectName(QStringLiteral("frmRun"));
  setWindowTitle(QStringLiteral("Run"));
  setFixedSize(498, 338);
  setAttribute(Qt::WA_DeleteOnClose, false);

  imgMain->setObjectName(QStringLiteral("imgMain"));
  imgMain->setGeometry(rect());
  imgMain->setPixmap(
      QPixmap(QStringLiteral(":/icons/splash.svg")).scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  lblOutput->setObjectName(QStringLiteral("lblOutput"));
  lblOutput->setGeometry(328, 8, 161, 57);
  lblOutput->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblOutput->setWordWrap(true);
  lblOutput->setTextFormat(Qt::PlainText);
  QFont bold = lblOutput->font();
  bold.setBold(true);
  lblOutput->setFont(bold);
  lblOutput->setStyleSheet(QStringLiteral("color: #c0463f; background: transparent;"));

  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TfrmRun::DrawTextMessage(const QString &AMessage) {
  if (AMessage.isEmpty())
    return;
  if (!FMessages.isEmpty())
    FMessages += QLatin1Char('\n');
  FMessages += AMessage;
  lblOutput->setText(FMessages);
}
