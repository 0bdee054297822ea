#pragma once
// Base of the program's secondary forms (the download list, the options dialog): takes the
// common font when shown and re-translates its texts when the language changes. Descendants put
// every translated text in RetranslateUi and, when they override FormShow, call the base first.
// Main thread only.

#include <QWidget>

class TfrmBase : public QWidget {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmBase(QWidget *AParent = nullptr);

  virtual bool UseCommonFont() const { return true; }

protected:
  // Runs before every show: the common font when UseCommonFont, then the texts.
  virtual void FormShow();
  // Sets every translated text of the form (GetLangStr).
  virtual void RetranslateUi() {}

  void showEvent(QShowEvent *AEvent) override;
  void changeEvent(QEvent *AEvent) override;
};
