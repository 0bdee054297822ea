/*
 * Hands out process-wide object ids, counting up atomically from 1.
 */
#include "Lib/platform/yRegistry.h"

#include <atomic>

TyaObjectId NewObjectId() {
  static std::atomic<TyaObjectId> last{0};
  return ++last;
}
