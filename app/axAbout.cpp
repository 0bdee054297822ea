#include "app/axAbout.h"

#include "Lib/UI/yCommonMaster.h"
#include "Lib/core/yApp.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yStringList.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
const char cMailCommand[] = "xdg-email";

bool HasField(const TyaStringList &AFields, const QString &AName) { return AFields.IndexOfName(AName) >= 0; }

QStringList Attachments(const TyaStringList &AFields) {
  QStringList files;
  for (int i = 0; HasField(AFields, QStringLiteral("attachment%1").arg(i)); ++i)
    files << AFields.Values(QStringLiteral("attachment%1").arg(i));
  return files;
}

QFont LabelFont(const QString &AFamily, int APixelSize, bool AItalic) {
  QFont font(AFamily);
  font.setPixelSize(APixelSize);
  font.setBold(true);
  font.setItalic(AItalic);
  return font;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Support mail

TyaMailServices DesktopMailServices() {
  return {[](const QString &AProgram) { return QStandardPaths::findExecutable(AProgram); },
          [](const QString &AProgram, const QStringList &AArguments) {
            return QProcess::startDetached(AProgram, AArguments);
          },
          [](const QUrl &AUrl) { return QDesktopServices::openUrl(AUrl); }};
}

QStringList MailCommandArguments(const TyaStringList &AFields) {
  QStringList arguments{QStringLiteral("--utf8")};
  for (const char *field : {"subject", "body"})
    if (HasField(AFields, QLatin1String(field)))
      arguments << QStringLiteral("--") + QLatin1String(field) << AFields.Values(QLatin1String(field));
  for (const QString &file : Attachments(AFields))
    arguments << QStringLiteral("--attach") << file;
  const QString to = AFields.Values(QStringLiteral("to")).trimmed();
  // An address is never taken for an option of the command.
  if (!to.isEmpty())
    arguments << (to.startsWith(QLatin1Char('-')) ? QStringLiteral("mailto:") + to : to);
  return arguments;
}

QUrl MailUrl(const TyaStringList &AFields) {
  QByteArray url = "mailto:" + QUrl::toPercentEncoding(AFields.Values(QStringLiteral("to")).trimmed(), "@");
  QByteArray separator = "?";
  for (const char *field : {"subject", "body"})
    if (HasField(AFields, QLatin1String(field))) {
      url += separator + field + '=' + QUrl::toPercentEncoding(AFields.Values(QLatin1String(field)));
      separator = "&";
    }
  return QUrl::fromEncoded(url, QUrl::StrictMode);
}

int SendMail(const TyaStringList &AFields, const TyaMailServices &AServices) {
  const QString command = AServices.FindProgram(QLatin1String(cMailCommand));
  if (!command.isEmpty())
    return AServices.StartProgram(command, MailCommandArguments(AFields)) ? ymrSuccess : ymrFailure;
  return AServices.OpenUrl(MailUrl(AFields)) ? ymrSuccess : ymrUserAbort;
}

// ---------------------------------------------------------------------------------------------
// TaxfrmAbout

TaxfrmAbout::TaxfrmAbout(QWidget *AParent) : QDialog(AParent) {
  setObjectName(QStringLiteral("axfrmAbout"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(445, 288);
  // The box's own look: red and blue on black; a skin restyles it by the objects' names.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  palette.setColor(QPalette::WindowText, Qt::red);
  setPalette(palette);
  setAutoFillBackground(true);

  GBMain = new QGroupBox(this);
  GBMain->setObjectName(QStringLiteral("GBMain"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->addWidget(GBMain);
  auto *layout = new QVBoxLayout(GBMain);
  layout->setSpacing(6);
  const struct {
    QLabel *&Label;
    const char *Name;
    QFont Font;
    bool Link;
  } labels[] = {{lblAppName, "lblAppName", LabelFont(QStringLiteral("Courier New"), 32, false), false},
                {lblMorvale, "lblMorvale", LabelFont(QStringLiteral("Courier New"), 32, true), true},
                {lblVersion, "lblVersion", LabelFont(QStringLiteral("Verdana"), 15, false), false},
                {lblMail, "lblMail", LabelFont(QStringLiteral("Verdana"), 15, false), true},
                {lblHome, "lblHome", LabelFont(QStringLiteral("Verdana"), 15, false), true}};
  layout->addStretch(1);
  for (const auto &entry : labels) {
    entry.Label = new QLabel(GBMain);
    entry.Label->setObjectName(QLatin1String(entry.Name));
    entry.Label->setFont(entry.Font);
    // Names and addresses from App.xml are shown as written.
    entry.Label->setTextFormat(Qt::PlainText);
    entry.Label->setAlignment(Qt::AlignCenter);
    entry.Label->setProperty("link", entry.Link);
    entry.Label->installEventFilter(this);
    if (entry.Link) {
      entry.Label->setCursor(Qt::PointingHandCursor);
      QPalette link = entry.Label->palette();
      // A light blue: pure blue is hard to read on black.
      link.setColor(QPalette::WindowText, QColor(0x4d, 0x94, 0xff));
      entry.Label->setPalette(link);
    }
    layout->addWidget(entry.Label);
    if (entry.Label == lblMorvale)
      layout->addStretch(1);
  }
  layout->addStretch(1);
  GBMain->installEventFilter(this);
  FormCreate();
}

void TaxfrmAbout::FormCreate() {
  setWindowTitle(GetLangStr(QStringLiteral("rsAbout"), QStringLiteral("About")));
  const TyaAppInfo &info = AppInfo();
  lblAppName->setText(info.DisplayName());
  lblMorvale->setText(info.CompanyName());
  lblVersion->setText(GetLangStr(QStringLiteral("rsVersion"), QStringLiteral("Version: %s"))
                          .replace(QLatin1String("%s"), info.Version()));
  lblMail->setText(info.Mail());
  lblHome->setText(info.HomePage());
}

void TaxfrmAbout::changeEvent(QEvent *AEvent) {
  if (AEvent->type() == QEvent::LanguageChange)
    FormCreate();
  QDialog::changeEvent(AEvent);
}

bool TaxfrmAbout::eventFilter(QObject *AWatched, QEvent *AEvent) {
  const bool ours = AWatched == GBMain || (AWatched->parent() == GBMain && qobject_cast<QLabel *>(AWatched));
  if (!ours || (AEvent->type() != QEvent::MouseButtonPress && AEvent->type() != QEvent::MouseButtonRelease))
    return QDialog::eventFilter(AWatched, AEvent);
  // A click acts on release; labels without an action swallow it, the background closes the box.
  if (AEvent->type() == QEvent::MouseButtonRelease) {
    if (AWatched == lblMail)
      lblMailClick();
    else if (AWatched == lblHome || AWatched == lblMorvale)
      lblHomeClick();
    else if (AWatched == GBMain)
      close();
  }
  return true;
}

void TaxfrmAbout::mousePressEvent(QMouseEvent *AEvent) { AEvent->accept(); }

void TaxfrmAbout::mouseReleaseEvent(QMouseEvent *AEvent) {
  AEvent->accept();
  close();
}

void TaxfrmAbout::lblHomeClick() { CommonMaster().DoGotoHomePage(); }

void TaxfrmAbout::lblMailClick() {
  TyaStringList fields;
  fields.SetValues(QStringLiteral("to"), AppInfo().Mail());
  fields.SetValues(QStringLiteral("subject"), QStringLiteral("For Tech Support"));
  SendMail(fields, FMailServices);
}

void RegisterAboutBox() {
  CommonMaster().SetAboutBoxClass([](QWidget *AParent) { return new TaxfrmAbout(AParent); });
}
