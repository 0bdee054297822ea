#pragma once
// A repeating timer of the main thread, in the manner of the class library's timer component:
// an interval in milliseconds, Enabled to start and stop it, OnTimer raised on every tick.
// Created, started and stopped in the thread that owns it (the main thread in this program).

#include <QTimer>
#include <functional>

class TyaTimer {
public:
  TyaTimer();
  int Interval() const { return FTimer.interval(); }
  void SetInterval(int AValue);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue);
  // Raised in the owning thread on every tick while enabled.
  void SetOnTimer(std::function<void()> AValue) { FOnTimer = std::move(AValue); }

private:
  QTimer FTimer;
  bool FEnabled = false;
  std::function<void()> FOnTimer;
};
