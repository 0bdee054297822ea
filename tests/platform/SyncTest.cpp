#include "Lib/platform/ySync.h"
#include "Lib/platform/yThread.h"
#include "Lib/platform/yTimer.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {
class CountingThread : public TyaBaseThread {
public:
  std::vector<bool> ranOnMain;
  int steps = 3;

protected:
  void Execute() override {
    for (int i = 0; i < steps && !Terminated(); ++i)
      Synchronize([this] { ranOnMain.push_back(IsMainThread()); });
  }
};
} // namespace

TEST(MainThreadHandOver, WorkerCallsRunOnTheMainThreadInOrder) {
  CountingThread thread;
  bool terminateOnMain = false;
  thread.SetOnTerminate([&](TyaBaseThread *) { terminateOnMain = IsMainThread(); });
  thread.Start();
  thread.WaitFor();
  ASSERT_EQ(thread.ranOnMain.size(), 3u);
  for (bool onMain : thread.ranOnMain)
    EXPECT_TRUE(onMain);
  EXPECT_TRUE(terminateOnMain);
  EXPECT_TRUE(thread.Finished());
}

TEST(MainThreadHandOver, ExceptionsComeBackToTheCaller) {
  bool caught = false;
  QThread *worker = QThread::create([&] {
    try {
      RunInMainThread([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error &) {
      caught = true;
    }
  });
  worker->start();
  ASSERT_TRUE(WaitUntil([&] { return worker->isFinished(); }));
  delete worker;
  EXPECT_TRUE(caught);
}

TEST(MainThreadHandOver, InlineOnTheMainThread) {
  bool ran = false;
  RunInMainThread([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(MainThreadHandOver, FreeOnTerminateThreadDeletesItself) {
  static std::atomic<int> destroyed{0};
  struct SelfFreeing : TyaBaseThread {
    ~SelfFreeing() override { ++destroyed; }
    void Execute() override {}
  };
  auto *thread = new SelfFreeing;
  thread->SetFreeOnTerminate(true);
  thread->Start();
  EXPECT_TRUE(WaitUntil([] { return destroyed.load() == 1; }));
}

TEST(MainThreadHandOver, WaitForAllOutlastsEveryThreadsOwnCleanUp) {
  // Thread-local objects (as the network and TLS libraries keep) are destroyed when a system
  // thread ends, after the threads that ran on it have freed themselves; the program may end only
  // after that. System threads are reused, so several workers may share one.
  static std::atomic<int> cleanedUp{0};
  static std::atomic<int> systemThreads{0};
  struct ThreadState {
    bool Used = false;
    ~ThreadState() {
      if (Used) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++cleanedUp;
      }
    }
  };
  struct Worker : TyaBaseThread {
    int Steps;
    explicit Worker(int ASteps) : Steps(ASteps) { SetFreeOnTerminate(true); }
    void Execute() override {
      static thread_local ThreadState state;
      if (!state.Used)
        ++systemThreads;
      state.Used = true;
      for (int i = 0; i < Steps; ++i)
        Synchronize([] {});
    }
  };
  cleanedUp = 0;
  systemThreads = 0;
  for (int i = 0; i < 8; ++i)
    (new Worker(i))->Start();
  TyaBaseThread::WaitForAll();
  EXPECT_GT(systemThreads.load(), 0);
  EXPECT_EQ(cleanedUp.load(), systemThreads.load());
  // Nothing running: returns at once.
  TyaBaseThread::WaitForAll();
}

TEST(MainThreadHandOver, StartedThreadsRunSideBySideOnReusedSystemThreads) {
  // No started thread waits for another to end: each of these ends only once all have started.
  static std::atomic<int> arrived{0};
  static std::atomic<int> together{0};
  static std::atomic<int> systemThreads{0};
  static std::atomic<int> ended{0};
  struct Gathering : TyaBaseThread {
    int Count;
    explicit Gathering(int ACount) : Count(ACount) { SetFreeOnTerminate(true); }
    ~Gathering() override { ++ended; }
    void Execute() override {
      static thread_local bool counted = false;
      if (!counted)
        ++systemThreads;
      counted = true;
      ++arrived;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (arrived.load() < Count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (arrived.load() >= Count)
        ++together;
    }
  };
  const int count = 12;
  ended = 0;
  for (int round = 1; round <= 2; ++round) {
    arrived = 0;
    together = 0;
    for (int i = 0; i < count; ++i)
      (new Gathering(count))->Start();
    ASSERT_TRUE(WaitUntil([] { return together.load() == count; })) << "round " << round;
    ASSERT_TRUE(WaitUntil([round] { return ended.load() == round * count; }));
    // Their system threads go back to the pool just after.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(WaitUntil([] { return systemThreads.load() >= count; }));
  // The second round ran on the first round's system threads.
  EXPECT_LT(systemThreads.load(), 2 * count);
  TyaBaseThread::WaitForAll();
}

TEST(MainThreadHandOver, PostedCallRunsLaterAndRespectsItsGuard) {
  int runs = 0;
  PostToMainThread([&] { ++runs; });
  EXPECT_EQ(runs, 0);
  auto *guard = new QObject;
  PostToMainThread([&] { runs += 10; }, guard);
  delete guard;
  PumpEvents(50);
  EXPECT_EQ(runs, 1);
}

TEST(Timer, RepeatsWhileEnabled) {
  TyaTimer timer;
  int ticks = 0;
  timer.SetInterval(10);
  timer.SetOnTimer([&] {
    if (++ticks == 3)
      timer.SetEnabled(false);
  });
  timer.SetEnabled(true);
  EXPECT_TRUE(WaitUntil([&] { return ticks == 3; }, 2000));
  PumpEvents(50);
  EXPECT_EQ(ticks, 3);
}
