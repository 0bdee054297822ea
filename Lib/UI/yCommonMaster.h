#pragma once
// The common master: the font every secondary form takes and the commands all windows share
// (Help, Home Page, About). Process-wide, made by CommonMaster() at its first call. The About
// box lives in the program, not here: the program registers how it is made. Main thread only.

#include <QString>

#include <functional>

class QWidget;

class TyaCommonMaster {
public:
  // Makes the About box (a top-level window, freed when closed), or returns null.
  using TyaAboutBoxClass = std::function<QWidget *(QWidget *AParent)>;
  // Opens an address with the desktop (the shell's "open").
  using TyaUrlOpener = std::function<bool(const QString &AUrl)>;

  TyaCommonMaster();
  virtual ~TyaCommonMaster() = default;

  // AvailableFontName of the stored name.
  QString FontName() const;
  void SetFontName(const QString &AValue) { FFontName = AValue; }
  // 9 when the stored size is 0 or less.
  int FontSize() const { return FFontSize > 0 ? FFontSize : 9; }
  void SetFontSize(int AValue) { FFontSize = AValue; }

  // Opens the online help address of the application information file, or, when it names none,
  // the user guide that ships with the program (DocumentationFile).
  virtual void DoHelp();
  // Shows the About box modally over AParent; nothing while no About box is registered.
  virtual QWidget *DoAbout(QWidget *AParent = nullptr);
  // Opens the home page address of the application information file.
  virtual void DoGotoHomePage();

  void SetAboutBoxClass(TyaAboutBoxClass AValue) { FAboutBoxClass = std::move(AValue); }
  bool HasAboutBox() const { return static_cast<bool>(FAboutBoxClass); }
  // Replaces the desktop's opener (tests).
  void SetUrlOpener(TyaUrlOpener AValue) { FUrlOpener = std::move(AValue); }

private:
  int FFontSize = 9;
  QString FFontName = QStringLiteral("Tahoma");
  TyaAboutBoxClass FAboutBoxClass;
  TyaUrlOpener FUrlOpener;
};

TyaCommonMaster &CommonMaster();

// AName as a font family the system has: "Tahoma" stands for a blank name; a family the system
// lacks (the default "Tahoma" on most desktops) gives the desktop's own font instead of whatever
// font happens to match first.
QString AvailableFontName(const QString &AName);

// Tells every open window that the translation table changed, at once: each widget receives
// QEvent::LanguageChange and takes its texts from GetLangStr again.
void BroadcastLanguageChange();
