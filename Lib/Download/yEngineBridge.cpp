/*
 * Translates the callbacks of a download or analysis controller into Qt signals. The constructors
 * install lambdas that capture the bridge, and the destructors replace them with empty ones, so
 * the controller must still exist when its bridge is destroyed. Most callbacks are passed straight
 * on; the two "before" callbacks instead ask an optional filter and hand its answer back to the
 * controller.
 */
#include "Lib/Download/yEngineBridge.h"

#include "Lib/Download/yAnalysis.h"
#include "Lib/Download/yDownload.h"

TyaDownloadBridge::TyaDownloadBridge(TyaDownloadController &AController, QObject *AParent)
    : QObject(AParent), FController(AController) {
  // Qt needs the type registered at run time to carry it as an argument of a queued connection.
  qRegisterMetaType<TyaErrorRecord>();
  TyaDownloadItemsEvents events;
  events.Added = [this](TyaDownloadItem *AItem, int AIndex) { emit itemAdded(AItem, AIndex); };
  events.Removing = [this](TyaDownloadItem *AItem, int AIndex) { emit itemAboutToBeRemoved(AItem, AIndex); };
  events.Removed = [this](TyaDownloadItem *AItem, int AIndex) { emit itemRemoved(AItem, AIndex); };
  events.Clearing = [this] { emit itemsAboutToBeReset(); };
  events.Cleared = [this] { emit itemsReset(); };
  events.Changed = [this](TyaDownloadItem *AItem) { emit itemChanged(AItem); };
  // The list takes its callbacks as one set, so they are filled in first and handed over together.
  FController.Helper().Items().SetEvents(std::move(events));

  FController.SetOnProgress(
      [this](TyaDownloadController *, const QList<TyaDownloadItem *> &AItems) { emit progressChanged(AItems); });
  // The state is read from the sender when the callback runs, so the signal carries the value of
  // that moment.
  FController.SetOnStateChanged([this](TyaDownloadController *ASender) { emit stateChanged(ASender->State()); });
  FController.SetOnAllFinished([this](TyaDownloadController *) { emit allFinished(); });
  FController.SetOnIdle([this](TyaDownloadController *) { emit idle(); });
  FController.SetOnAfterDownload([this](TyaComponent *, const QString &AUrl, bool &) { emit fileDownloaded(AUrl); });
  // The filter is looked up at each call, so it may be set or replaced after construction. Without
  // one, AHandled keeps the value the controller passed in.
  FController.SetOnBeforeDownload([this](TyaComponent *, const QString &AUrl, bool &AHandled) {
    if (FBeforeDownload)
      AHandled = FBeforeDownload(AUrl);
  });
  FController.SetOnError([this](TyaDownloadController *ASender) { emit error(ASender->LastErrorRecord()); });
}

// The lambdas hold a raw pointer to this bridge; any left installed would emit through a destroyed
// object at the next event.
TyaDownloadBridge::~TyaDownloadBridge() {
  FController.Helper().Items().SetEvents({});
  FController.SetOnProgress(nullptr);
  FController.SetOnStateChanged(nullptr);
  FController.SetOnAllFinished(nullptr);
  FController.SetOnIdle(nullptr);
  FController.SetOnAfterDownload(nullptr);
  FController.SetOnBeforeDownload(nullptr);
  FController.SetOnError(nullptr);
}

// ---------------------------------------------------------------------------------------------

TyaAnalysisBridge::TyaAnalysisBridge(TyaAnalysisController &AController, QObject *AParent)
    : QObject(AParent), FController(AController) {
  // Registered here as well, so this bridge does not depend on a download bridge having been made;
  // registering a type twice is harmless.
  qRegisterMetaType<TyaErrorRecord>();
  FController.SetOnAnalysis([this](TyaComponent *, const QString &AUrl, bool &) { emit pageReading(AUrl); });
  // Works like the download filter: with none set, AHandled is left as it came.
  FController.SetOnBeforeAnalysis([this](TyaComponent *, const QString &AUrl, bool &AHandled) {
    if (FBeforeAnalysis)
      AHandled = FBeforeAnalysis(AUrl);
  });
  FController.SetOnGetUrlNotify([this](TyaComponent *, const QString &AUrl, const QString &AReferer,
                                       const QString &ATitle, bool &) { emit fileFound(AUrl, AReferer, ATitle); });
  FController.SetOnFileFound([this](const TyaFoundFile &AFile) { emit fileFoundRecord(AFile); });
  FController.SetOnAllFinished([this](TyaComponent *) { emit finished(); });
  FController.SetOnError([this](TyaComponent *ASender) { emit error(ASender->LastErrorRecord()); });
}

// Each callback set in the constructor is cleared here; one added there needs its counterpart
// here.
TyaAnalysisBridge::~TyaAnalysisBridge() {
  FController.SetOnAnalysis(nullptr);
  FController.SetOnBeforeAnalysis(nullptr);
  FController.SetOnGetUrlNotify(nullptr);
  FController.SetOnFileFound(nullptr);
  FController.SetOnAllFinished(nullptr);
  FController.SetOnError(nullptr);
}
