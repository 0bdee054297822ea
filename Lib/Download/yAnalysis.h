#pragma once
// Site analysis: from a start URL, read pages down to a maximum depth and report every URL whose
// file type (by extension or by the reply's content type) is wanted.
//
// - The crawl tree (TyaNode, TyaNodeList, TyaUrlNode) holds the frontier of a run: a node lives
//   while work on it or below it is unfinished and frees itself, climbing the tree, once it has
//   ended, has no children and no thread refers to it.
// - The engine (TyaAnalysisInfo, TyaAnalysisController, TyaAnalysisHelper) decides what is
//   reported, read and queued, bounds the fetch threads, and notices the end of a run.
// - Each page read goes through a fetch thread (TyaUrlThread, HEAD then GET) and, when it is to
//   be parsed, a parse thread (TyaParseThread: link extractor or parse plug-in).
// - A parsed page may also be rendered (TyaRenderPass, RenderPages): its links are then those of
//   the page as sent and of the DOM its scripts made.
//
// Threads: everything here runs in the main thread except the two threads' Execute. They know
// their node only by its id and reach it only through calls handed to the main thread, which look
// the node up and do nothing once the thread was asked to end or the node was freed; their
// termination handlers also run in the main thread. Events are raised in the main thread.

#include "Lib/Download/yDownloadThreads.h"
#include "Lib/Download/yObject.h"
#include "Lib/Download/yRenderPass.h"
#include "Lib/platform/yRegistry.h"
#include "Lib/platform/yStringList.h"
#include "Lib/platform/yTextEncoding.h"
#include "Lib/platform/yThread.h"
#include "Lib/platform/yTimer.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TyaNode;
class TyaUrlNode;
class TyaUrlThread;
class TyaParseThread;
class TyaAnalysisController;
class TyaAnalysisHelper;
class TyaFileTypes;
class TyaHttpClient;
class TyaNetClient;
class TyaParsePlugInItem;
class TyaUrlParser;

// Children of one node, in order; owns them.
class TyaNodeList {
public:
  explicit TyaNodeList(TyaNode *AOwnerNode) : FOwnerNode(AOwnerNode) {}
  ~TyaNodeList() { Clear(); }
  TyaNodeList(const TyaNodeList &) = delete;
  TyaNodeList &operator=(const TyaNodeList &) = delete;

  int Add(TyaNode *ANode);
  // Removes the entry without freeing the node.
  void Delete(int AIndex);
  int IndexOf(const TyaNode *ANode) const { return FList.indexOf(ANode); }
  int Count() const { return FList.size(); }
  // Null when the index is out of range.
  TyaNode *Items(int AIndex) const;
  // Frees every child, the last first.
  void Clear();
  TyaNode *OwnerNode() const { return FOwnerNode; }

private:
  TyaNode *FOwnerNode;
  QList<TyaNode *> FList;
};

// A node of a tree; destroying it destroys its subtree.
class TyaNode {
public:
  TyaNode();
  virtual ~TyaNode();
  TyaNode(const TyaNode &) = delete;
  TyaNode &operator=(const TyaNode &) = delete;

  // Appends a node of this node's class (NewNode) and makes this node its parent; the caller
  // sets its level and value.
  TyaNode *AddChild();
  void Clear();
  // Null when out of range.
  TyaNode *GetChild(int AIndex) const { return FChildNodes->Items(AIndex); }

  int ChildCount() const { return FChildNodes->Count(); }
  TyaNode *ParentNode() const { return FParentNode; }
  const QString &NodeValue() const { return FNodeValue; }
  void SetNodeValue(const QString &AValue) { FNodeValue = AValue; }
  int Level() const { return FLevel; }
  void SetLevel(int AValue) { FLevel = AValue; }
  int NodeType() const { return FNodeType; }
  void SetNodeType(int AValue) { FNodeType = AValue; }

protected:
  // The class AddChild makes.
  virtual TyaNode *NewNode() const { return new TyaNode; }

  std::unique_ptr<TyaNodeList> FChildNodes;
  QString FNodeValue;
  int FLevel = -1;
  int FNodeType = -1;
  TyaNode *FParentNode = nullptr;
};

enum TyaUrlNodeState : std::uint8_t { unsNone, unsStart, unsEnd };

// One URL of a run (see the unit comment). Ended nodes free themselves through their parent
// (CheckFree); the root never does.
class TyaUrlNode : public TyaNode {
public:
  using TyaNodeEvent = std::function<void(TyaUrlNode *ANode)>;
  using TyaOnNodeReceiveUrlEvent = std::function<void(TyaUrlNode *ANode, const QString &AContentType, bool AEndNode)>;

  TyaUrlNode();
  // Forgets its threads without stopping them; they then leave this node alone.
  ~TyaUrlNode() override;

  // LastError := the node's URL with AMessage (and the HTTP status of the error reply that caused
  // it, 0 for none), then OnError.
  virtual void DoError(const QString &AMessage, int AHttpStatus = 0);
  // LastError := the node's URL with AMessage, then OnWarning; the node's work goes on.
  void DoWarning(const QString &AMessage);
  // Empties UrlList and starts a parse thread on ADocText, which it takes over (pages are large).
  virtual void StartParse(QString ADocText);
  // Stores the fetch's result and raises OnReceiveUrl.
  void ReceiveUrl(const QString &AContentType, bool AEndNode);
  // Copies the entries and the name/value separator of AList.
  void SetUrlList(const TyaStringList &AList);
  // Ends this node when every child has ended (also without children).
  void UpdateNodeState();
  // Frees this node through its parent when it has ended, has no children and nothing holds it.
  void CheckFree();
  // Frees ANode when it is a child, then checks this node.
  void FreeNode(TyaUrlNode *ANode);
  // Asks every parse thread of the subtree to stop and forgets it.
  void Terminate();

  TyaUrlNode *ParentUrlNode() const { return dynamic_cast<TyaUrlNode *>(FParentNode); }
  TyaUrlNode *GetChildUrlNode(int AIndex) const { return static_cast<TyaUrlNode *>(GetChild(AIndex)); }

  const QString &Url() const { return FNodeValue; }
  void SetUrl(const QString &AValue) { FNodeValue = AValue; }
  const QString &Title() const { return FTitle; }
  void SetTitle(const QString &AValue) { FTitle = AValue; }
  const TyaStringList &UrlList() const { return FUrlList; }
  TyaUrlNodeState NodeState() const { return FNodeState; }
  // A change notifies the parent, which may end in turn.
  void SetNodeState(TyaUrlNodeState AValue);
  // "URL#message" of the last error.
  QString LastError() const { return FLastError.Text(); }
  const TyaErrorRecord &LastErrorRecord() const { return FLastError; }
  // The id by which the node's threads reach it.
  TyaObjectId Id() const { return FRegistration.Id(); }
  const QString &ContentType() const { return FContentType; }
  bool EndNode() const { return FEndNode; }
  bool IsLast() const { return FIsLast; }
  void SetIsLast(bool AValue) { FIsLast = AValue; }
  TyaParsePlugInItem *ParseItem() const { return FParseItem; }
  void SetParseItem(TyaParsePlugInItem *AValue) { FParseItem = AValue; }
  const std::optional<TyaTextEncoding> &Encoding() const { return FEncoding; }
  void SetEncoding(const std::optional<TyaTextEncoding> &AValue) { FEncoding = AValue; }
  // The link extractor's extended search for this page (the run's setting).
  bool ExtendedLinks() const { return FExtendedLinks; }
  void SetExtendedLinks(bool AValue) { FExtendedLinks = AValue; }
  // The page's first <base href> as written, from the link extractor; empty when none.
  const QString &BaseHref() const { return FBaseHref; }
  void SetBaseHref(const QString &AValue) { FBaseHref = AValue; }
  // The page's images inside links, from the link extractor (see TyaUrlParser::EnclosingLinks);
  // kept until the children are made.
  const QHash<QString, QString> &EnclosingLinks() const { return FEnclosingLinks; }
  void SetEnclosingLinks(const QHash<QString, QString> &AValue) { FEnclosingLinks = AValue; }
  // The absolute URL that the link around this image leads to; empty when it is in none.
  const QString &LinkedPicture() const { return FLinkedPicture; }
  void SetLinkedPicture(const QString &AValue) { FLinkedPicture = AValue; }
  // The title attribute of the tag that links this URL, as the page wrote it.
  const QString &LinkTitle() const { return FLinkTitle; }
  void SetLinkTitle(const QString &AValue) { FLinkTitle = AValue; }
  // True while a fetch or parse thread works for this node.
  bool HasThread() const { return FUrlThread || FParseThread; }

  void SetOnError(TyaNodeEvent AValue) { FOnError = std::move(AValue); }
  void SetOnWarning(TyaNodeEvent AValue) { FOnWarning = std::move(AValue); }
  void SetOnGetChildUrls(TyaNodeEvent AValue) { FOnGetChildUrls = std::move(AValue); }
  void SetOnReceiveUrl(TyaOnNodeReceiveUrlEvent AValue) { FOnReceiveUrl = std::move(AValue); }

protected:
  TyaNode *NewNode() const override { return new TyaUrlNode; }
  void DoGetChildUrls();
  void NotifyParent();

private:
  friend class TyaAnalysisHelper; // writes the state without notification, holds nodes
  friend class TyaUrlThreadManager;
  friend class TyaUrlThread;
  friend class TyaParseThread;

  void ParseThreadTerminated();
  void ForgetParseThread();

  TyaUrlNodeState FNodeState = unsNone;
  TyaErrorRecord FLastError;
  TyaNodeEvent FOnError;
  TyaNodeEvent FOnWarning;
  TyaNodeEvent FOnGetChildUrls;
  TyaStringList FUrlList;
  QString FContentType;
  bool FDestroying = false;
  bool FEndNode = false;
  TyaParseThread *FParseThread = nullptr;
  TyaUrlThread *FUrlThread = nullptr;
  TyaOnNodeReceiveUrlEvent FOnReceiveUrl;
  QString FTitle;
  TyaParsePlugInItem *FParseItem = nullptr;
  std::optional<TyaTextEncoding> FEncoding;
  bool FExtendedLinks = true;
  QString FBaseHref;
  QHash<QString, QString> FEnclosingLinks;
  QString FLinkedPicture;
  QString FLinkTitle;
  bool FIsLast = false;
  // Handed to the rendering pass once; its links wait for the result.
  bool FRendered = false;
  // Held by an engine step that walks this node's children; no freeing meanwhile.
  int FHoldCount = 0;
  TyaRegistration<TyaUrlNode> FRegistration{this};
};

// The body of one page as the analysis reads it, bounded in size. At most Limit bytes are kept
// (ALimit <= 0: no limit), counted as the client delivers them, that is after decoding any
// transfer encoding. A byte beyond the limit makes it ask the client to end the transfer; what
// still arrives meanwhile is dropped. Used by one thread.
class TyaPageBuffer : public QIODevice {
public:
  TyaPageBuffer(TyaNetClient &AClient, qint64 ALimit);

  const QByteArray &Data() const { return FData; }
  // More than Limit bytes came; Data holds the first Limit.
  bool Full() const { return FFull; }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  qint64 writeData(const char *AData, qint64 ALength) override;

private:
  TyaNetClient &FClient;
  qint64 FLimit;
  QByteArray FData;
  bool FFull = false;
};

// Fetches one node's page: HEAD (404 ends it with an error), then GET of a page that may be
// text; hands the content type and the decoded text to the node. A page is read up to
// MaxPageSize bytes (the rest is ignored, with a warning) and must arrive within
// cPageTimeOutFactor read time-outs of the fetch's start. Frees itself when it ends.
class TyaUrlThread : public TyaThread {
public:
  explicit TyaUrlThread(TyaUrlNode *ANode);
  ~TyaUrlThread() override;

  // Bytes; 0 or less reads pages whole.
  qint64 MaxPageSize() const { return FMaxPageSize; }
  void SetMaxPageSize(qint64 AValue) { FMaxPageSize = AValue; }

protected:
  void Execute() override;
  TyaTCPClientClass GetTCPClientClass() const override;
  void CreateTCPClient() override;
  // Copies what the fetch needs from the node (main thread).
  virtual void GetNodeInfo(const TyaUrlNode &ANode);
  virtual void ReadUrl();
  virtual void SyncError();

private:
  friend class TyaUrlNode;
  friend class TyaUrlThreadManager;

  void Run();
  bool GetPage();
  void HTTPRedirect(const QString &ALocation, bool &AFollow);
  // Gives the next request what is left of the fetch's deadline as its time limit.
  void LimitRequestToDeadline();
  // Decodes the page body (see the decoding order in the .cpp). A body cut at MaxPageSize may
  // end inside a character: that partial character is dropped.
  QString DecodePage(const QByteArray &AData, const QString &AContentType, bool ACut) const;
  TyaHttpClient &Http() const;
  // Runs ACall with the node in the main thread, unless the thread was asked to end or the node
  // is gone.
  void SyncWithNode(const std::function<void(TyaUrlNode &ANode)> &ACall);

  const TyaObjectId FNodeId;
  QString FUrl;
  int FLevel;
  TyaErrorRecord FError;
  bool FGetData = true;
  bool FEndNode = false;
  QString FData;
  QString FContentType;
  std::optional<TyaTextEncoding> FEncoding;
  bool FIsLast = false;
  qint64 FMaxPageSize = 0;
  // The whole fetch (HEAD and GET) ends by then.
  QDeadlineTimer FDeadline;
  // The page was longer than MaxPageSize.
  bool FPageCut = false;
};

// The deadline of one page is this many read time-outs after the start of its fetch, so a page
// that trickles in without ever stalling ends too.
constexpr int cPageTimeOutFactor = 10;

// The fetch threads of a run, bounded by the run's thread count. Its lock is the engine's lock.
class TyaUrlThreadManager : public TyaObjectManager<TyaUrlThread, TyaUrlNode> {
public:
  TyaUrlThreadManager();
  ~TyaUrlThreadManager() override;

  // A started-to-be thread for ANode when fewer than AMaxCount live; null otherwise.
  TyaUrlThread *GetAvailableThread(int AMaxCount, TyaUrlNode *ANode) { return GetAvailable(AMaxCount, ANode); }
  int ReadTimeOut() const { return FReadTimeOut; }
  void SetReadTimeOut(int AValue) { FReadTimeOut = AValue; }
  qint64 MaxPageSize() const { return FMaxPageSize; }
  void SetMaxPageSize(qint64 AValue) { FMaxPageSize = AValue; }
  // Raised in the main thread after a pooled fetch thread has ended and its node was checked.
  void SetOnThreadEnded(std::function<void()> AValue) { FOnThreadEnded = std::move(AValue); }

protected:
  TyaUrlThread *CreateObject(TyaUrlNode *AOwner) override;
  void TerminateObjects() override;
  void ThreadTerminated(TyaBaseThread *AThread);

private:
  int FReadTimeOut = 60000;
  qint64 FMaxPageSize = 0;
  std::function<void()> FOnThreadEnded;
  // Handlers of threads that outlive the manager find it no more.
  TyaRegistration<TyaUrlThreadManager> FRegistration{this};
};

// Turns one page's text into its list of links, with the node's parse plug-in or the link
// extractor, and hands the list to the node. Frees itself when it ends.
class TyaParseThread : public TyaBaseThread {
public:
  TyaParseThread(TyaUrlNode *ANode, QString ADocText);
  ~TyaParseThread() override;

protected:
  void Execute() override;
  virtual void DoParse();
  virtual void SyncError();

private:
  friend class TyaUrlNode;

  const TyaObjectId FNodeId;
  std::unique_ptr<TyaUrlParser> FParser;
  QString FDocText;
  QString FErrMsg;
  QString FUrl;
  // Copied from the node at creation; items live as long as the plug-in manager.
  TyaParsePlugInItem *FParseItem;
  bool FExtendedLinks;
};

// One reported file with what the run knows of it: the page that links it (empty for the start
// URL), the tag text, the reply's content type when it was fetched, the URL that the link around
// it leads to when it is an image inside a link (a gallery thumbnail), and the title attribute of
// the tag that links it.
struct TyaFoundFile {
  QString Url;
  QString Referer;
  QString Title;
  QString ContentType;
  QString LinkedPicture;
  QString LinkTitle;
};

// Parameters of a run and the test of which URLs are reported.
class TyaAnalysisInfo {
public:
  TyaAnalysisInfo();
  virtual ~TyaAnalysisInfo();
  TyaAnalysisInfo(const TyaAnalysisInfo &) = delete;
  TyaAnalysisInfo &operator=(const TyaAnalysisInfo &) = delete;

  virtual bool GetIgnoreExistedUrl() const { return FIgnoreExistedUrl; }
  // True when the URL is to be reported: every URL with MaxDepth 0 or no file type; else a wanted
  // extension, a content type that belongs to a wanted extension, or (ReportImageReplies) any
  // image content type.
  bool CheckGetUrl(const QString &AUrl, const QString &AContentType) const;

  // The wanted extensions, ";"-separated.
  QString FileTypes() const;
  void SetFileTypes(const QString &AValue);
  quint32 MaxDepth() const { return FMaxDepth; }
  void SetMaxDepth(quint32 AValue) { FMaxDepth = AValue; }
  quint32 ThreadCount() const { return FThreadCount; }
  void SetThreadCount(quint32 AValue) { FThreadCount = AValue; }
  int ReadTimeOut() const { return FReadTimeOut; }
  void SetReadTimeOut(int AValue) { FReadTimeOut = AValue; }
  // Bytes of a page that are read (after decoding); the rest is ignored. 0 or less: no limit.
  qint64 MaxPageSize() const { return FMaxPageSize; }
  void SetMaxPageSize(qint64 AValue) { FMaxPageSize = AValue; }
  // 0 no restriction, 1 same host, 2 below the start URL (for intermediate levels).
  int Limits() const { return FLimits; }
  void SetLimits(int AValue) { FLimits = AValue; }
  int TagMode() const { return FTagMode; }
  void SetTagMode(int AValue) { FTagMode = AValue; }
  int TagLevel() const { return FTagLevel; }
  void SetTagLevel(int AValue) { FTagLevel = AValue; }
  bool IgnoreExistedUrl() const { return FIgnoreExistedUrl; }
  void SetIgnoreExistedUrl(bool AValue) { FIgnoreExistedUrl = AValue; }
  // The link extractor's extended search (srcset, lazy-loading attributes, CSS, page image).
  bool ExtendedLinks() const { return FExtendedLinks; }
  void SetExtendedLinks(bool AValue) { FExtendedLinks = AValue; }
  // Also reports every URL whose reply is an image ("image/..."), whatever its extension.
  bool ReportImageReplies() const { return FReportImageReplies; }
  void SetReportImageReplies(bool AValue) { FReportImageReplies = AValue; }
  // When a parsed page is rendered as well (TyaRenderPages). Never unless set: the setting of the
  // programs decides.
  int RenderPages() const { return FRenderPages; }
  void SetRenderPages(int AValue) { FRenderPages = AValue; }
  // Milliseconds the rendering of one page may take.
  int RenderTimeOut() const { return FRenderTimeOut; }
  void SetRenderTimeOut(int AValue) { FRenderTimeOut = AValue; }

protected:
  // Refills the MIME table's custom table with the rows of the wanted extensions.
  virtual void UpdateCustomFileTypes();

private:
  std::unique_ptr<TyaFileTypes> FFileTypes;
  quint32 FMaxDepth = 9;
  quint32 FThreadCount = 20;
  int FReadTimeOut = 60000;
  qint64 FMaxPageSize = qint64(32) * 1024 * 1024;
  int FLimits = 1;
  int FTagMode = 2;
  int FTagLevel = 1;
  bool FIgnoreExistedUrl = true;
  bool FExtendedLinks = true;
  bool FReportImageReplies = false;
  int FRenderPages = yrpNever;
  int FRenderTimeOut = 20000;
};

// The component a window holds to run analyses: owns the parameters and the engine, raises the
// run's events (main thread) and filters repeated reports.
class TyaAnalysisController : public TyaComponent {
public:
  using TyaNotifyEvent = std::function<void(TyaComponent *ASender)>;

  TyaAnalysisController();
  ~TyaAnalysisController() override;
  TyaAnalysisController(const TyaAnalysisController &) = delete;
  TyaAnalysisController &operator=(const TyaAnalysisController &) = delete;

  // Empties the reported URLs and resets the engine; before every run.
  void Prepare();
  // With AAutoMode the start URL is read; without, the URLs given to AddUrl are.
  void Start(const QString &AUrl, bool AAutoMode);
  void AddUrl(const QString &AUrl);
  // Ends the run without OnAllFinished; threads still running end on their own.
  void Stop();

  TyaAnalysisInfo &AnalysisInfo();
  TyaAnalysisHelper &Helper();
  // True once the start page of the current or last run was read and parsed without error.
  bool StartPageParsed() const;

  // Before a page below the start level is read; clearing AHandled refuses it.
  void SetOnBeforeAnalysis(TyaOnUrlNotifyEvent AValue) { FOnBeforeAnalysis = std::move(AValue); }
  // When a fetch thread starts for a page; the answer is ignored.
  void SetOnAnalysis(TyaOnUrlNotifyEvent AValue) { FOnAnalysis = std::move(AValue); }
  // For every reported URL, with the referer (empty for the start URL) and the tag text.
  void SetOnGetUrlNotify(TyaOnGetUrlNotifyEvent AValue) { FOnGetUrlNotify = std::move(AValue); }
  // For every reported URL too, right after OnGetUrlNotify, with all the run knows of the file.
  void SetOnFileFound(std::function<void(const TyaFoundFile &AFile)> AValue) { FOnFileFound = std::move(AValue); }
  // A page failed; LastErrorRecord tells which and why.
  void SetOnError(TyaNotifyEvent AValue) { FOnError = std::move(AValue); }
  // The run ended by itself (never after Stop).
  void SetOnAllFinished(TyaNotifyEvent AValue) { FOnAllFinished = std::move(AValue); }

  virtual void DoError(const TyaErrorRecord &AError);
  virtual void DoAllFinished();
  // AFile.Url, ContentType, Referer and Title as the Part's four arguments; the rest see TyaFoundFile.
  virtual void DoGetUrl(const TyaFoundFile &AFile);
  virtual void DoAnalysis(const QString &AUrl, bool &AHandled);
  virtual void DoBeforeAnalysis(const QString &AUrl, bool &AHandled);

protected:
  // The collaborator classes, made on first use.
  virtual std::unique_ptr<TyaAnalysisInfo> CreateAnalysisInfo();
  virtual std::unique_ptr<TyaAnalysisHelper> CreateHelper();

private:
  std::unique_ptr<TyaAnalysisInfo> FAnalysisInfo;
  std::unique_ptr<TyaAnalysisHelper> FHelper;
  TyaStringList FUrlList;
  TyaOnUrlNotifyEvent FOnBeforeAnalysis;
  TyaOnUrlNotifyEvent FOnAnalysis;
  TyaOnGetUrlNotifyEvent FOnGetUrlNotify;
  std::function<void(const TyaFoundFile &AFile)> FOnFileFound;
  TyaNotifyEvent FOnError;
  TyaNotifyEvent FOnAllFinished;
};

// The engine of one controller: the tree root, the read list, the queue of pages waiting for a
// fetch thread, the thread pool and the one-second timer. Main thread only.
class TyaAnalysisHelper {
public:
  explicit TyaAnalysisHelper(TyaAnalysisController *AController);
  // Stops a run first.
  virtual ~TyaAnalysisHelper();
  TyaAnalysisHelper(const TyaAnalysisHelper &) = delete;
  TyaAnalysisHelper &operator=(const TyaAnalysisHelper &) = delete;

  void Read(const QString &AUrl, bool AAutoMode);
  void AddUrl(const QString &AUrl);
  void Terminate();
  // Empties the read list, the queue and Host; the next run starts from a fresh root.
  void Reset();

  // Scheme + "://" + host (with its port) of the start URL.
  const QString &Host() const { return FHost; }
  int ReadedCount() const { return FReadedList.Count(); }
  int PendingCount() const { return FPendingList.size(); }
  bool Terminated() const { return FTerminated; }
  // True while a run is active.
  bool Running() const { return FTimer.Enabled(); }
  // True once the start page of the current or last run was read and parsed without error
  // (whatever links it held); false when it failed, redirected to a file or was no page.
  bool StartPageParsed() const { return FStartPageParsed; }
  TyaUrlNode *RootNode() const { return FRootNode.get(); }
  TyaUrlThreadManager &ThreadManager() { return FThreadManager; }

protected:
  virtual void FetchNode(TyaUrlNode *ANode);
  virtual void ProcessNode(TyaUrlNode *ANode);
  virtual bool CanReadNode(TyaUrlNode *ANode);
  virtual void SetHost(const QString &AUrl);
  virtual void DoNodeError(TyaUrlNode *ASender);
  // A page that was read with a warning: raised as the controller's OnError; the node goes on.
  void DoNodeWarning(TyaUrlNode *ASender);

  TyaAnalysisController *Controller() const { return FController; }
  TyaAnalysisInfo &Info() const;

private:
  void DoReceiveUrl(TyaUrlNode *ANode, const QString &AContentType, bool AEndNode);
  void HandleChildUrls(TyaUrlNode *ANode);
  // Processes the waiting children for a slice of time, then lets the event loop run (a page of
  // thousands of links would otherwise hold the window) and goes on when it is back.
  void ProcessWaitingChildren();
  // Hands a parsed page to the rendering pass when the run's RenderPages asks for it; its links
  // are then handled once the result is back. False when it is not rendered.
  bool RenderPage(TyaUrlNode *ANode);
  // The node's links as absolute URLs, together with those of its rendered DOM.
  void TakeRenderedLinks(TyaUrlNode *ANode, const TyaRenderResult &AResult);
  // True when a link of the node's parsed page is reported by its extension.
  bool HasWantedLink(const TyaUrlNode *ANode) const;
  void TimerTick();
  // Runs a tick's work as soon as the event loop is back, outside the handler that asks for it.
  void ScheduleTick();
  void DispatchPending();
  void FinishNode(TyaUrlNode *ANode);
  void MarkReaded(const QString &AUrl);
  void AddPending(TyaUrlNode *ANode);
  void RemovePending(TyaUrlNode *ANode);
  bool IsPendingDuplicate(TyaUrlNode *ANode) const;
  bool ShouldReadNode(TyaUrlNode *ANode) const;
  bool IsHomePage(TyaUrlNode *ANode) const;
  void NotifyAnalysis(const QString &AUrl);
  void ReportNode(TyaUrlNode *ANode, const QString &AContentType);
  void ReportUrl(const TyaFoundFile &AFile);
  QString GetNodeTagText(TyaUrlNode *ANode, int ATagMode, int ATagLevel) const;
  QString NormalizeUrl(const QString &AUrl, const QString &ABase) const;
  // What the links of a parsed page resolve against: its <base href> when that gives a web URL,
  // else the page's own URL.
  QString DocumentBase(const TyaUrlNode *ANode) const;
  QString DocumentBase(const QString &AUrl, const QString &ABaseHref) const;
  TyaUrlNode *AddUrlNode(TyaUrlNode *AParent, const QString &AUrl, int ALevel);
  void SetNodeEvents(TyaUrlNode *ANode);
  // Sets a fresh root; the previous tree is cut off from the engine and its threads.
  void NewRoot();

  TyaAnalysisController *FController;
  QString FHost;
  bool FTerminated = false;
  bool FStartPageParsed = false;
  std::unique_ptr<TyaUrlNode> FRootNode;
  // Trees of earlier runs, cut off and waiting to be freed.
  std::vector<std::unique_ptr<TyaUrlNode>> FRetiredRoots;
  TyaTimer FTimer;
  TyaStringList FReadedList;
  QList<TyaUrlNode *> FPendingList;
  TyaStringList FPendingUrls;
  TyaUrlThreadManager FThreadManager;
  TyaRenderPass FRenderPass;
  bool FTickPosted = false;
  // Parsed pages whose children wait to be processed (each list from its back), oldest first;
  // each page is held until its last child is processed.
  struct TyaWaitingChildren {
    TyaUrlNode *Parent;
    QList<TyaUrlNode *> Children;
  };
  QList<TyaWaitingChildren> FWaitingChildren;
  bool FWaitingPosted = false;
  // Lets posted ticks and tree deletions find the engine, or nothing once it is gone.
  TyaRegistration<TyaAnalysisHelper> FRegistration{this};
};
