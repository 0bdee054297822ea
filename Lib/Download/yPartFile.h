#pragma once
// Saving without replacing: the hidden part file a download is written into while it arrives,
// the move of a finished file to a free name (never over an existing file), and the device a
// segment thread writes its byte range through.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>

// The file of a download written while its segments arrive: a hidden temporary file in the
// output folder, written at file positions from any thread, that the save moves to its final
// name. Removed when the last holder drops it without having moved it.
class TyaPartFile {
public:
  // Null when the folder cannot take a new file.
  static std::shared_ptr<TyaPartFile> Create(const QString &AFolder);
  ~TyaPartFile();
  TyaPartFile(const TyaPartFile &) = delete;
  TyaPartFile &operator=(const TyaPartFile &) = delete;
  // False (errno set) when the data could not be written.
  bool Write(const char *AData, qint64 ACount, qint64 APosition);
  // Main thread, once every write is done: gives the file AFileName or the next free numbered
  // name, never replacing a file; returns the name used. Throws on failure (the file is gone).
  QString MoveTo(const QString &AFileName);

private:
  TyaPartFile() = default;
  int FFile = -1;
  QByteArray FName;
  bool FMoved = false;
};

// Writes AData to a new file named AFileName or the next free numbered name, never replacing a
// file; returns the name used. The data goes to a temporary file in the same folder first, so a
// failure leaves no partial file behind. Throws on failure.
QString WriteNewFile(const QString &AFileName, const QByteArray &AData);

// One segment's slice of the file image as a write-only device. Positions are file positions
// (it opens at the slice's start); a write past the slice's end is refused whole, so a body longer
// than asked never reaches a neighbour's bytes.
class TyaSliceDevice : public QIODevice {
public:
  // APart (may be null) gets every byte at the same position as well. AMayStart is asked before
  // the first byte is taken; false refuses the body.
  TyaSliceDevice(char *AImage, qint64 AStart, qint64 AEnd, TyaPartFile *APart, std::function<bool()> AMayStart);
  qint64 size() const override { return FEnd; }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  qint64 writeData(const char *AData, qint64 ACount) override;

private:
  char *FImage;
  qint64 FEnd;
  TyaPartFile *FPart;
  std::function<bool()> FMayStart;
  bool FStarted = false;
};
