#pragma once
// Base layer of both worker engines (downloading and site analysis): the shared state
// enumerations, the component base with its last-error text, and the lock-protected list of
// live workers. All engine calls come from the main thread; the lock still guards every change
// of the list so a worker thread may call it directly.

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>

enum TyaObjectState : std::uint8_t { yosNone, yosStart, yosSuccess, yosEnd };
enum TyaObjectErrorType : std::uint8_t { yetNone, yetNormal, yetFinal };
enum TyaPersistentState : std::uint8_t { ypsNone, ypsPending, ypsStarting, ypsFinished, ypsFailed, ypsPaused };

// True for the states in which a unit of work has ended: finished or failed.
bool IsEndState(TyaPersistentState AState);

// URL notification events of the analysis and download controllers.
class TyaComponent;
using TyaOnUrlNotifyEvent = std::function<void(TyaComponent *ASender, const QString &AUrl, bool &AHandled)>;
using TyaOnGetUrlNotifyEvent = std::function<void(TyaComponent *ASender, const QString &AUrl,
                                                  const QString &AReferer, const QString &ATitle, bool &AHandled)>;

// Base of the engine components. Subclasses write FLastError just before raising OnError; the
// handler reads LastError from the sender.
class TyaComponent {
public:
  virtual ~TyaComponent() = default;
  const QString &LastError() const { return FLastError; }

protected:
  QString FLastError;
};

// Live workers of one engine (download clients, page-fetch threads), each made for an owner
// (the work item it serves, or none). The manager neither owns nor frees them. Subclasses create
// workers in CreateObject, stop them in TerminateObjects, and in their completion callbacks leave
// the list alone while OnTerminate() is true. The lock is re-entrant, so an owner holding it for a
// compound step may still add and delete.
template <class TWorker, class TOwner>
class TyaObjectManager {
public:
  TyaObjectManager() = default;
  virtual ~TyaObjectManager() { Clear(); }
  TyaObjectManager(const TyaObjectManager &) = delete;
  TyaObjectManager &operator=(const TyaObjectManager &) = delete;

  int Count() const { return FList.size(); }
  void Lock() { FLock.lock(); }
  void UnLock() { FLock.unlock(); }

  void Clear() {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    FList.clear();
  }

  TWorker *AddObject(TOwner *AOwner) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    TWorker *object = CreateObject(AOwner);
    if (object)
      FList.append(object);
    return object;
  }

  // Creates a worker for AOwner when fewer than AMaxCount live; the count is read without the lock.
  TWorker *GetAvailable(int AMaxCount, TOwner *AOwner) {
    return Count() < AMaxCount ? AddObject(AOwner) : nullptr;
  }

  void Delete(TWorker *AObject) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    FList.removeOne(AObject);
  }

  void Terminate() {
    FOnTerminate = true;
    try {
      TerminateObjects();
    } catch (...) {
      FOnTerminate = false;
      throw;
    }
    FOnTerminate = false;
  }

  bool OnTerminate() const { return FOnTerminate; }

protected:
  virtual void TerminateObjects() {}
  virtual TWorker *CreateObject(TOwner * /*AOwner*/) { return nullptr; }

  QList<TWorker *> FList;
  bool FOnTerminate = false;
  std::recursive_mutex FLock;
};

// Holds an object manager's lock for a scope (one compound step of its owner).
template <class TManager>
class TyaManagerLock {
public:
  explicit TyaManagerLock(TManager &AManager) : FManager(AManager) { FManager.Lock(); }
  ~TyaManagerLock() { FManager.UnLock(); }
  TyaManagerLock(const TyaManagerLock &) = delete;
  TyaManagerLock &operator=(const TyaManagerLock &) = delete;

private:
  TManager &FManager;
};
