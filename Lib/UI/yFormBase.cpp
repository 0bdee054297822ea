#include "Lib/UI/yFormBase.h"

#include "Lib/UI/yCommonMaster.h"

#include <QEvent>
#include <QFont>
#include <QShowEvent>

TfrmBase::TfrmBase(QWidget *AParent) : QWidget(AParent) {
  setWindowTitle(QStringLiteral("Base"));
  resize(562, 294);
}

void TfrmBase::FormShow() {
  if (UseCommonFont()) {
    QFont font(CommonMaster().FontName());
    font.setPointSize(CommonMaster().FontSize());
    setFont(font);
  }
  RetranslateUi();
}

void TfrmBase::showEvent(QShowEvent *AEvent) {
  // A top-level form opens centred on the window it belongs to.
  if (isWindow() && parentWidget() && !AEvent->spontaneous())
    move(parentWidget()->window()->geometry().center() - rect().center());
  FormShow();
  QWidget::showEvent(AEvent);
}

void TfrmBase::changeEvent(QEvent *AEvent) {
  if (AEvent->type() == QEvent::LanguageChange)
    RetranslateUi();
  QWidget::changeEvent(AEvent);
}
