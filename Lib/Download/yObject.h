#pragma once
// Base layer of both worker engines (downloading and site analysis): the shared state
// enumerations, the error record of a failed unit of work, the component base with its last
// error, and the list of live workers. Main thread only, like the engines themselves: workers
// reach it through their reports, never directly.

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>

enum TyaObjectState : std::uint8_t { yosNone, yosStart, yosSuccess, yosEnd };
enum TyaObjectErrorType : std::uint8_t { yetNone, yetNormal, yetFinal };
enum TyaPersistentState : std::uint8_t { ypsNone, ypsPending, ypsStarting, ypsFinished, ypsFailed, ypsPaused };

// True for the states in which a unit of work has ended: finished or failed.
bool IsEndState(TyaPersistentState AState);

// One failure, described by the code that saw it: its kind (yetNormal may be retried, yetFinal
// not), the HTTP status of the error reply that caused it (0 when no reply did), the URL it
// concerns and the message. Nothing takes it apart again: the text form is derived from it.
struct TyaErrorRecord {
  TyaObjectErrorType Kind = yetNone;
  int HttpStatus = 0;
  QString Url;
  QString Message;

  // "URL#message": the text of LastError and of the error log; empty for no error.
  QString Text() const;
};

// An error reply of a server, thrown inside a worker with its status line as the text and caught
// at the worker's edge, where the status goes into the error record (ErrorRecordOf).
class EHttpStatusError : public std::runtime_error {
public:
  EHttpStatusError(int AStatus, const QString &AStatusLine);
  int Status() const { return FStatus; }

private:
  int FStatus;
};

// The record of AError, caught by a worker at its edge while it worked on AUrl.
TyaErrorRecord ErrorRecordOf(const std::exception &AError, const QString &AUrl, TyaObjectErrorType AKind);

// URL notification events of the analysis and download controllers.
class TyaComponent;
using TyaOnUrlNotifyEvent = std::function<void(TyaComponent *ASender, const QString &AUrl, bool &AHandled)>;
using TyaOnGetUrlNotifyEvent = std::function<void(TyaComponent *ASender, const QString &AUrl, const QString &AReferer,
                                                  const QString &ATitle, bool &AHandled)>;

// Base of the engine components. Subclasses set FLastError just before raising OnError; the
// handler reads LastErrorRecord, or LastError's text, from the sender.
class TyaComponent {
public:
  virtual ~TyaComponent() = default;
  // "URL#message" of the last error.
  QString LastError() const { return FLastError.Text(); }
  const TyaErrorRecord &LastErrorRecord() const { return FLastError; }

protected:
  TyaErrorRecord FLastError;
};

// Live workers of one engine (download clients, page-fetch threads), each made for an owner
// (the work item it serves, or none). The manager neither owns nor frees them. Subclasses create
// workers in CreateObject, stop them in TerminateObjects, and in their completion callbacks leave
// the list alone while OnTerminate() is true. Main thread only, so it takes no lock.
template <class TWorker, class TOwner>
class TyaObjectManager {
public:
  TyaObjectManager() = default;
  virtual ~TyaObjectManager() { Clear(); }
  TyaObjectManager(const TyaObjectManager &) = delete;
  TyaObjectManager &operator=(const TyaObjectManager &) = delete;

  int Count() const { return FList.size(); }
  void Clear() { FList.clear(); }

  TWorker *AddObject(TOwner *AOwner) {
    TWorker *object = CreateObject(AOwner);
    if (object)
      FList.append(object);
    return object;
  }

  // Creates a worker for AOwner when fewer than AMaxCount live.
  TWorker *GetAvailable(int AMaxCount, TOwner *AOwner) { return Count() < AMaxCount ? AddObject(AOwner) : nullptr; }

  void Delete(TWorker *AObject) { FList.removeOne(AObject); }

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
};
