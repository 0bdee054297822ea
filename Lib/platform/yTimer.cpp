/*
 * Forwards Qt timer ticks to one replaceable handler, if set.
 */
#include "Lib/platform/yTimer.h"

TyaTimer::TyaTimer() {
  FTimer.setInterval(1000);
  QObject::connect(&FTimer, &QTimer::timeout, [this] {
    if (FOnTimer)
      FOnTimer();
  });
}

void TyaTimer::SetInterval(int AValue) {
  FTimer.setInterval(AValue);
  // A running timer begins a full new interval from now.
  if (FEnabled)
    FTimer.start();
}

void TyaTimer::SetEnabled(bool AValue) {
  FEnabled = AValue;
  if (AValue)
    FTimer.start();
  else
    FTimer.stop();
}
