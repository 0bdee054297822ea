/*
 * A write is turned down whole when the bytes held plus the new ones exceed the cap; reaching it
 * exactly still fits.
 */
#include "Lib/platform/yCappedBuffer.h"

qint64 TyaCappedBuffer::writeData(const char *AData, qint64 ALength) {
  if (size() + ALength > FMaxSize)
    return -1;
  return QBuffer::writeData(AData, ALength);
}
