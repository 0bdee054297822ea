#pragma once
// Keeps the event loop turning until ACondition holds or ATimeoutMs pass; true when it held.

#include <functional>

bool WaitUntil(const std::function<bool()> &ACondition, int ATimeoutMs = 10000);
// Turns the event loop for AMs milliseconds.
void PumpEvents(int AMs);
