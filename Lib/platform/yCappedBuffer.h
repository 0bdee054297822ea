#pragma once
// An in-memory body for small replies (a banner page, the update list) that refuses to grow past
// a cap: a write beyond it fails, which ends the request that fills it, so an endless or huge
// reply costs at most the cap. Used by one thread at a time.
//
//   TyaCappedBuffer body(512 * 1024);
//   body.open(QIODevice::WriteOnly);
//   if (http.Get(url, &body)) ... body.data() ...

#include <QBuffer>

class TyaCappedBuffer : public QBuffer {
public:
  explicit TyaCappedBuffer(qint64 AMaxSize) : FMaxSize(AMaxSize) {}

protected:
  qint64 writeData(const char *AData, qint64 ALength) override;

private:
  qint64 FMaxSize;
};
