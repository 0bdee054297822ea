#include "Lib/Download/yAnalysis.h"

#include "Lib/Download/yHttpUtils.h"
#include "Lib/Download/yUrl.h"
#include "Lib/Download/yUrlHelper.h"
#include "Lib/Download/yUrlInfo.h"
#include "Lib/Download/yUrlPlugIns.h"
#include "Lib/Download/yUrlUtils.h"
#include "Lib/platform/yAssert.h"
#include "Lib/platform/yHttpClient.h"
#include "Lib/platform/yLangStr.h"
#include "Lib/platform/ySync.h"
#include "Lib/platform/yUri.h"

#include <QElapsedTimer>
#include <QLocale>
#include <climits>
#include <stdexcept>

namespace {

const char *const UnitName = "Lib/Download/yAnalysis";
const QChar TitleSeparator(16);
// How long the children of parsed pages are processed before the event loop gets its turn.
constexpr qint64 cChildSliceMs = 20;

[[noreturn]] void RaiseError(const QString &AMessage) { throw std::runtime_error(AMessage.toStdString()); }

// The error reply of AHttp fails the page with its status line.
[[noreturn]] void RaiseStatus(const TyaHttpClient &AHttp) {
  throw EHttpStatusError(AHttp.ResponseCode(), AHttp.ResponseText());
}

// "http://h:8080" -> "h:8080".
QString WithoutScheme(const QString &AHost) {
  const int at = AHost.indexOf(QLatin1String("://"));
  return at < 0 ? AHost : AHost.mid(at + 3);
}

QString ExceptionText(const std::exception &AError) { return QString::fromUtf8(AError.what()); }

// The link of entry AIndex of a page's link list, with or without titles.
QString LinkAt(const TyaStringList &AList, int AIndex) {
  return AList.NameValueSeparator() == TitleSeparator ? AList.Names(AIndex) : AList.Strings(AIndex);
}

// A page cut at its size limit may end in the first three bytes of a four-byte character.
constexpr int cMaxPartialCharBytes = 3;

} // namespace

// ---------------------------------------------------------------------------------------------
// Crawl tree

int TyaNodeList::Add(TyaNode *ANode) {
  FList.append(ANode);
  return FList.size() - 1;
}

void TyaNodeList::Delete(int AIndex) {
  if (AIndex >= 0 && AIndex < FList.size())
    FList.removeAt(AIndex);
}

TyaNode *TyaNodeList::Items(int AIndex) const {
  return AIndex >= 0 && AIndex < FList.size() ? FList.at(AIndex) : nullptr;
}

void TyaNodeList::Clear() {
  while (!FList.isEmpty())
    delete FList.takeLast();
}

TyaNode::TyaNode() : FChildNodes(std::make_unique<TyaNodeList>(this)) {}

TyaNode::~TyaNode() = default;

TyaNode *TyaNode::AddChild() {
  yaAssert(FChildNodes != nullptr, UnitName, "no child list");
  TyaNode *child = NewNode();
  child->FParentNode = this;
  FChildNodes->Add(child);
  return child;
}

void TyaNode::Clear() { FChildNodes->Clear(); }

TyaUrlNode::TyaUrlNode() = default;

// Its threads find the node no more once it is gone (they look it up by id).
TyaUrlNode::~TyaUrlNode() { FDestroying = true; }

void TyaUrlNode::DoError(const QString &AMessage, int AHttpStatus) {
  FLastError = TyaErrorRecord{yetNormal, AHttpStatus, Url(), AMessage};
  if (FOnError)
    FOnError(this);
}

void TyaUrlNode::DoWarning(const QString &AMessage) {
  FLastError = TyaErrorRecord{yetNormal, 0, Url(), AMessage};
  if (FOnWarning)
    FOnWarning(this);
}

void TyaUrlNode::StartParse(QString ADocText) {
  FUrlList.Clear();
  auto *thread = new TyaParseThread(this, std::move(ADocText));
  FParseThread = thread;
  thread->SetOnTerminate([](TyaBaseThread *AThread) {
    auto *parseThread = static_cast<TyaParseThread *>(AThread);
    TyaUrlNode *node = TyaRegistry<TyaUrlNode>::Find(parseThread->FNodeId);
    // A node that forgot the thread (stopped) hears nothing more of it.
    if (node && node->FParseThread == parseThread)
      node->ParseThreadTerminated();
  });
  thread->Start();
}

void TyaUrlNode::ParseThreadTerminated() {
  FParseThread = nullptr;
  // May free this node: nothing may follow.
  DoGetChildUrls();
}

void TyaUrlNode::ForgetParseThread() { FParseThread = nullptr; }

void TyaUrlNode::DoGetChildUrls() {
  if (FOnGetChildUrls)
    FOnGetChildUrls(this);
}

void TyaUrlNode::ReceiveUrl(const QString &AContentType, bool AEndNode) {
  FContentType = AContentType;
  FEndNode = AEndNode;
  if (FOnReceiveUrl)
    FOnReceiveUrl(this, AContentType, AEndNode);
}

void TyaUrlNode::SetUrlList(const TyaStringList &AList) {
  FUrlList.Clear();
  FUrlList.SetNameValueSeparator(AList.NameValueSeparator());
  for (int i = 0; i < AList.Count(); ++i)
    FUrlList.Add(AList.Strings(i));
}

void TyaUrlNode::SetNodeState(TyaUrlNodeState AValue) {
  if (AValue == FNodeState)
    return;
  FNodeState = AValue;
  NotifyParent();
}

void TyaUrlNode::NotifyParent() {
  if (TyaUrlNode *parent = ParentUrlNode())
    parent->UpdateNodeState();
}

void TyaUrlNode::UpdateNodeState() {
  for (int i = 0; i < ChildCount(); ++i)
    if (GetChildUrlNode(i)->NodeState() != unsEnd)
      return;
  SetNodeState(unsEnd);
}

void TyaUrlNode::CheckFree() {
  if (FDestroying || FNodeState != unsEnd || ChildCount() > 0 || HasThread() || FHoldCount > 0)
    return;
  if (TyaUrlNode *parent = ParentUrlNode()) {
    FDestroying = true;
    parent->FreeNode(this);
  }
}

void TyaUrlNode::FreeNode(TyaUrlNode *ANode) {
  const int index = FChildNodes->IndexOf(ANode);
  if (index >= 0) {
    FChildNodes->Delete(index);
    delete ANode;
  }
  CheckFree();
}

void TyaUrlNode::Terminate() {
  if (FParseThread) {
    FParseThread->Terminate();
    ForgetParseThread();
  }
  for (int i = 0; i < ChildCount(); ++i)
    GetChildUrlNode(i)->Terminate();
}

// ---------------------------------------------------------------------------------------------
// Page body

TyaPageBuffer::TyaPageBuffer(TyaNetClient &AClient, qint64 ALimit) : FClient(AClient), FLimit(ALimit) {
  open(QIODevice::WriteOnly);
}

qint64 TyaPageBuffer::writeData(const char *AData, qint64 ALength) {
  // Everything is taken, kept or not: a short write would fail the transfer as a write error.
  if (FFull)
    return ALength;
  const qint64 room = FLimit > 0 ? FLimit - FData.size() : ALength;
  FData.append(AData, qMin(room, ALength));
  if (ALength > room) {
    FFull = true;
    FClient.Abort();
  }
  return ALength;
}

// ---------------------------------------------------------------------------------------------
// Fetch thread

TyaUrlThread::TyaUrlThread(TyaUrlNode *ANode) : FNodeId(ANode->Id()), FUrl(ANode->Url()), FLevel(ANode->Level()) {
  SetFreeOnTerminate(true);
}

TyaUrlThread::~TyaUrlThread() = default;

TyaThread::TyaTCPClientClass TyaUrlThread::GetTCPClientClass() const { return &NewNetClient<TyaHttpClient>; }

TyaHttpClient &TyaUrlThread::Http() const { return *static_cast<TyaHttpClient *>(FTCPClient); }

void TyaUrlThread::CreateTCPClient() {
  TyaThread::CreateTCPClient();
  TyaHttpClient &http = Http();
  http.SetReadTimeOut(ReadTimeOut());
  http.SetHandleRedirects(true);
  http.SetOnRedirect(
      [this](TyaHttpClient *, const QString &ALocation, bool &AFollow) { HTTPRedirect(ALocation, AFollow); });
  http.SetUserAgent(QString::fromLatin1(cDefaultUserAgent));
  // A stopped run ends its transfers as data arrives instead of reading pages nobody wants.
  http.SetOnWork([this](TyaNetClient *AClient, qint64) {
    if (Terminated())
      AClient->Abort();
  });
}

void TyaUrlThread::SyncWithNode(const std::function<void(TyaUrlNode &ANode)> &ACall) {
  Synchronize([&] {
    if (Terminated())
      return;
    if (TyaUrlNode *node = TyaRegistry<TyaUrlNode>::Find(FNodeId))
      ACall(*node);
  });
}

void TyaUrlThread::Execute() {
  try {
    Run();
  } catch (const std::exception &e) {
    FError = ErrorRecordOf(e, FUrl, yetNormal);
    SyncError();
  }
}

void TyaUrlThread::Run() {
  CreateTCPClient();
  try {
    SyncWithNode([this](TyaUrlNode &ANode) { GetNodeInfo(ANode); });
    ReadUrl();
  } catch (...) {
    FreeTCPClient();
    throw;
  }
  FreeTCPClient();
}

void TyaUrlThread::GetNodeInfo(const TyaUrlNode &ANode) {
  FIsLast = ANode.IsLast();
  // Taken here rather than after a successful HEAD: a plug-in's encoding applies whether or not
  // the server answers HEAD.
  FEncoding = ANode.Encoding();
}

void TyaUrlThread::ReadUrl() {
  FGetData = true;
  if (Terminated())
    return;
  FDeadline = ReadTimeOut() > 0 ? QDeadlineTimer(qint64(ReadTimeOut()) * cPageTimeOutFactor)
                                : QDeadlineTimer(QDeadlineTimer::Forever);
  TyaHttpClient &http = Http();
  // HEAD first, so that a link redirecting to a file is known before a body is fetched. Only a
  // 404 ends the fetch; any other failure leaves it to the GET.
  LimitRequestToDeadline();
  if (http.Head(FUrl) && http.ResponseCode() == 404)
    RaiseStatus(http);
  FEndNode = !(FGetData && GetPage());
  // Only a page that is parsed loses links by being cut.
  if (FPageCut && !FIsLast && !FEndNode) {
    const QString limit = QLocale::c().formattedDataSize(FMaxPageSize, 0, QLocale::DataSizeIecFormat);
    SyncWithNode([&](TyaUrlNode &ANode) {
      ANode.DoWarning(GetLangStr(QStringLiteral("rsPageTooLarge"),
                                 QStringLiteral("Page larger than %s: read up to that size, the rest ignored"))
                          .replace(QLatin1String("%s"), limit));
    });
  }
  SyncWithNode([this](TyaUrlNode &ANode) { ANode.ReceiveUrl(FContentType, FIsLast || FEndNode); });
  if (!FIsLast && !FEndNode)
    SyncWithNode([this](TyaUrlNode &ANode) { ANode.StartParse(std::move(FData)); });
}

bool TyaUrlThread::GetPage() {
  if (Terminated())
    return false;
  TyaHttpClient &http = Http();
  TyaPageBuffer body(http, FMaxPageSize);
  // Only text is parsed or kept: the body of anything else is not fetched, its content type is
  // all the engine needs.
  bool bodySkipped = false;
  http.SetOnWorkBegin([&](TyaNetClient *, qint64) {
    if (!IsTextContentType(http.HeaderValue(QStringLiteral("Content-Type")))) {
      bodySkipped = true;
      http.Abort();
    }
  });
  LimitRequestToDeadline();
  const bool ok = http.Get(FUrl, &body);
  http.SetOnWorkBegin(nullptr);
  if (http.ErrorKind() == yneRequestTimeOut)
    RaiseError(GetLangStr(QStringLiteral("rsPageTimeOut"), QStringLiteral("Page not read completely within %d ms"))
                   .replace(QLatin1String("%d"), QString::number(qint64(ReadTimeOut()) * cPageTimeOutFactor)));
  // A page cut at its size limit is read as far as it came.
  FPageCut = body.Full();
  if (FPageCut)
    http.ClearAbort();
  if (bodySkipped) {
    http.ClearAbort();
    // An error status fails the node whatever the type of the error reply.
    if (http.ResponseCode() >= 400)
      RaiseStatus(http);
    FContentType = http.HeaderValue(QStringLiteral("Content-Type"));
    return false;
  }
  if (!ok && !FPageCut)
    RaiseError(http.ErrorMessage());
  if (http.ResponseCode() >= 400)
    RaiseStatus(http);
  // HTTP/2 status lines carry no reason phrase, so a 2xx code counts as OK as well.
  const bool success = http.ResponseCode() >= 200 && http.ResponseCode() < 300;
  if (!success && !IsResponseOK(http.ResponseText()))
    return false;
  // The reply's own field is filled only by a completed request.
  FContentType = FPageCut ? http.HeaderValue(QStringLiteral("Content-Type")) : http.ContentType();
  if (!IsTextContentType(FContentType))
    return false;
  FData = DecodePage(body.Data(), FContentType, FPageCut);
  return true;
}

// Decoding order: the plug-in's code page; else the charset the Content-Type names (when the
// system knows it); else UTF-8. Bytes not valid in that encoding are decoded again as
// Windows-1252, which takes every byte.
QString TyaUrlThread::DecodePage(const QByteArray &AData, const QString &AContentType, bool ACut) const {
  TyaTextEncoding encoding;
  if (FEncoding) {
    if (!FEncoding->IsKnown())
      RaiseError(GetLangStr(QStringLiteral("rsUnknownCodePage"), QStringLiteral("Unknown code page: %s"))
                     .replace(QLatin1String("%s"), QString::fromLatin1(FEncoding->Name())));
    encoding = *FEncoding;
  } else {
    const TyaTextEncoding named(TyaTextEncoding::CharsetOfContentType(AContentType));
    if (named.IsKnown())
      encoding = named;
  }
  QString text;
  const QByteArrayView data(AData);
  for (int partial = 0; partial <= (ACut ? cMaxPartialCharBytes : 0); ++partial)
    if (encoding.Decode(data.chopped(qMin<qsizetype>(partial, data.size())), text))
      return text;
  TyaTextEncoding(QByteArrayLiteral("WINDOWS-1252")).Decode(AData, text, true);
  return text;
}

void TyaUrlThread::LimitRequestToDeadline() {
  const qint64 left = FDeadline.remainingTime();
  // A deadline already passed still fails the request: 0 would mean no limit.
  Http().SetRequestTimeOut(left < 0 ? 0 : int(qMin<qint64>(qMax<qint64>(1, left), INT_MAX)));
}

void TyaUrlThread::HTTPRedirect(const QString &ALocation, bool &AFollow) {
  FUrl = ALocation;
  bool finalFile = false;
  SyncWithNode([&](TyaUrlNode &ANode) {
    ANode.SetUrl(FUrl);
    finalFile = GetUrlInfo()->IsFinalPage(FUrl);
  });
  // A link that leads to a file is reported by its new URL, never downloaded here.
  if (finalFile || Terminated()) {
    FGetData = false;
    AFollow = false;
  }
}

void TyaUrlThread::SyncError() {
  try {
    SyncWithNode([this](TyaUrlNode &ANode) { ANode.DoError(FError.Message, FError.HttpStatus); });
  } catch (...) {
    // The handler failed as well; the node has ended either way.
  }
}

// ---------------------------------------------------------------------------------------------
// Fetch-thread pool

TyaUrlThreadManager::TyaUrlThreadManager() = default;

TyaUrlThreadManager::~TyaUrlThreadManager() = default;

TyaUrlThread *TyaUrlThreadManager::CreateObject(TyaUrlNode *AOwner) {
  if (!AOwner)
    return nullptr;
  auto *thread = new TyaUrlThread(AOwner);
  thread->SetOnTerminate([id = FRegistration.Id()](TyaBaseThread *AThread) {
    if (TyaUrlThreadManager *manager = TyaRegistry<TyaUrlThreadManager>::Find(id))
      manager->ThreadTerminated(AThread);
  });
  thread->SetReadTimeOut(FReadTimeOut);
  thread->SetMaxPageSize(FMaxPageSize);
  AOwner->FUrlThread = thread;
  return thread;
}

void TyaUrlThreadManager::ThreadTerminated(TyaBaseThread *AThread) {
  auto *thread = static_cast<TyaUrlThread *>(AThread);
  if (!OnTerminate())
    Delete(thread);
  TyaUrlNode *node = TyaRegistry<TyaUrlNode>::Find(thread->FNodeId);
  if (node && node->FUrlThread == thread) {
    node->FUrlThread = nullptr;
    node->CheckFree();
  }
  if (FOnThreadEnded)
    FOnThreadEnded();
}

void TyaUrlThreadManager::TerminateObjects() {
  for (int i = FList.size() - 1; i >= 0; --i) {
    FList.at(i)->Terminate();
    FList.removeAt(i);
  }
}

// ---------------------------------------------------------------------------------------------
// Parse thread

TyaParseThread::TyaParseThread(TyaUrlNode *ANode, QString ADocText)
    : FNodeId(ANode->Id()), FParser(std::make_unique<TyaUrlParser>()), FDocText(std::move(ADocText)),
      FUrl(ANode->Url()), FParseItem(ANode->ParseItem()), FExtendedLinks(ANode->ExtendedLinks()) {
  SetFreeOnTerminate(true);
}

TyaParseThread::~TyaParseThread() = default;

void TyaParseThread::Execute() {
  try {
    DoParse();
    Synchronize([this] {
      TyaUrlNode *node = TyaRegistry<TyaUrlNode>::Find(FNodeId);
      if (!Terminated() && node) {
        node->SetUrlList(FParser->ResultList());
        node->SetBaseHref(FParser->BaseHref());
        node->SetEnclosingLinks(FParser->EnclosingLinks());
      }
    });
    FParser->ResultList().Clear();
  } catch (const std::exception &e) {
    FErrMsg = ExceptionText(e);
    SyncError();
  }
}

void TyaParseThread::DoParse() {
  if (!FParseItem) {
    FParser->SetExtendedLinks(FExtendedLinks);
    FParser->ParseString(FDocText);
    return;
  }
  TyaStringList &list = FParser->ResultList();
  list.Clear();
  if (FParseItem->UrlIncludeTitle())
    list.SetNameValueSeparator(TitleSeparator);
  list.SetText(QString::fromLocal8Bit(FParseItem->Parse(FUrl, FDocText)));
}

void TyaParseThread::SyncError() {
  try {
    Synchronize([this] {
      TyaUrlNode *node = TyaRegistry<TyaUrlNode>::Find(FNodeId);
      if (!Terminated() && node)
        node->DoError(FErrMsg);
    });
  } catch (...) {
    // The handler failed as well; the node ends when the thread's end is handled.
  }
}

// ---------------------------------------------------------------------------------------------
// Parameters

TyaAnalysisInfo::TyaAnalysisInfo() : FFileTypes(std::make_unique<TyaFileTypes>()) {}

TyaAnalysisInfo::~TyaAnalysisInfo() = default;

QString TyaAnalysisInfo::FileTypes() const { return FFileTypes->Text(); }

void TyaAnalysisInfo::SetFileTypes(const QString &AValue) {
  if (AValue == FFileTypes->Text())
    return;
  FFileTypes->SetText(AValue);
  UpdateCustomFileTypes();
}

void TyaAnalysisInfo::UpdateCustomFileTypes() {
  TyaHttpInfoController *mime = GetHttpInfoController();
  mime->CustomHttpFileInfo()->Clear();
  for (int i = 0; i < FFileTypes->Count(); ++i)
    mime->AddCustomFileExt(FFileTypes->GetFileType(i));
}

bool TyaAnalysisInfo::CheckGetUrl(const QString &AUrl, const QString &AContentType) const {
  if (FMaxDepth == 0 || FFileTypes->IsEmpty())
    return true;
  if (FFileTypes->CheckExistsByUrl(AUrl))
    return true;
  const QString contentType = AContentType.trimmed();
  if (contentType.isEmpty())
    return false;
  if (FReportImageReplies && contentType.startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
    return true;
  return !GetHttpInfoController()->CustomHttpFileInfo()->GetFileExtByContentType(contentType).isEmpty();
}

// ---------------------------------------------------------------------------------------------
// Controller

TyaAnalysisController::TyaAnalysisController() {
  FUrlList.SetOrdinal(true);
  FUrlList.SetSorted(true);
}

TyaAnalysisController::~TyaAnalysisController() {
  // The engine stops its run first; its threads must not find the parameters gone.
  FHelper.reset();
  FAnalysisInfo.reset();
}

std::unique_ptr<TyaAnalysisInfo> TyaAnalysisController::CreateAnalysisInfo() {
  return std::make_unique<TyaAnalysisInfo>();
}

std::unique_ptr<TyaAnalysisHelper> TyaAnalysisController::CreateHelper() {
  return std::make_unique<TyaAnalysisHelper>(this);
}

TyaAnalysisInfo &TyaAnalysisController::AnalysisInfo() {
  if (!FAnalysisInfo)
    FAnalysisInfo = CreateAnalysisInfo();
  return *FAnalysisInfo;
}

TyaAnalysisHelper &TyaAnalysisController::Helper() {
  if (!FHelper)
    FHelper = CreateHelper();
  return *FHelper;
}

void TyaAnalysisController::Prepare() {
  FUrlList.Clear();
  Helper().Reset();
}

void TyaAnalysisController::Start(const QString &AUrl, bool AAutoMode) { Helper().Read(AUrl, AAutoMode); }

void TyaAnalysisController::AddUrl(const QString &AUrl) { Helper().AddUrl(AUrl); }

void TyaAnalysisController::Stop() { Helper().Terminate(); }

bool TyaAnalysisController::StartPageParsed() const { return FHelper && FHelper->StartPageParsed(); }

void TyaAnalysisController::DoError(const TyaErrorRecord &AError) {
  FLastError = AError;
  if (FOnError)
    FOnError(this);
}

void TyaAnalysisController::DoAllFinished() {
  if (FOnAllFinished)
    FOnAllFinished(this);
}

void TyaAnalysisController::DoGetUrl(const TyaFoundFile &AFile) {
  if (AnalysisInfo().GetIgnoreExistedUrl() && FUrlList.IndexOf(AFile.Url) >= 0)
    return;
  FUrlList.Add(AFile.Url);
  bool handled = false;
  if (FOnGetUrlNotify)
    FOnGetUrlNotify(this, AFile.Url, AFile.Referer, AFile.Title, handled);
  if (FOnFileFound)
    FOnFileFound(AFile);
}

void TyaAnalysisController::DoAnalysis(const QString &AUrl, bool &AHandled) {
  if (FOnAnalysis)
    FOnAnalysis(this, AUrl, AHandled);
}

void TyaAnalysisController::DoBeforeAnalysis(const QString &AUrl, bool &AHandled) {
  if (FOnBeforeAnalysis)
    FOnBeforeAnalysis(this, AUrl, AHandled);
}

// ---------------------------------------------------------------------------------------------
// Engine

TyaAnalysisHelper::TyaAnalysisHelper(TyaAnalysisController *AController) : FController(AController) {
  yaAssert(AController != nullptr, UnitName, "no controller");
  FReadedList.SetOrdinal(true);
  FReadedList.SetSorted(true);
  FPendingUrls.SetOrdinal(true);
  FPendingUrls.SetSorted(true);
  FTimer.SetInterval(1000);
  FTimer.SetOnTimer([this] { TimerTick(); });
  FThreadManager.SetOnThreadEnded([this] { ScheduleTick(); });
  NewRoot();
}

TyaAnalysisHelper::~TyaAnalysisHelper() {
  Terminate();
  // Freeing the trees cuts every thread still running off its node.
  FRetiredRoots.clear();
  FRootNode.reset();
}

TyaAnalysisInfo &TyaAnalysisHelper::Info() const { return FController->AnalysisInfo(); }

void TyaAnalysisHelper::NewRoot() {
  if (FRootNode) {
    // A stopped or ended run may leave nodes whose threads still run. The next run must not wait
    // for them nor hear from them: their tree is cut off from the engine and freed once the
    // handler that may be walking it has returned.
    std::function<void(TyaUrlNode *)> cutOff = [&cutOff](TyaUrlNode *ANode) {
      ANode->SetOnError(nullptr);
      ANode->SetOnReceiveUrl(nullptr);
      ANode->SetOnGetChildUrls(nullptr);
      for (int i = 0; i < ANode->ChildCount(); ++i)
        cutOff(ANode->GetChildUrlNode(i));
    };
    cutOff(FRootNode.get());
    FRetiredRoots.push_back(std::move(FRootNode));
    PostToMainThread([id = FRegistration.Id()] {
      if (TyaAnalysisHelper *helper = TyaRegistry<TyaAnalysisHelper>::Find(id))
        helper->FRetiredRoots.clear();
    });
  }
  FRootNode = std::make_unique<TyaUrlNode>();
}

void TyaAnalysisHelper::SetHost(const QString &AUrl) {
  const TyaUri uri(AUrl.trimmed());
  if (uri.Host().isEmpty())
    return;
  // The port stays: relative links of AddUrl and the index-page test need it.
  FHost = (uri.Protocol().isEmpty() ? QString() : uri.Protocol() + QStringLiteral("://")) + uri.Host() +
          (uri.Port().isEmpty() ? QString() : QLatin1Char(':') + uri.Port());
}

void TyaAnalysisHelper::Read(const QString &AUrl, bool AAutoMode) {
  SetHost(AUrl);
  FTerminated = false;
  FStartPageParsed = false;
  FThreadManager.SetReadTimeOut(Info().ReadTimeOut());
  FThreadManager.SetMaxPageSize(Info().MaxPageSize());
  FRenderPass.SetTimeOut(Info().RenderTimeOut());
  FRenderPass.SetMaxPageSize(Info().MaxPageSize());
  TyaUrlNode *root = FRootNode.get();
  root->SetUrl(AUrl);
  root->FNodeState = unsStart;
  root->SetLevel(0);
  SetNodeEvents(root);
  FTimer.SetEnabled(true);
  if (AAutoMode && !AUrl.trimmed().isEmpty()) {
    ProcessNode(root);
    return;
  }
  if (AAutoMode || FPendingList.isEmpty()) {
    root->SetNodeState(unsEnd);
    ScheduleTick();
  } else {
    DispatchPending();
  }
}

void TyaAnalysisHelper::AddUrl(const QString &AUrl) {
  if (FTerminated || AUrl.trimmed().isEmpty())
    return;
  AddPending(AddUrlNode(FRootNode.get(), NormalizeUrl(AUrl, FHost), 0));
}

TyaUrlNode *TyaAnalysisHelper::AddUrlNode(TyaUrlNode *AParent, const QString &AUrl, int ALevel) {
  auto *child = static_cast<TyaUrlNode *>(AParent->AddChild());
  child->SetUrl(AUrl);
  child->SetLevel(ALevel);
  SetNodeEvents(child);
  return child;
}

QString TyaAnalysisHelper::NormalizeUrl(const QString &AUrl, const QString &ABase) const {
  QString url = AUrl;
  GetUrlInfo()->CheckUrl(url, ABase);
  return url;
}

QString TyaAnalysisHelper::DocumentBase(const TyaUrlNode *ANode) const {
  return DocumentBase(ANode->Url(), ANode->BaseHref());
}

QString TyaAnalysisHelper::DocumentBase(const QString &AUrl, const QString &ABaseHref) const {
  if (ABaseHref.isEmpty() || !IsAbsoluteUrl(AUrl))
    return AUrl;
  const QString base = ResolveUrlReference(AUrl, ABaseHref);
  return IsAbsoluteUrl(base) && GetUrlInfo()->IsHttpUrl(base) ? base : AUrl;
}

void TyaAnalysisHelper::SetNodeEvents(TyaUrlNode *ANode) {
  ANode->SetOnError([this](TyaUrlNode *ASender) { DoNodeError(ASender); });
  ANode->SetOnWarning([this](TyaUrlNode *ASender) { DoNodeWarning(ASender); });
  ANode->SetOnReceiveUrl([this](TyaUrlNode *ANode, const QString &AContentType, bool AEndNode) {
    DoReceiveUrl(ANode, AContentType, AEndNode);
  });
  ANode->SetOnGetChildUrls([this](TyaUrlNode *ANode) { HandleChildUrls(ANode); });
}

void TyaAnalysisHelper::ProcessNode(TyaUrlNode *ANode) {
  if (FTerminated)
    return;
  ANode->FNodeState = unsStart;
  if (ANode != FRootNode.get() && ANode->Title().isEmpty())
    ANode->SetTitle(GetUrlHelper()->GetUrlTagText(ANode->Url(), QString()));
  // A wanted file is reported by its extension before anything is fetched.
  ReportNode(ANode, QString());
  if (FTerminated) // stopped by the report's handler
    return;
  if (IsPendingDuplicate(ANode)) {
    FinishNode(ANode);
  } else if (!ShouldReadNode(ANode)) {
    RemovePending(ANode);
    FinishNode(ANode);
  } else if (CanReadNode(ANode)) {
    FetchNode(ANode);
  } else {
    RemovePending(ANode);
    MarkReaded(ANode->Url());
    FinishNode(ANode);
  }
}

bool TyaAnalysisHelper::IsPendingDuplicate(TyaUrlNode *ANode) const {
  return !FPendingList.contains(ANode) && FPendingUrls.IndexOf(ANode->Url()) >= 0;
}

bool TyaAnalysisHelper::ShouldReadNode(TyaUrlNode *ANode) const {
  return !IsHomePage(ANode) && FReadedList.IndexOf(ANode->Url().trimmed()) < 0;
}

bool TyaAnalysisHelper::IsHomePage(TyaUrlNode *ANode) const {
  if (ANode->Level() == 0)
    return false;
  const QString url = ANode->Url().trimmed();
  if (ExcludeTrailingUrlDelimiter(url).compare(ExcludeTrailingUrlDelimiter(FRootNode->Url().trimmed()),
                                               Qt::CaseInsensitive) == 0)
    return true;
  return IsIndexPageUrl(url, FHost);
}

bool TyaAnalysisHelper::CanReadNode(TyaUrlNode *ANode) {
  const QString &url = ANode->Url();
  const qint64 level = ANode->Level();
  const qint64 maxDepth = Info().MaxDepth();
  if (level > maxDepth)
    return false;
  if (level == maxDepth) {
    // The last level: only extension-less URLs are fetched, for their content type.
    ANode->SetIsLast(true);
    if (url.endsWith(QLatin1Char('/')) || !GetUrlFileExt(url).isEmpty())
      return false;
  }
  TyaUrlInfo *urlInfo = GetUrlInfo();
  if (!urlInfo->IsHttpUrl(url) || urlInfo->IsFinalPage(url))
    return false;
  const bool intermediate = level > 0 && level < maxDepth;
  const int limits = Info().Limits();
  if (intermediate && limits != 0 && urlInfo->IsFirstPage(url))
    return false;
  if (intermediate && limits == 2) {
    const QString rootUrl = FRootNode->Url().trimmed();
    if (!rootUrl.isEmpty() && !url.trimmed().startsWith(rootUrl, Qt::CaseInsensitive))
      return false;
  }
  if (intermediate && limits == 1 && !FHost.isEmpty()) {
    // Hosts are compared with their ports and without the scheme, so https start URLs and
    // explicit ports read their own site.
    if (WithoutScheme(FHost).compare(ExtractUrlHost(url, false), Qt::CaseInsensitive) != 0)
      return false;
  }
  if (level == 0)
    return true;
  bool handled = true;
  FController->DoBeforeAnalysis(url, handled);
  return handled;
}

void TyaAnalysisHelper::FetchNode(TyaUrlNode *ANode) {
  if (FTerminated)
    return;
  const int maxCount = Info().ThreadCount() > quint32(INT_MAX) ? INT_MAX : int(Info().ThreadCount());
  TyaUrlThread *thread = FThreadManager.GetAvailableThread(maxCount, ANode);
  if (!thread) {
    AddPending(ANode);
    return;
  }
  RemovePending(ANode);
  MarkReaded(ANode->Url());
  NotifyAnalysis(ANode->Url());
  TyaParsePlugInItem *item = GetParsePlugInController()->GetParseItemByUrl(ANode->Url());
  ANode->SetParseItem(item);
  ANode->SetEncoding(item ? item->Encoding() : std::nullopt);
  ANode->SetExtendedLinks(Info().ExtendedLinks());
  // Started even when a handler stopped the run meanwhile: the thread then ends at once and
  // frees itself.
  thread->Start();
}

void TyaAnalysisHelper::NotifyAnalysis(const QString &AUrl) {
  if (FTerminated)
    return;
  bool handled = true;
  FController->DoAnalysis(AUrl, handled);
}

void TyaAnalysisHelper::AddPending(TyaUrlNode *ANode) {
  ANode->FNodeState = unsNone;
  if (!FPendingList.contains(ANode))
    FPendingList.prepend(ANode);
  FPendingUrls.Add(ANode->Url());
}

void TyaAnalysisHelper::RemovePending(TyaUrlNode *ANode) {
  const int index = FPendingList.indexOf(ANode);
  if (index < 0)
    return;
  FPendingList.removeAt(index);
  const int urlIndex = FPendingUrls.IndexOf(ANode->Url());
  if (urlIndex >= 0)
    FPendingUrls.Delete(urlIndex);
}

void TyaAnalysisHelper::MarkReaded(const QString &AUrl) { FReadedList.Add(AUrl.trimmed()); }

void TyaAnalysisHelper::FinishNode(TyaUrlNode *ANode) {
  ANode->SetNodeState(unsEnd);
  ANode->CheckFree();
  ScheduleTick();
}

void TyaAnalysisHelper::DoReceiveUrl(TyaUrlNode *ANode, const QString &AContentType, bool AEndNode) {
  if (FTerminated)
    return;
  // A URL whose extension did not qualify may qualify by its content type.
  ReportNode(ANode, AContentType);
  if (AEndNode)
    FinishNode(ANode);
}

void TyaAnalysisHelper::HandleChildUrls(TyaUrlNode *ANode) {
  if (FTerminated)
    return;
  if (ANode == FRootNode.get() && ANode->LastError().isEmpty())
    FStartPageParsed = true;
  if (RenderPage(ANode))
    return;
  const TyaStringList &list = ANode->UrlList();
  if (list.IsEmpty()) {
    FinishNode(ANode);
    return;
  }
  const bool withTitles = list.NameValueSeparator() == TitleSeparator;
  // Links resolve against the page that holds them, after its redirects, or its <base href>.
  const QString base = DocumentBase(ANode);
  const QHash<QString, QString> &enclosing = ANode->EnclosingLinks();
  QList<TyaUrlNode *> children;
  for (int i = 0; i < list.Count(); ++i) {
    const QString link = LinkAt(list, i);
    TyaUrlNode *child = AddUrlNode(ANode, NormalizeUrl(link, base), ANode->Level() + 1);
    if (withTitles) {
      child->SetLinkTitle(list.ValueFromIndex(i));
      child->SetTitle(GetUrlHelper()->GetUrlTagText(child->Url(), child->LinkTitle()));
    }
    if (!enclosing.isEmpty()) {
      const auto anchor = enclosing.constFind(link.toCaseFolded());
      if (anchor != enclosing.constEnd())
        child->SetLinkedPicture(NormalizeUrl(*anchor, base));
    }
    children.append(child);
  }
  ANode->FUrlList.Clear();
  ANode->FEnclosingLinks.clear();
  // Finishing the children may end this node; it stays until the walk is over.
  ++ANode->FHoldCount;
  FWaitingChildren.append({ANode, children});
  ProcessWaitingChildren();
}

void TyaAnalysisHelper::ProcessWaitingChildren() {
  QElapsedTimer slice;
  slice.start();
  while (!FWaitingChildren.isEmpty() && !FTerminated) {
    if (FWaitingChildren.first().Children.isEmpty()) {
      TyaUrlNode *parent = FWaitingChildren.takeFirst().Parent;
      --parent->FHoldCount;
      parent->CheckFree();
      continue;
    }
    if (slice.elapsed() >= cChildSliceMs) {
      if (!FWaitingPosted) {
        FWaitingPosted = true;
        PostToMainThread([id = FRegistration.Id()] {
          if (TyaAnalysisHelper *helper = TyaRegistry<TyaAnalysisHelper>::Find(id)) {
            helper->FWaitingPosted = false;
            helper->ProcessWaitingChildren();
          }
        });
      }
      return;
    }
    // A report's handler may stop the run, which drops the waiting lists: nothing is held here.
    ProcessNode(FWaitingChildren.first().Children.takeLast());
  }
}

bool TyaAnalysisHelper::RenderPage(TyaUrlNode *ANode) {
  const int mode = Info().RenderPages();
  // A page that failed is not rendered; one that was is not rendered again.
  if (mode == yrpNever || ANode->FRendered || ANode->NodeState() == unsEnd ||
      !FRenderPass.Wants(mode, ANode->Url(), mode == yrpAuto && HasWantedLink(ANode)))
    return false;
  ANode->FRendered = true;
  // The node waits unended, so neither it nor the run ends meanwhile; Stop and Reset stop the
  // pass before they free the tree, and a stopped pass raises nothing.
  FRenderPass.Render(ANode->Url(), Info().ExtendedLinks(), [this, ANode](const TyaRenderResult &AResult) {
    TakeRenderedLinks(ANode, AResult);
    if (!AResult.Message.isEmpty())
      ANode->DoWarning(AResult.Message);
    HandleChildUrls(ANode);
  });
  return true;
}

void TyaAnalysisHelper::TakeRenderedLinks(TyaUrlNode *ANode, const TyaRenderResult &AResult) {
  if (!AResult.Rendered)
    return;
  // Each read resolves against its own document, so the merged list holds absolute links.
  TyaStringList links;
  links.SetSorted(true);
  links.SetNameValueSeparator(TitleSeparator);
  const auto add = [&](const TyaStringList &AList, const QString &ABase) {
    const bool withTitles = AList.NameValueSeparator() == TitleSeparator;
    for (int i = 0; i < AList.Count(); ++i)
      links.Add(NormalizeUrl(LinkAt(AList, i), ABase) + TitleSeparator +
                (withTitles ? AList.ValueFromIndex(i) : QString()));
  };
  add(ANode->UrlList(), DocumentBase(ANode));
  add(AResult.Links, DocumentBase(AResult.Url, AResult.BaseHref));
  ANode->SetUrlList(links);
}

bool TyaAnalysisHelper::HasWantedLink(const TyaUrlNode *ANode) const {
  const TyaStringList &list = ANode->UrlList();
  const QString base = DocumentBase(ANode);
  for (int i = 0; i < list.Count(); ++i)
    if (Info().CheckGetUrl(NormalizeUrl(LinkAt(list, i), base), QString()))
      return true;
  return false;
}

void TyaAnalysisHelper::DoNodeError(TyaUrlNode *ASender) {
  if (FTerminated || !ASender)
    return;
  FController->DoError(ASender->LastErrorRecord());
  FinishNode(ASender);
}

void TyaAnalysisHelper::DoNodeWarning(TyaUrlNode *ASender) {
  if (FTerminated || !ASender)
    return;
  FController->DoError(ASender->LastErrorRecord());
}

void TyaAnalysisHelper::ScheduleTick() {
  if (FTickPosted || !FTimer.Enabled())
    return;
  FTickPosted = true;
  PostToMainThread([id = FRegistration.Id()] {
    TyaAnalysisHelper *helper = TyaRegistry<TyaAnalysisHelper>::Find(id);
    if (!helper)
      return;
    helper->FTickPosted = false;
    if (helper->FTimer.Enabled())
      helper->TimerTick();
  });
}

void TyaAnalysisHelper::TimerTick() {
  if (FTerminated)
    return;
  if (FRootNode->NodeState() != unsEnd) {
    DispatchPending();
    return;
  }
  FTimer.SetEnabled(false);
  Reset();
  FController->DoAllFinished();
}

void TyaAnalysisHelper::DispatchPending() {
  const int maxCount = Info().ThreadCount() > quint32(INT_MAX) ? INT_MAX : int(Info().ThreadCount());
  int free = maxCount - FThreadManager.Count();
  // Oldest first: new entries go to the front.
  for (int i = FPendingList.size() - 1; i >= 0 && i < FPendingList.size(); --i) {
    TyaUrlNode *node = FPendingList.at(i);
    if (node->FNodeState == unsNone) {
      ProcessNode(node);
      --free;
    }
    if (free <= 0)
      break;
  }
}

void TyaAnalysisHelper::ReportNode(TyaUrlNode *ANode, const QString &AContentType) {
  if (!Info().CheckGetUrl(ANode->Url(), AContentType))
    return;
  const TyaUrlNode *parent = ANode->ParentUrlNode();
  const QString referer = parent ? parent->Url() : QString();
  ReportUrl({ANode->Url(), referer, GetNodeTagText(ANode, Info().TagMode(), Info().TagLevel()), AContentType,
             ANode->LinkedPicture(), ANode->LinkTitle()});
}

void TyaAnalysisHelper::ReportUrl(const TyaFoundFile &AFile) {
  if (FTerminated || AFile.Url.trimmed().isEmpty())
    return;
  FController->DoGetUrl(AFile);
}

QString TyaAnalysisHelper::GetNodeTagText(TyaUrlNode *ANode, int ATagMode, int ATagLevel) const {
  switch (ATagMode) {
  case 0: {
    QString text = ANode->Title();
    for (TyaUrlNode *node = ANode->ParentUrlNode(); node; node = node->ParentUrlNode())
      text = GetUrlHelper()->GetTagText(text, node->Title());
    return text;
  }
  case 1: {
    if (ATagLevel < 1)
      return QString();
    TyaUrlNode *node = ANode;
    for (int i = 0; i < ATagLevel && node; ++i)
      node = node->ParentUrlNode();
    return node ? node->Title() : QString();
  }
  case 2:
    for (TyaUrlNode *node = ANode->ParentUrlNode(); node; node = node->ParentUrlNode())
      if (node->Level() == ATagLevel)
        return node->Title();
    return QString();
  default:
    return QString();
  }
}

void TyaAnalysisHelper::Terminate() {
  FTimer.SetEnabled(false);
  FTerminated = true;
  FThreadManager.Terminate();
  FRootNode->Terminate();
  Reset();
}

void TyaAnalysisHelper::Reset() {
  FWaitingChildren.clear();
  FRenderPass.Stop();
  FReadedList.Clear();
  FPendingList.clear();
  FPendingUrls.Clear();
  FHost.clear();
  NewRoot();
}
