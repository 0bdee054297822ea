#pragma once
// The About box: the application's name, the maker, the version, the support address and the
// home page from App.xml. A click on the background closes it; the mail address starts a support
// mail, the maker's name and the home page open the home page. The common About command makes it
// through the class registered by RegisterAboutBox. Main thread.
//
// The support mail goes to the desktop's mail program: through "xdg-email" when it is installed,
// else as a "mailto:" address opened by the desktop (which cannot carry attachments).

#include <QDialog>
#include <QStringList>
#include <QUrl>

#include <functional>

class QGroupBox;
class QLabel;
class TyaStringList;

// Result codes of SendMail, those of the simple mail interface.
enum TyaMailResult { ymrSuccess = 0, ymrUserAbort = 1, ymrFailure = 2 };

// The desktop pieces the support mail uses; tests put their own in.
struct TyaMailServices {
  // The full path of an installed program, empty when there is none.
  std::function<QString(const QString &AProgram)> FindProgram;
  // Starts a program without waiting for it; false when it could not be started.
  std::function<bool(const QString &AProgram, const QStringList &AArguments)> StartProgram;
  // Hands an address to the desktop; false when nothing takes it.
  std::function<bool(const QUrl &AUrl)> OpenUrl;
};
TyaMailServices DesktopMailServices();

// The arguments of "xdg-email" for the fields "to", "subject", "body" and "attachment0",
// "attachment1", ... (counted up to the first missing one) of AFields ("name=value" entries).
QStringList MailCommandArguments(const TyaStringList &AFields);
// The "mailto:" address for "to", "subject" and "body"; it has no room for attachments.
QUrl MailUrl(const TyaStringList &AFields);
// Opens a new message in the user's mail program, for editing. ymrUserAbort when there is no
// mail program, ymrFailure when it could not be started.
int SendMail(const TyaStringList &AFields, const TyaMailServices &AServices = DesktopMailServices());

class TaxfrmAbout : public QDialog {
  Q_OBJECT

public:
  explicit TaxfrmAbout(QWidget *AParent = nullptr);

  void SetMailServices(const TyaMailServices &AValue) { FMailServices = AValue; }

protected:
  void changeEvent(QEvent *AEvent) override;
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
  void mousePressEvent(QMouseEvent *AEvent) override;
  void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
  void FormCreate();
  void lblHomeClick();
  void lblMailClick();

  TyaMailServices FMailServices = DesktopMailServices();
  QGroupBox *GBMain = nullptr;
  QLabel *lblAppName = nullptr;
  QLabel *lblMorvale = nullptr;
  QLabel *lblVersion = nullptr;
  QLabel *lblMail = nullptr;
  QLabel *lblHome = nullptr;
};

// Makes TaxfrmAbout the box of the common About command.
void RegisterAboutBox();
