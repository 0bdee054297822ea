// Text from outside (an update list's version, a server's error, a page title) is drawn as
// written: markup in it neither styles a question nor hides part of it.
#include <QApplication>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include "Lib/UI/yPlainText.h"

namespace {
const QString cHostile = QStringLiteral("A new version is available: [<b>9.9</b><img src=\"x\">]. Browse it?");
}

TEST(PlainText, MessageBoxesShowMarkupAsWritten) {
  for (const bool question : {true, false}) {
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shown = box->text();
      format = box->textFormat();
      box->reject();
    });
    if (question)
      EXPECT_FALSE(PlainQuestionBox(nullptr, QStringLiteral("Kestrup"), cHostile));
    else
      PlainInfoBox(nullptr, QStringLiteral("Kestrup"), cHostile);
    EXPECT_EQ(shown, cHostile);
    EXPECT_EQ(format, Qt::PlainText);
  }
}

TEST(PlainText, ToolTipsShowMarkupAsWrittenAndPlainTextUnchanged) {
  QTextDocument rendered;
  rendered.setHtml(PlainToolTip(cHostile));
  EXPECT_EQ(rendered.toPlainText(), cHostile);
  const QString url = QStringLiteral("http://127.0.0.1/a b.jpg");
  EXPECT_EQ(PlainToolTip(url), url);
}
