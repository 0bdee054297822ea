#pragma once
// Where the engines meet the windows. Each bridge registers its controller's callbacks once and
// re-emits them as Qt signals, so any number of windows, models and tray icons can follow one
// controller. One bridge per controller (a second one would take the callbacks over). The
// controller must outlive its bridge; the bridge unhooks itself when destroyed.
// Main thread only: the engines raise every event there, and the signals are emitted there.
//
// The download bridge follows the list by item identity (added, about to be removed, removed,
// reset, changed) and passes on the controller's progress batches: at most ten a second, one
// signal per sample for the running items whose counts moved.

#include "Lib/Download/yAnalysis.h"
#include "Lib/Download/yDownload.h"
#include "Lib/Download/yObject.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

class TyaAnalysisController;

// Error records cross as signal arguments.
Q_DECLARE_METATYPE(TyaErrorRecord)

// Signals of one download controller (see the unit comment).
class TyaDownloadBridge : public QObject {
  Q_OBJECT
public:
  // Decides whether an item is started; returning false skips it (counts as done).
  using TyaUrlFilter = std::function<bool(const QString &AUrl)>;

  explicit TyaDownloadBridge(TyaDownloadController &AController, QObject *AParent = nullptr);
  ~TyaDownloadBridge() override;

  TyaDownloadController &Controller() const { return FController; }
  void SetBeforeDownloadFilter(TyaUrlFilter AValue) { FBeforeDownload = std::move(AValue); }

signals:
  void itemAdded(TyaDownloadItem *AItem, int AIndex);
  void itemAboutToBeRemoved(TyaDownloadItem *AItem, int AIndex);
  // AItem is only an identity here: it may already be freed.
  void itemRemoved(TyaDownloadItem *AItem, int AIndex);
  void itemsAboutToBeReset();
  void itemsReset();
  // State, URL, size or error text of the item changed.
  void itemChanged(TyaDownloadItem *AItem);
  // The running items whose byte counts moved since the last sample.
  void progressChanged(const QList<TyaDownloadItem *> &AItems);
  // The controller's State changed (yosStart while a run is active).
  void stateChanged(TyaObjectState AState);
  void fileDownloaded(const QString &AUrl);
  void allFinished();
  // The last live download client is gone, and with it every thread of the downloads (after a
  // Stop: the controller may be started again or destroyed).
  void idle();
  // A download failed: its record as the engine made it where the failure was seen.
  void error(const TyaErrorRecord &AError);

private:
  TyaDownloadController &FController;
  TyaUrlFilter FBeforeDownload;
};

// Signals of one analysis controller.
class TyaAnalysisBridge : public QObject {
  Q_OBJECT
public:
  // Decides whether a page below the start level is read.
  using TyaUrlFilter = std::function<bool(const QString &AUrl)>;

  explicit TyaAnalysisBridge(TyaAnalysisController &AController, QObject *AParent = nullptr);
  ~TyaAnalysisBridge() override;

  TyaAnalysisController &Controller() const { return FController; }
  void SetBeforeAnalysisFilter(TyaUrlFilter AValue) { FBeforeAnalysis = std::move(AValue); }

signals:
  // A fetch thread starts reading this page.
  void pageReading(const QString &AUrl);
  // A wanted file was found, with its referer (empty for the start URL) and tag text.
  void fileFound(const QString &AUrl, const QString &AReferer, const QString &ATitle);
  // The same file, right after fileFound, with its content type and the picture its link leads to.
  void fileFoundRecord(const TyaFoundFile &AFile);
  // The run ended by itself (never after Stop).
  void finished();
  void error(const TyaErrorRecord &AError);

private:
  TyaAnalysisController &FController;
  TyaUrlFilter FBeforeAnalysis;
};
