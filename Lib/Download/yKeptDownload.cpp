#include "Lib/Download/yKeptDownload.h"

namespace {

constexpr qint64 SaveIntervalMs = 1000;

// Writes one map beside its part file (fdatasync of the data first, which may take a while on a
// slow disk, so never in the main thread). Frees itself.
class TyaMapWriteThread : public TyaBaseThread {
public:
  TyaMapWriteThread(std::shared_ptr<TyaPartFile> APart, QByteArray AText, quint64 AEpoch)
      : FPart(std::move(APart)), FText(std::move(AText)), FEpoch(AEpoch) {
    SetFreeOnTerminate(true);
  }
  bool Ok() const { return FOk; }

protected:
  // The part file (and its lock) is let go before the end is reported: the next attempt may open
  // it as soon as its owner hears of the end.
  void Execute() override {
    FOk = FPart->WriteMap(FText, FEpoch);
    FPart.reset();
  }

private:
  std::shared_ptr<TyaPartFile> FPart;
  QByteArray FText;
  quint64 FEpoch;
  bool FOk = false;
};

} // namespace

std::unique_ptr<TyaKeptDownload> TyaKeptDownload::Open(const QString &AFolder, const QString &AUrl,
                                                       const QString &ASaveName, bool AResume) {
  TyaSegmentMap wanted;
  wanted.Url = UrlWithoutPassword(AUrl);
  wanted.SaveName = ASaveName;
  std::shared_ptr<TyaPartFile> part = TyaPartFile::OpenKept(AFolder, wanted.Key());
  if (!part)
    return nullptr;
  std::unique_ptr<TyaKeptDownload> kept(new TyaKeptDownload);
  kept->FLink = std::make_shared<TyaKeptDownload *>(kept.get());
  kept->FPart = std::move(part);
  TyaSegmentMap previous;
  // Never a mixed file: bytes are reused only under a map of this very URL and name.
  if (AResume && TyaSegmentMap::Parse(kept->FPart->ReadMap(), previous) && previous.Url == wanted.Url &&
      previous.SaveName == wanted.SaveName) {
    kept->FMap = previous;
    kept->FSavedBytes = previous.DoneBytes();
  } else {
    kept->FPart->StartOver();
    kept->FMap = wanted;
  }
  kept->FKeptBytes = kept->FMap.DoneBytes();
  kept->FSinceSave.start();
  return kept;
}

void TyaKeptDownload::Discard(const QString &AFolder, const QString &AUrl, const QString &ASaveName) {
  // Opened without resuming, the file starts over; dropped unkept, it goes.
  Open(AFolder, AUrl, ASaveName, false);
}

TyaKeptDownload::~TyaKeptDownload() {
  // A write under way ends on its own; its end finds nobody.
  if (FLink)
    *FLink = nullptr;
}

void TyaKeptDownload::Begin(qint64 ASize, const QString &AETag, const QString &ALastModified) {
  TyaSegmentMap now;
  now.Url = FMap.Url;
  now.SaveName = FMap.SaveName;
  now.FileSize = qMax<qint64>(0, ASize);
  now.SetValidators(AETag, ALastModified);
  if (FMap.DoneBytes() > 0 && FMap.SameFile(now) && now.HasValidator()) {
    FKeptBytes = FMap.DoneBytes();
    return;
  }
  // The file changed (or was never fetched): nothing of the part file is worth keeping.
  if (FMap.DoneBytes() > 0 || FSavedBytes > 0)
    FPart->StartOver();
  FMap = now;
  FKeptBytes = 0;
  FSavedBytes = 0;
}

void TyaKeptDownload::StartOver() {
  FPart->StartOver();
  FMap.ClearRanges();
  FKeptBytes = 0;
  FSavedBytes = 0;
  FFinalPending = false;
}

void TyaKeptDownload::Note(qint64 AStart, qint64 ACount) {
  if (ACount > 0)
    FMap.AddRange(AStart, AStart + ACount - 1);
}

void TyaKeptDownload::Save(bool AFinal) {
  if (!Resumable() || FMap.DoneBytes() == FSavedBytes)
    return;
  if (FWriter) {
    FFinalPending = FFinalPending || AFinal;
    return;
  }
  if (!AFinal && FSinceSave.elapsed() < SaveIntervalMs)
    return;
  FFinalPending = false;
  FSinceSave.restart();
  const qint64 done = FMap.DoneBytes();
  const quint64 epoch = FPart->Epoch();
  auto *writer = new TyaMapWriteThread(FPart, FMap.ToText(), epoch);
  writer->SetOnTerminate([link = FLink, done, epoch](TyaBaseThread *AThread) {
    if (*link)
      (*link)->WriterEnded(static_cast<TyaMapWriteThread *>(AThread)->Ok(), done, epoch);
  });
  FWriter = writer;
  writer->Start();
}

void TyaKeptDownload::WriterEnded(bool AOk, qint64 ADoneBytes, quint64 AEpoch) {
  FWriter = nullptr;
  if (AOk && AEpoch == FPart->Epoch())
    FSavedBytes = ADoneBytes;
  if (FFinalPending)
    Save(true);
  if (FOnSaved)
    FOnSaved();
}

qint64 TyaKeptDownload::Keep() {
  FPart->SetKept(FSavedBytes > 0);
  return FSavedBytes;
}
