#pragma once
// The one place where work crosses from a worker thread to the main thread.
// RunInMainThread hands a call to the main thread and waits until it has run (the worker's
// "synchronize"); on the main thread itself it runs inline. An exception thrown by the call is
// carried back and rethrown in the calling thread, never into the event loop.
// PostToMainThread queues a call to run later on the main thread's event loop (zero delay),
// without waiting; used to run scheduling passes outside the handler that asked for them.
// Both need a QCoreApplication (or QApplication) to exist.

#include <QObject>
#include <functional>

void RunInMainThread(const std::function<void()> &ACall);
bool IsMainThread();

// The call is dropped if AGuard has been destroyed before it runs (AGuard may be null).
void PostToMainThread(std::function<void()> ACall, const QObject *AGuard = nullptr);
