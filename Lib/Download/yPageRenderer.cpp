#include "Lib/Download/yPageRenderer.h"

#include "Lib/platform/yChildProcess.h"
#include "Lib/platform/yDevToolsPipe.h"
#include "Lib/platform/yLangStr.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <thread>
#include <unistd.h>

namespace {

// The network counts as quiet after this long without a request starting or ending.
constexpr int cQuietMs = 500;
// Scrolls to the end of a page that keeps growing, at most.
constexpr int cScrollRounds = 5;
// What is kept of a page's deadline for reading its DOM.
constexpr int cReadReserveMs = 2000;
// How long the processes of an ended browser may take to vanish.
constexpr int cGroupEndMs = 3000;
// A character of the DOM takes at most six bytes in a JSON message ("\u001f").
constexpr qint64 cJsonBytesPerChar = 6;
constexpr qint64 cMessageOverhead = 1024 * 1024;

QString Text(const char *AKey, const char *ADefault) {
  return GetLangStr(QLatin1String(AKey), QLatin1String(ADefault));
}

QString FailedText(const QString &AReason) {
  return Text("rsRenderFailed", "Rendering failed (%s); the page was read as sent")
      .replace(QLatin1String("%s"), AReason);
}

bool IsWebUrl(const QString &AUrl) {
  return AUrl.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         AUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Chromium's switches: headless, driven over the pipe, nothing fetched from outside hosts on its
// own (this machine may be offline, where such requests stall the start), no extensions, no
// keyring.
QStringList BrowserArguments(const QString &AProfile) {
  return {QStringLiteral("--headless"),
          QStringLiteral("--remote-debugging-pipe"),
          QStringLiteral("--user-data-dir=") + AProfile,
          QStringLiteral("--no-first-run"),
          QStringLiteral("--no-default-browser-check"),
          QStringLiteral("--disable-background-networking"),
          QStringLiteral("--disable-component-update"),
          QStringLiteral("--disable-sync"),
          QStringLiteral("--disable-quic"),
          QStringLiteral("--disable-extensions"),
          QStringLiteral("--disable-default-apps"),
          QStringLiteral("--password-store=basic"),
          QStringLiteral("--use-mock-keychain"),
          QStringLiteral("--mute-audio"),
          QStringLiteral("--hide-scrollbars"),
          QStringLiteral("--window-size=1280,1024"),
          QStringLiteral("about:blank")};
}

} // namespace

struct TyaPageRenderer::TPageState {
  QSet<QString> InFlight;
  // The request of the tab's current document (its id is the navigation's loader id).
  QString DocumentRequest;
  bool Loaded = false;
  // Restarted by every request that starts or ends.
  QElapsedTimer SinceActivity;
  // Set when the page's renderer crashed or the page was closed.
  QString Failure;
};

TyaPageRenderer::TyaPageRenderer() : FPage(std::make_unique<TPageState>()) {}

TyaPageRenderer::~TyaPageRenderer() { Close(); }

QString TyaPageRenderer::FindBrowser() { return QStandardPaths::findExecutable(QStringLiteral("chromium")); }

TyaRenderedPage TyaPageRenderer::Render(const QString &AUrl) {
  TyaRenderedPage page;
  const QDeadlineTimer deadline(FTimeOut);
  // Loading and scrolling stop here, so the DOM can still be read before the deadline.
  const QDeadlineTimer settle(FTimeOut - qMin(cReadReserveMs, FTimeOut / 4));
  try {
    if (FAborted)
      throw TyaDevToolsError(TyaDevToolsError::ydeAborted, QString());
    if (!FPipe) {
      page.Status = StartBrowser(deadline, page.Message);
      if (page.Status != yrsRendered) {
        Close();
        return page;
      }
    }
    if (FSessionId.isEmpty())
      OpenPage(deadline);
    *FPage = TPageState();
    FPage->SinceActivity.start();
    const QJsonObject navigation =
        FPipe->Call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), AUrl}}, FSessionId, settle);
    const QString error = navigation.value(QLatin1String("errorText")).toString();
    if (!error.isEmpty()) {
      page.Status = yrsFailed;
      page.Message = FailedText(error);
      return page;
    }
    page.StillLoading = !WaitForPage(settle, false) || !ScrollToEnd(settle);
    ReadPage(page, deadline);
    if (!IsWebUrl(page.Url)) {
      page.Status = yrsFailed;
      page.Message = FailedText(QStringLiteral("it ended at ") + page.Url);
      return page;
    }
    page.Status = yrsRendered;
  } catch (const TyaDevToolsError &AError) {
    page.Status = yrsFailed;
    switch (AError.Kind()) {
    case TyaDevToolsError::ydeTimeOut:
      page.Message = Text("rsRenderTimeOut", "Rendering did not finish within %d s; the page was read as sent")
                         .replace(QLatin1String("%d"), QString::number(FTimeOut / 1000.0));
      break;
    case TyaDevToolsError::ydeAborted:
      page.Message = Text("rsRenderStopped", "Rendering stopped");
      break;
    default:
      page.Message = FailedText(QString::fromUtf8(AError.what()));
    }
    // A browser in doubt is not used for another page.
    if (AError.Kind() != TyaDevToolsError::ydeReply)
      Close();
  }
  return page;
}

TyaRenderStatus TyaPageRenderer::StartBrowser(const QDeadlineTimer &ADeadline, QString &AMessage) {
  const QString program = FindBrowser();
  if (program.isEmpty()) {
    AMessage = Text("rsRenderNoChromium", "Rendering needs chromium; the page was read as sent");
    return yrsUnavailable;
  }
  FProfile = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kestrup-render-XXXXXX"));
  if (!FProfile->isValid()) {
    AMessage = FailedText(FProfile->errorString());
    return yrsUnavailable;
  }
  QStringList arguments = BrowserArguments(FProfile->path());
  // Chromium's sandbox does not work for root: rendering as root would run pages unconfined.
  if (::geteuid() == 0) {
    if (qgetenv("KESTRUP_RENDER_NO_SANDBOX") != "1") {
      AMessage = Text("rsRenderAsRoot", "Rendering is refused as root, where chromium would run without its "
                                        "sandbox (KESTRUP_RENDER_NO_SANDBOX=1 allows it); the page was read as sent");
      return yrsUnavailable;
    }
    arguments.insert(arguments.size() - 1, QStringLiteral("--no-sandbox"));
  }
  // Its own configuration and cache stay inside the profile, which is removed afterwards.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), FProfile->filePath(QStringLiteral("config")));
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), FProfile->filePath(QStringLiteral("cache")));
  // Its temporary files too: a killed browser leaves them behind.
  const QString temp = FProfile->filePath(QStringLiteral("tmp"));
  QDir().mkpath(temp);
  environment.insert(QStringLiteral("TMPDIR"), temp);

  auto child = std::make_unique<TyaChildProcess>();
  QString error;
  if (!child->Start(program, arguments, environment.toStringList(), FProfile->filePath(QStringLiteral("browser.log")),
                    error)) {
    AMessage = FailedText(error);
    return yrsUnavailable;
  }
  const qint64 maxMessage =
      FMaxPageSize > 0 ? FMaxPageSize * cJsonBytesPerChar + cMessageOverhead : std::numeric_limits<qint64>::max();
  {
    std::lock_guard<std::mutex> lock(FAbortLock);
    FChild = std::move(child);
    FPipe = std::make_unique<TyaDevToolsPipe>(FChild->WriteFd(), FChild->ReadFd(), maxMessage);
  }
  // An Abort that came while the browser started.
  if (FAborted)
    throw TyaDevToolsError(TyaDevToolsError::ydeAborted, QString());
  FPipe->SetOnEvent([this](const QString &AMethod, const QJsonObject &AParams, const QString &ASessionId) {
    HandleEvent(AMethod, AParams, ASessionId);
  });
  try {
    FUserAgent = FPipe->Call(QStringLiteral("Browser.getVersion"), {}, QString(), ADeadline)
                     .value(QLatin1String("userAgent"))
                     .toString();
  } catch (const TyaDevToolsError &AError) {
    if (AError.Kind() != TyaDevToolsError::ydeClosed)
      throw;
    AMessage = FailedText(QStringLiteral("chromium did not start: ") + BrowserOutputTail());
    return yrsUnavailable;
  }
  // Pages are read as a browser shows them; some refuse a browser that calls itself headless.
  FUserAgent.replace(QLatin1String("HeadlessChrome"), QLatin1String("Chrome"));
  FPipe->Call(QStringLiteral("Browser.setDownloadBehavior"), {{QStringLiteral("behavior"), QStringLiteral("deny")}},
              QString(), ADeadline);
  return yrsRendered;
}

void TyaPageRenderer::OpenPage(const QDeadlineTimer &ADeadline) {
  // The page the browser opened at its start is used for every page of the run.
  const QJsonArray targets = FPipe->Call(QStringLiteral("Target.getTargets"), {}, QString(), ADeadline)
                                 .value(QLatin1String("targetInfos"))
                                 .toArray();
  FTargetId.clear();
  for (const QJsonValue &target : targets)
    if (target.toObject().value(QLatin1String("type")).toString() == QLatin1String("page"))
      FTargetId = target.toObject().value(QLatin1String("targetId")).toString();
  if (FTargetId.isEmpty())
    FTargetId = FPipe
                    ->Call(QStringLiteral("Target.createTarget"),
                           {{QStringLiteral("url"), QStringLiteral("about:blank")}}, QString(), ADeadline)
                    .value(QLatin1String("targetId"))
                    .toString();
  const QString session =
      FPipe
          ->Call(QStringLiteral("Target.attachToTarget"),
                 {{QStringLiteral("targetId"), FTargetId}, {QStringLiteral("flatten"), true}}, QString(), ADeadline)
          .value(QLatin1String("sessionId"))
          .toString();
  FPipe->Call(QStringLiteral("Page.enable"), {}, session, ADeadline);
  FPipe->Call(QStringLiteral("Network.enable"), {}, session, ADeadline);
  FPipe->Call(QStringLiteral("Network.setUserAgentOverride"), {{QStringLiteral("userAgent"), FUserAgent}}, session,
              ADeadline);
  // Their addresses are in the DOM; their bytes would only cost time and bandwidth. The usual
  // extensions fail inside the browser; whatever else turns out to be one is failed on its way.
  QJsonArray blocked;
  for (const char *ext : {"jpg", "jpeg", "png", "gif", "webp", "avif", "svg", "bmp", "ico", "mp4", "webm", "mp3", "ogg",
                          "woff", "woff2", "ttf", "otf"})
    for (const char *form : {"*.%1", "*.%1?*"})
      blocked.append(QString::fromLatin1(form).arg(QLatin1String(ext)));
  FPipe->Call(QStringLiteral("Network.setBlockedURLs"), {{QStringLiteral("urls"), blocked}}, session, ADeadline);
  QJsonArray patterns;
  for (const char *type : {"Image", "Media", "Font"})
    patterns.append(QJsonObject{{QStringLiteral("resourceType"), QLatin1String(type)}});
  FPipe->Call(QStringLiteral("Fetch.enable"), {{QStringLiteral("patterns"), patterns}}, session, ADeadline);
  // Set last: a tab that is not fully set up is set up again for the next page.
  FSessionId = session;
}

void TyaPageRenderer::HandleEvent(const QString &AMethod, const QJsonObject &AParams, const QString &ASessionId) {
  if (AMethod == QLatin1String("Target.detachedFromTarget") &&
      AParams.value(QLatin1String("sessionId")).toString() == FSessionId) {
    FPage->Failure = QStringLiteral("the page was closed");
    return;
  }
  if (ASessionId != FSessionId || FSessionId.isEmpty())
    return;
  const QString requestId = AParams.value(QLatin1String("requestId")).toString();
  if (AMethod == QLatin1String("Fetch.requestPaused")) {
    FPipe->Send(
        QStringLiteral("Fetch.failRequest"),
        {{QStringLiteral("requestId"), requestId}, {QStringLiteral("errorReason"), QStringLiteral("BlockedByClient")}},
        FSessionId);
  } else if (AMethod == QLatin1String("Network.requestWillBeSent")) {
    // A stream of server events never ends: it does not keep the page busy.
    if (AParams.value(QLatin1String("type")).toString() != QLatin1String("EventSource"))
      FPage->InFlight.insert(requestId);
    FPage->SinceActivity.start();
  } else if (AMethod == QLatin1String("Network.loadingFinished") || AMethod == QLatin1String("Network.loadingFailed")) {
    FPage->InFlight.remove(requestId);
    FPage->SinceActivity.start();
  } else if (AMethod == QLatin1String("Page.frameStartedNavigating") &&
             AParams.value(QLatin1String("frameId")).toString() == FTargetId) {
    // A navigation that replaces a document still arriving (a script's location.replace) may end
    // that request without a word: it no longer keeps the page busy.
    const QString loader = AParams.value(QLatin1String("loaderId")).toString();
    if (loader != FPage->DocumentRequest)
      FPage->InFlight.remove(FPage->DocumentRequest);
    FPage->DocumentRequest = loader;
  } else if (AMethod == QLatin1String("Page.frameStartedLoading") &&
             AParams.value(QLatin1String("frameId")).toString() == FTargetId) {
    FPage->Loaded = false;
  } else if (AMethod == QLatin1String("Page.loadEventFired")) {
    FPage->Loaded = true;
    FPage->SinceActivity.start();
  } else if (AMethod == QLatin1String("Page.javascriptDialogOpening")) {
    // Leaving the page is allowed; anything else is answered Cancel.
    const bool leave = AParams.value(QLatin1String("type")).toString() == QLatin1String("beforeunload");
    FPipe->Send(QStringLiteral("Page.handleJavaScriptDialog"), {{QStringLiteral("accept"), leave}}, FSessionId);
  } else if (AMethod == QLatin1String("Inspector.targetCrashed")) {
    FPage->Failure = QStringLiteral("the page crashed");
  }
}

bool TyaPageRenderer::WaitForPage(const QDeadlineTimer &ADeadline, bool AQuiet) {
  for (;;) {
    if (!FPage->Failure.isEmpty())
      throw TyaDevToolsError(TyaDevToolsError::ydeClosed, FPage->Failure);
    const bool idle = FPage->Loaded && FPage->InFlight.isEmpty();
    const qint64 quietFor = FPage->SinceActivity.elapsed();
    if (FPage->Loaded && (!AQuiet || (idle && quietFor >= cQuietMs)))
      return true;
    if (ADeadline.hasExpired())
      return false;
    FPipe->Pump(qMin(ADeadline, QDeadlineTimer(idle ? cQuietMs - quietFor : cQuietMs)));
  }
}

bool TyaPageRenderer::ScrollToEnd(const QDeadlineTimer &ADeadline) {
  // The page's height and element count tell whether the last scroll brought more.
  const QString scroll =
      QStringLiteral("(() => { const e = document.scrollingElement || document.documentElement; if (!e) return '';"
                     " window.scrollTo(0, e.scrollHeight);"
                     " return e.scrollHeight + ' ' + document.getElementsByTagName('*').length; })()");
  QJsonValue before = Evaluate(scroll, ADeadline);
  FPage->SinceActivity.start();
  for (int round = 0; round < cScrollRounds; ++round) {
    if (!WaitForPage(ADeadline, true))
      return false;
    const QJsonValue after = Evaluate(scroll, ADeadline);
    if (after == before)
      return true;
    before = after;
    // What a scroll sets off starts a frame later: the network is given its quiet time anew.
    FPage->SinceActivity.start();
  }
  return WaitForPage(ADeadline, true);
}

QJsonValue TyaPageRenderer::Evaluate(const QString &AExpression, const QDeadlineTimer &ADeadline) {
  for (int attempt = 0;; ++attempt) {
    const QJsonObject reply = FPipe->Call(
        QStringLiteral("Runtime.evaluate"),
        {{QStringLiteral("expression"), AExpression}, {QStringLiteral("returnByValue"), true}}, FSessionId, ADeadline);
    if (!reply.contains(QLatin1String("exceptionDetails")))
      return reply.value(QLatin1String("result")).toObject().value(QLatin1String("value"));
    // A page that navigates away meanwhile has no document for a moment: once more after it settled.
    if (attempt > 0)
      throw TyaDevToolsError(TyaDevToolsError::ydeReply, QStringLiteral("the page's document could not be read"));
    WaitForPage(ADeadline, true);
  }
}

void TyaPageRenderer::ReadPage(TyaRenderedPage &APage, const QDeadlineTimer &ADeadline) {
  const QJsonObject value =
      Evaluate(QStringLiteral("(() => { const h = document.documentElement ? document.documentElement.outerHTML : '';"
                              " const cap = %1;"
                              " return {url: location.href, size: h.length,"
                              " html: cap > 0 && h.length > cap ? h.slice(0, cap) : h}; })()")
                   .arg(FMaxPageSize),
               ADeadline)
          .toObject();
  APage.Url = value.value(QLatin1String("url")).toString();
  APage.Html = value.value(QLatin1String("html")).toString();
  APage.Cut = value.value(QLatin1String("size")).toDouble() > APage.Html.size();
}

void TyaPageRenderer::Close() {
  std::unique_ptr<TyaDevToolsPipe> pipe;
  std::unique_ptr<TyaChildProcess> child;
  {
    std::lock_guard<std::mutex> lock(FAbortLock);
    pipe = std::move(FPipe);
    child = std::move(FChild);
  }
  pipe.reset();
  if (child)
    child->Finish(cGroupEndMs);
  if (FProfile) {
    // Chromium's crash handler leaves the group; its command line names the profile.
    const QDeadlineTimer end(cGroupEndMs);
    while (TyaChildProcess::KillProcessesNaming(QFile::encodeName(FProfile->path())) > 0 && !end.hasExpired())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FProfile.reset();
  FTargetId.clear();
  FSessionId.clear();
}

void TyaPageRenderer::Abort() {
  FAborted = true;
  std::lock_guard<std::mutex> lock(FAbortLock);
  if (FPipe)
    FPipe->Abort();
  if (FChild)
    FChild->KillGroup();
}

QString TyaPageRenderer::BrowserOutputTail() const {
  QFile log(FProfile->filePath(QStringLiteral("browser.log")));
  if (!log.open(QIODevice::ReadOnly))
    return QString();
  if (log.size() > 4096)
    log.seek(log.size() - 4096);
  const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
  return QString::fromLocal8Bit(lines.last().trimmed());
}
