/*
 * Carries calls to the application object's thread through Qt's event queue. The waiting path
 * hands exceptions back to its caller. The queued path logs standard ones instead.
 */
#include "Lib/platform/ySync.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <exception>

bool IsMainThread() {
  QCoreApplication *app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void RunInMainThread(const std::function<void()> &ACall) {
  // A blocking queued call to the current thread would deadlock, so there the call runs inline.
  if (IsMainThread() || !QCoreApplication::instance()) {
    ACall();
    return;
  }
  std::exception_ptr failure;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&]() {
        try {
          ACall();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure)
    std::rethrow_exception(failure);
}

void PostToMainThread(std::function<void()> ACall, const QObject *AGuard) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app)
    return;
  // A QPointer is null both without a guard and after the guard's destruction; this flag tells
  // them apart.
  const bool guarded = AGuard != nullptr;
  QPointer<const QObject> guard(AGuard);
  QMetaObject::invokeMethod(
      app,
      [call = std::move(ACall), guard, guarded]() {
        if (guarded && !guard)
          return;
        try {
          call();
        } catch (const std::exception &e) {
          qWarning("Unhandled error in a queued call: %s", e.what());
        }
      },
      Qt::QueuedConnection);
}
