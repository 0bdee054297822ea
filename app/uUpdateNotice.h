#pragma once
// The main program's side of the update check, free of widgets: at the main window's first show
// it opens the window's message endpoint, stores it in the shared block and starts the update
// checker from the program folder; when the checker's notice arrives it reads what the checker
// recorded, asks the user through the window's question box and opens the new version's page.
// Owned by the main window; main thread only. Destroying it closes the endpoint and removes
// the shared blocks' names.
//
//   FUpdateNotice.SetOnConfirm([](const QString &AText, const QString &ACaption) { return ConfirmBox(AText, ACaption);
//   }); FUpdateNotice.StartUpdater();   // once, at the first show

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class TyaMapperHandler;
class TyaMessageWindow;

class TyaUpdateNotice {
public:
  // Asks the user AText with OK and Cancel in a box titled ACaption; true on OK. Raised in the
  // main thread.
  using TyaConfirmEvent = std::function<bool(const QString &AText, const QString &ACaption)>;
  // Opens AUrl (an http or https address) in the browser. Raised in the main thread.
  using TyaOpenUrlEvent = std::function<void(const QString &AUrl)>;

  TyaUpdateNotice();
  ~TyaUpdateNotice();
  TyaUpdateNotice(const TyaUpdateNotice &) = delete;
  TyaUpdateNotice &operator=(const TyaUpdateNotice &) = delete;

  // Starts the update checker when it lies in the program folder, also when the window's
  // endpoint cannot be opened (the checker then records without a notice); every failure is
  // ignored, and without the program nothing happens. True when it was started.
  bool StartUpdater();
  // The notice: reads the checker's element of "App.xml" and, when it names an http or https
  // page, asks whether to open it and opens it on OK.
  void ShowUpdateNotice();

  // Without a question box the answer is Cancel.
  void SetOnConfirm(TyaConfirmEvent AValue) { FOnConfirm = std::move(AValue); }
  // Without a handler the desktop's URL opener ("xdg-open") is started.
  void SetOnOpenUrl(TyaOpenUrlEvent AValue) { FOnOpenUrl = std::move(AValue); }

  // The window's message endpoint given to the checker; 0 before StartUpdater.
  quint32 Handle() const;

  // The checker's program file in the program folder.
  static QString UpdaterFileName();
  // The question for ADisplayVer in the selected language.
  static QString NoticeText(const QString &ADisplayVer);
  // The title of the question's box: rsHint ("Hint") in the selected language.
  static QString NoticeCaption();
  // True for an absolute http or https address with a host.
  static bool IsBrowsableUrl(const QString &AUrl);

private:
  void OpenUrl(const QString &AUrl);

  std::unique_ptr<TyaMessageWindow> FWindow;
  // Declared after the window so that the blocks go first: a checker still running then finds
  // no endpoint that is about to close.
  std::unique_ptr<TyaMapperHandler> FMapper;
  TyaConfirmEvent FOnConfirm;
  TyaOpenUrlEvent FOnOpenUrl;
};
