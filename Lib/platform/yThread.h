#pragma once
// Base of every worker thread. A thread is created suspended and runs Execute once Start is
// called, on a system thread taken from a pool (made when none is idle, ended after a while idle). Terminate only asks
// it to end (Execute polls Terminated). When Execute has returned, OnTerminate is raised in the main thread; a thread
// with FreeOnTerminate then deletes itself. Workers reach shared state only through Synchronize, which runs a call in
// the main thread and waits for it.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class TyaBaseThread {
public:
  using TyaThreadEvent = std::function<void(TyaBaseThread *ASender)>;

  TyaBaseThread();
  // Deleting a thread that still runs (and does not free itself) asks it to end and waits.
  virtual ~TyaBaseThread();
  TyaBaseThread(const TyaBaseThread &) = delete;
  TyaBaseThread &operator=(const TyaBaseThread &) = delete;

  void Start();
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  bool Started() const { return FStarted; }
  bool Finished() const { return FFinished.load(); }

  bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
  void SetFreeOnTerminate(bool AValue) { FFreeOnTerminate = AValue; }

  // Raised in the main thread after Execute has ended.
  void SetOnTerminate(TyaThreadEvent AValue) { FOnTerminate = std::move(AValue); }

  // Waits until Execute has ended and OnTerminate has run. On the main thread it keeps the event
  // loop turning meanwhile, so the worker's Synchronize calls cannot dead-lock. Not for threads
  // that free themselves.
  void WaitFor();

  // Waits until Execute has ended without handling events: for a thread that never waits on the
  // main thread and has no OnTerminate, ended from a destructor where no other event may run.
  void Join();

  // Main thread, before the program's end: keeps the event loop turning until every started
  // thread has left Execute, then ends the pool's system threads and waits until each has fully
  // exited (its thread-local cleanup included). Threads still working must have been asked to end.
  static void WaitForAll();

protected:
  virtual void Execute() = 0;
  // Raises OnTerminate in the main thread.
  virtual void DoTerminate();
  void Synchronize(const std::function<void()> &ACall);

private:
  void Run();

  bool FStarted = false;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FFreeOnTerminate{false};
  TyaThreadEvent FOnTerminate;
  std::mutex FDoneMutex;
  std::condition_variable FDone;
};
