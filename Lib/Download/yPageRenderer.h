#pragma once
// Renders web pages in the system's Chromium, headless, and gives back each page's DOM after its
// scripts ran, so that pages which build their pictures with scripts can be read like any other.
//
// One browser serves the pages of one analysis run: it starts at the first page with a fresh
// temporary profile and no extensions; Close ends its whole process tree and removes the
// profile. A page that overruns its deadline ends the browser too (the next page starts a new
// one). For every page: load, scroll to the end a few times so that lazy loaders fire, wait until
// the network is quiet, read the DOM and the final URL. Downloads are refused, dialogs dismissed,
// and pictures, media and fonts are not fetched: their addresses are all the analysis needs.
// Chromium's sandbox is used; as root Chromium runs only without it, which is refused unless
// KESTRUP_RENDER_NO_SANDBOX=1.
//
// One worker thread calls Render and Close; Abort may come from any thread and ends the browser
// at once.

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QTemporaryDir;
class TyaChildProcess;
class TyaDevToolsPipe;

enum TyaRenderStatus : std::uint8_t {
  yrsRendered,   // Url and Html hold the page
  yrsFailed,     // this page could not be rendered; Message says why
  yrsUnavailable // no page can be rendered here (no browser, refused, does not start); Message says why
};

struct TyaRenderedPage {
  TyaRenderStatus Status = yrsFailed;
  // The final URL, after redirects and navigation by scripts.
  QString Url;
  // The DOM as HTML text, at most MaxPageSize characters.
  QString Html;
  // The DOM was longer than MaxPageSize.
  bool Cut = false;
  // The network was still busy at the deadline; the DOM is taken as it stood.
  bool StillLoading = false;
  QString Message;
};

class TyaPageRenderer {
public:
  TyaPageRenderer();
  // Closes the browser.
  ~TyaPageRenderer();
  TyaPageRenderer(const TyaPageRenderer &) = delete;
  TyaPageRenderer &operator=(const TyaPageRenderer &) = delete;

  // Milliseconds a page may take, the browser's start included.
  int TimeOut() const { return FTimeOut; }
  void SetTimeOut(int AValue) { FTimeOut = AValue; }
  // Characters of a DOM that are read; 0 or less: no limit.
  qint64 MaxPageSize() const { return FMaxPageSize; }
  void SetMaxPageSize(qint64 AValue) { FMaxPageSize = AValue; }

  // Renders the http or https page AUrl, starting the browser when none runs.
  TyaRenderedPage Render(const QString &AUrl);
  // Ends the browser with its process tree and removes its profile.
  void Close();
  // Any thread: ends the browser at once; this and every later Render fails.
  void Abort();

  // The browser program: "chromium" on the PATH; empty when there is none.
  static QString FindBrowser();

private:
  struct TPageState;

  // Starts the browser; yrsRendered when it runs.
  TyaRenderStatus StartBrowser(const QDeadlineTimer &ADeadline, QString &AMessage);
  // Attaches to the browser's tab and sets it up for reading pages.
  void OpenPage(const QDeadlineTimer &ADeadline);
  void HandleEvent(const QString &AMethod, const QJsonObject &AParams, const QString &ASessionId);
  // Passes on events until the page has loaded and, with AQuiet, its network has been quiet for
  // a while, or until ADeadline (false).
  bool WaitForPage(const QDeadlineTimer &ADeadline, bool AQuiet);
  // Scrolls to the end, waits for the network to be quiet and again, until the page stops
  // growing, a few rounds at most; false when ADeadline came first.
  bool ScrollToEnd(const QDeadlineTimer &ADeadline);
  // Evaluates a script expression in the page; its value.
  QJsonValue Evaluate(const QString &AExpression, const QDeadlineTimer &ADeadline);
  void ReadPage(TyaRenderedPage &APage, const QDeadlineTimer &ADeadline);
  // The last lines the browser wrote, for a message when it does not start.
  QString BrowserOutputTail() const;

  int FTimeOut = 20000;
  qint64 FMaxPageSize = 0;
  std::atomic<bool> FAborted{false};
  // Guards FPipe and the child against Abort while they are made or freed.
  std::mutex FAbortLock;
  std::unique_ptr<QTemporaryDir> FProfile;
  std::unique_ptr<TyaChildProcess> FChild;
  std::unique_ptr<TyaDevToolsPipe> FPipe;
  QString FUserAgent;
  QString FTargetId;
  QString FSessionId;
  std::unique_ptr<TPageState> FPage;
};
