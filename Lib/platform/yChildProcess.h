#pragma once
// A child program driven over a private pipe pair: it reads what we write on its file
// descriptor 3 and writes what we read on its descriptor 4 (the convention of browsers' pipe
// debugging). It runs in a process group of its own, so KillGroup ends it together with every
// process it started; it is also killed when the thread that started it ends, so a crashed
// program leaves no child behind. Standard input is /dev/null; standard output and error go to a
// file. QProcess cannot hand a child extra descriptors, hence this class.
// One thread starts, reads, writes and finishes; KillGroup may be called from any thread.

#include <QString>
#include <QStringList>

#include <mutex>
#include <sys/types.h>

class TyaChildProcess {
public:
  TyaChildProcess() = default;
  // Kills the group and reaps the child.
  ~TyaChildProcess();
  TyaChildProcess(const TyaChildProcess &) = delete;
  TyaChildProcess &operator=(const TyaChildProcess &) = delete;

  // Starts AProgram (a path) with AArguments and the environment AEnvironment ("NAME=value"
  // entries), its output appended to AOutputFile. False with AError set when it cannot start.
  bool Start(const QString &AProgram, const QStringList &AArguments, const QStringList &AEnvironment,
             const QString &AOutputFile, QString &AError);
  // Our ends of the pipes, non-blocking: what we write the child reads on 3; what it writes on 4
  // we read here. -1 when not started.
  int WriteFd() const { return FWriteFd; }
  int ReadFd() const { return FReadFd; }
  pid_t Pid() const { return FPid; }

  // Sends SIGKILL to the child's whole process group. Any thread; nothing once Finish has seen
  // the group gone.
  void KillGroup();
  // Kills the group, reaps the child, closes the pipes and waits up to ATimeOutMs until no
  // process of the group runs. False when some still ran then.
  bool Finish(int ATimeOutMs);

  // True while a process of group AGroup runs (zombies do not count).
  static bool ProcessGroupRunning(pid_t AGroup);
  // Sends SIGKILL to every running process of this user whose command line holds AText, as
  // helpers that leave their starter's group (a crash handler daemon) do; the number of them.
  static int KillProcessesNaming(const QByteArray &AText);

private:
  void ClosePipes();

  pid_t FPid = -1;
  int FWriteFd = -1;
  int FReadFd = -1;
  // Guards the group against a kill after it is gone: its number may be taken by another.
  std::mutex FKillLock;
  bool FGroupGone = true;
};
