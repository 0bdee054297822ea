#include "Lib/UI/yPlainText.h"

#include <QMessageBox>
#include <QTextDocument>

namespace {
int ShowBox(QWidget *AParent, QMessageBox::Icon AIcon, const QString &ATitle, const QString &AText,
            QMessageBox::StandardButtons AButtons, QMessageBox::StandardButton ADefault) {
  QMessageBox box(AIcon, ATitle, AText, AButtons, AParent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(ADefault);
  return box.exec();
}
} // namespace

QString PlainToolTip(const QString &AText) {
  return Qt::mightBeRichText(AText) ? Qt::convertFromPlainText(AText, Qt::WhiteSpaceNormal) : AText;
}

bool PlainQuestionBox(QWidget *AParent, const QString &ATitle, const QString &AText) {
  return ShowBox(AParent, QMessageBox::Question, ATitle, AText, QMessageBox::Ok | QMessageBox::Cancel,
                 QMessageBox::Ok) == QMessageBox::Ok;
}

void PlainInfoBox(QWidget *AParent, const QString &ATitle, const QString &AText) {
  ShowBox(AParent, QMessageBox::Information, ATitle, AText, QMessageBox::Ok, QMessageBox::Ok);
}
