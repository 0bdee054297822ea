#include "app/uUpdateNotice.h"

#include "Lib/core/yApp.h"
#include "Lib/core/yMapper.h"
#include "Lib/core/yMessageLink.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yProgramFolder.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

TyaUpdateNotice::TyaUpdateNotice() : FWindow(std::make_unique<TyaMessageWindow>()) {
  FWindow->SetOnMessage([this](TyaMessageWindow *, quint32 AMessage) {
    // "yMessageSign" and anything else reach the window without effect.
    if (AMessage == ywmUpdateNotice)
      ShowUpdateNotice();
  });
}

TyaUpdateNotice::~TyaUpdateNotice() = default;

quint32 TyaUpdateNotice::Handle() const { return FWindow->Handle(); }

QString TyaUpdateNotice::UpdaterFileName() { return ProgramFolder() + QStringLiteral("Updater"); }

bool TyaUpdateNotice::StartUpdater() {
  const QFileInfo program(UpdaterFileName());
  if (!program.isFile() || !program.isExecutable())
    return false;
  // Without an endpoint the checker still checks and records what it found; only its notice
  // has nowhere to go.
  if (FWindow->Listen()) {
    if (!FMapper)
      FMapper = std::make_unique<TyaMapperHandler>(true);
    FMapper->SetMainInstance(FWindow->Handle());
  }
  return QProcess::startDetached(program.absoluteFilePath(), {});
}

QString TyaUpdateNotice::NoticeText(const QString &ADisplayVer) {
  QString text = GetLangStr(QStringLiteral("rsNotifyUpdateMsg"),
                            QStringLiteral("A new version is available: [%s]. would you like to browse it?"));
  const int at = text.indexOf(QLatin1String("%s"), 0, Qt::CaseInsensitive);
  if (at >= 0)
    text.replace(at, 2, ADisplayVer);
  return text;
}

QString TyaUpdateNotice::NoticeCaption() { return GetLangStr(QStringLiteral("rsHint"), QStringLiteral("Hint")); }

bool TyaUpdateNotice::IsBrowsableUrl(const QString &AUrl) {
  const QUrl url(AUrl.trimmed(), QUrl::StrictMode);
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

void TyaUpdateNotice::ShowUpdateNotice() {
  TyaAppInfo &info = UpdaterAppInfo();
  try {
    info.Read();
  } catch (...) {
    return; // a damaged "App.xml" has no notice to show
  }
  // The address comes from the network: nothing but a web page is offered or opened.
  const QString url = info.UpdateUrl().trimmed();
  if (!IsBrowsableUrl(url))
    return;
  if (FOnConfirm && FOnConfirm(NoticeText(info.DisplayVer()), NoticeCaption()))
    OpenUrl(url);
}

void TyaUpdateNotice::OpenUrl(const QString &AUrl) {
  if (FOnOpenUrl)
    FOnOpenUrl(AUrl);
  else
    QProcess::startDetached(QStringLiteral("xdg-open"), {AUrl});
}
