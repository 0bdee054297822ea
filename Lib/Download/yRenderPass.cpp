/*
 * Hands pages to a worker thread that renders and parses them, and brings each result back to the
 * main thread. The first Render of a run starts the thread, and later ones only add to its queue.
 * A result passes through a wrapper that notes an unavailable browser before the caller's callback
 * runs. Stop detaches the thread, which then ends and frees itself, and the next Render begins a
 * new run.
 */
#include "Lib/Download/yRenderPass.h"

#include "Lib/Download/yPageRenderer.h"
#include "Lib/Download/yUrl.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/yThread.h"

#include <QLocale>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

struct TRenderJob {
  QString Url;
  bool ExtendedLinks;
  TyaRenderPass::TyaRenderedEvent Done;
};

} // namespace

// Renders the pages of one run in order, in one browser, and parses their DOM. Frees itself
// when it ends, which it does after Stop.
class TyaRenderThread : public TyaBaseThread {
public:
  TyaRenderThread(int ATimeOut, qint64 AMaxPageSize) {
    SetFreeOnTerminate(true);
    FRenderer.SetTimeOut(ATimeOut);
    FRenderer.SetMaxPageSize(AMaxPageSize);
  }

  void Add(TRenderJob AJob) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FJobs.push_back(std::move(AJob));
    }
    FWake.notify_one();
  }

  // Main thread. No job's Done is raised after it.
  void Stop() {
    {
      // Terminate is set under the lock so that the worker cannot test its wait condition just
      // before and then sleep through the wake.
      std::lock_guard<std::mutex> lock(FLock);
      Terminate();
      FJobs.clear();
    }
    FRenderer.Abort();
    FWake.notify_one();
  }

protected:
  void Execute() override {
    for (;;) {
      TRenderJob job;
      {
        std::unique_lock<std::mutex> lock(FLock);
        FWake.wait(lock, [this] { return Terminated() || !FJobs.empty(); });
        if (Terminated())
          break;
        // The job is moved out under the lock and rendered without it, so Add need not wait for a
        // page.
        job = std::move(FJobs.front());
        FJobs.pop_front();
      }
      const TyaRenderResult result = RenderOne(job);
      // The lambda refers to the local job and result, so it must have run before this round ends.
      // It tests Terminated in the main thread, where Stop runs too, so no Stop can slip in
      // between the test and Done.
      Synchronize([&] {
        if (!Terminated())
          job.Done(result);
      });
    }
    FRenderer.Close();
  }

private:
  TyaRenderResult RenderOne(const TRenderJob &AJob) {
    TyaRenderResult result;
    // Once the browser proved unavailable, that was said with the first page.
    result.Unavailable = FUnavailable;
    // Pages still queued get a result with Unavailable set and no message.
    if (FUnavailable)
      return result;
    const TyaRenderedPage page = FRenderer.Render(AJob.Url);
    // Other failures leave this false, so the next page is still tried.
    FUnavailable = page.Status == yrsUnavailable;
    result.Unavailable = FUnavailable;
    if (page.Status != yrsRendered) {
      result.Message = page.Message;
      return result;
    }
    TyaUrlParser parser;
    parser.SetExtendedLinks(AJob.ExtendedLinks);
    parser.ParseString(page.Html);
    result.Rendered = true;
    result.Url = page.Url;
    result.BaseHref = parser.BaseHref();
    result.Links = parser.ResultList();
    // These notes are warnings: the links still count. A time-out of 1500 ms is shown as 1.5.
    QStringList notes;
    if (page.StillLoading)
      notes << GetLangStr(QStringLiteral("rsRenderStillLoading"),
                          QStringLiteral("Page still loading after %d s: its rendered links were read as they stood"))
                   .replace(QLatin1String("%d"), QString::number(FRenderer.TimeOut() / 1000.0));
    if (page.Cut)
      notes << GetLangStr(
                   QStringLiteral("rsRenderTooLarge"),
                   QStringLiteral("Rendered page larger than %s characters: read up to that size, the rest ignored"))
                   .replace(QLatin1String("%s"), QLocale::c().toString(FRenderer.MaxPageSize()));
    result.Message = notes.join(QStringLiteral("; "));
    return result;
  }

  TyaPageRenderer FRenderer;
  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<TRenderJob> FJobs;
  // Worker only.
  bool FUnavailable = false;
};

TyaRenderPass::~TyaRenderPass() { Stop(); }

bool TyaRenderPass::Wants(int ARenderPages, const QString &AUrl, bool AFoundWanted) const {
  const QString url = AUrl.trimmed();
  const bool web = url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                   url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
  if (!web || FUnavailable)
    return false;
  // With yrpAuto a page whose plain read found a wanted file is skipped; yrpNever matches neither
  // case.
  return ARenderPages == yrpAlways || (ARenderPages == yrpAuto && !AFoundWanted);
}

void TyaRenderPass::Render(const QString &AUrl, bool AExtendedLinks, TyaRenderedEvent ADone) {
  if (!FThread) {
    FThread = new TyaRenderThread(FTimeOut, FMaxPageSize);
    FThread->Start();
  }
  FThread->Add({AUrl, AExtendedLinks, [this, done = std::move(ADone)](const TyaRenderResult &AResult) {
                  // Set before done runs, so a Wants asked from inside it already answers false.
                  FUnavailable = FUnavailable || AResult.Unavailable;
                  done(AResult);
                }});
}

void TyaRenderPass::Stop() {
  if (FThread)
    FThread->Stop();
  FThread = nullptr;
  // A new run tries the browser again.
  FUnavailable = false;
}
