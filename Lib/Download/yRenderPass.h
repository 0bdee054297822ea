#pragma once
// The rendering pass of the analysis: a page that builds its pictures with scripts is rendered in
// the system's Chromium (TyaPageRenderer) and the DOM its scripts made is read by the link
// extractor like any page. The engine asks Wants for every page it parsed and hands the chosen
// ones to Render; one worker thread per run renders them one after another in one browser and
// hands each page's links back to the main thread. Stop (the run ended or was stopped) drops the
// pages still waiting, ends the browser at once and raises nothing more.
// Main thread; only the worker renders and parses.

#include "Lib/platform/yStringList.h"

#include <QString>

#include <functional>

class TyaRenderThread;

// RenderPages: when a parsed page is also rendered.
enum TyaRenderPages : int {
  yrpNever = 0,
  yrpAuto = 1, // when the plain read of the page found no wanted file
  yrpAlways = 2
};

struct TyaRenderResult {
  // The page was rendered; Links hold what its DOM links to.
  bool Rendered = false;
  // The final URL: the rendered links resolve against it, or against BaseHref when the DOM has one.
  QString Url;
  QString BaseHref;
  // The link extractor's result: link, the character 16, title.
  TyaStringList Links;
  // A failure or warning for the run's error event; empty when there is none.
  QString Message;
  // No page can be rendered in this run (no browser, or it is refused or does not start).
  bool Unavailable = false;
};

class TyaRenderPass {
public:
  using TyaRenderedEvent = std::function<void(const TyaRenderResult &AResult)>;

  TyaRenderPass() = default;
  // Stops.
  ~TyaRenderPass();
  TyaRenderPass(const TyaRenderPass &) = delete;
  TyaRenderPass &operator=(const TyaRenderPass &) = delete;

  // Milliseconds a page may take; its browser is ended after that.
  int TimeOut() const { return FTimeOut; }
  void SetTimeOut(int AValue) { FTimeOut = AValue; }
  // Characters of a rendered DOM that are read; 0 or less: no limit.
  qint64 MaxPageSize() const { return FMaxPageSize; }
  void SetMaxPageSize(qint64 AValue) { FMaxPageSize = AValue; }

  // True when the http or https page AUrl is to be rendered under ARenderPages, AFoundWanted
  // telling whether its plain read found a wanted file. False for the rest of a run once the
  // browser proved unavailable (that was said once).
  bool Wants(int ARenderPages, const QString &AUrl, bool AFoundWanted) const;
  // Queues AUrl; ADone is raised in the main thread with what came of it, unless Stop came first.
  void Render(const QString &AUrl, bool AExtendedLinks, TyaRenderedEvent ADone);
  // Drops the waiting pages and ends the browser at once; nothing is raised after it.
  void Stop();

private:
  int FTimeOut = 20000;
  qint64 FMaxPageSize = 0;
  // Renders this run's pages; frees itself after Stop.
  TyaRenderThread *FThread = nullptr;
  bool FUnavailable = false;
};
