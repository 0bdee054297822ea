#pragma once
// The start-up picture: a borderless window centred on the screen that the main window shows
// while it does its first-show work and frees afterwards. It can list messages in its corner.
// Main thread only.

#include <QWidget>

class QLabel;

class TfrmRun : public QWidget {
  Q_OBJECT
public:
  explicit TfrmRun(QWidget *AParent = nullptr);

  // Appends AMessage (one per line) to the text in the corner; an empty message is ignored.
  void DrawTextMessage(const QString &AMessage);
  const QString &Messages() const { return FMessages; }

private:
  QLabel *imgMain;
  QLabel *lblOutput;
  QString FMessages;
};
