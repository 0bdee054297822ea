#include "Lib/platform/yChildProcess.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Descriptors are moved up here first, so that none of them is overwritten while 0 to 4 are set.
constexpr int cHighFd = 10;

void CloseFd(int &AFd) {
  if (AFd >= 0)
    ::close(AFd);
  AFd = -1;
}

QString ErrnoText(const char *AWhat, int AErrno) {
  return QString::fromLatin1(AWhat) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(AErrno));
}

// argv and envp for execve, built before fork: the child may only make async-signal-safe calls.
struct TCStrings {
  explicit TCStrings(const QStringList &AList) {
    for (const QString &s : AList)
      FData.push_back(s.toLocal8Bit());
    for (QByteArray &s : FData)
      FPointers.push_back(s.data());
    FPointers.push_back(nullptr);
  }
  char *const *Get() { return FPointers.data(); }

private:
  std::vector<QByteArray> FData;
  std::vector<char *> FPointers;
};

// In the forked child: sets up descriptors 0 to 4, the group and the signals, then runs the
// program. Reports a failure as errno on AErrorFd and ends.
[[noreturn]] void ExecChild(const char *AProgram, char *const *AArgv, char *const *AEnvp, int AStdin, int AOutput,
                            int AChildIn, int AChildOut, int AErrorFd, pid_t AParent) {
  ::setpgid(0, 0);
  // The pipe's other end may close first; the program is ended with its starter thread.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != AParent)
    ::_exit(127);
  // Blocked and ignored signals survive exec: the program gets the defaults.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    ::sigaction(sig, &byDefault, nullptr);
  const int fds[] = {AStdin, AOutput, AOutput, AChildIn, AChildOut};
  int high[5];
  for (int i = 0; i < 5; ++i)
    high[i] = ::fcntl(fds[i], F_DUPFD, cHighFd + i);
  for (int i = 0; i < 5; ++i)
    ::dup2(high[i], i);
  // Everything else (our sockets, files, the other pipe ends) stays behind; the error pipe
  // closes itself at exec.
  const int errorFd = ::fcntl(AErrorFd, F_DUPFD_CLOEXEC, 5);
  ::close_range(5, errorFd - 1, 0);
  ::close_range(errorFd + 1, ~0U, 0);
  ::execve(AProgram, AArgv, AEnvp);
  const int error = errno;
  (void)!::write(errorFd, &error, sizeof error);
  ::_exit(127);
}

// Calls ACall (pid, process group) for every process that runs (zombies left out) until it
// returns false.
void ScanProcesses(const std::function<bool(pid_t APid, pid_t AGroup)> &ACall) {
  DIR *proc = ::opendir("/proc");
  if (!proc)
    return;
  while (dirent *entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
      continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QLatin1String(entry->d_name)));
    if (!stat.open(QIODevice::ReadOnly))
      continue;
    // "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses.
    const QByteArray line = stat.read(512);
    const int close = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (close < 0 || fields.size() < 3 || fields.at(0).isEmpty())
      continue;
    const char state = fields.at(0).at(0);
    if (state != 'Z' && state != 'X' && !ACall(pid_t(std::atol(entry->d_name)), pid_t(fields.at(2).toLongLong())))
      break;
  }
  ::closedir(proc);
}

} // namespace

TyaChildProcess::~TyaChildProcess() { Finish(0); }

bool TyaChildProcess::Start(const QString &AProgram, const QStringList &AArguments, const QStringList &AEnvironment,
                            const QString &AOutputFile, QString &AError) {
  Finish(0);
  int toChild[2], fromChild[2], execError[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) {
    AError = ErrnoText("pipe", errno);
    return false;
  }
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    AError = ErrnoText("pipe", errno);
    ::close(toChild[0]);
    ::close(toChild[1]);
    return false;
  }
  int stdinFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int outputFd = ::open(QFile::encodeName(AOutputFile).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int errorRead = -1, errorWrite = -1;
  if (::pipe2(execError, O_CLOEXEC) == 0) {
    errorRead = execError[0];
    errorWrite = execError[1];
  }
  const auto closeAll = [&] {
    for (int *fd :
         {&toChild[0], &toChild[1], &fromChild[0], &fromChild[1], &stdinFd, &outputFd, &errorRead, &errorWrite})
      CloseFd(*fd);
  };
  if (stdinFd < 0 || outputFd < 0 || errorRead < 0) {
    AError = ErrnoText(outputFd < 0 ? "output file" : "open", errno);
    closeAll();
    return false;
  }

  const QByteArray program = QFile::encodeName(AProgram);
  TCStrings argv(QStringList{AProgram} + AArguments);
  TCStrings envp(AEnvironment);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0)
    ExecChild(program.constData(), argv.Get(), envp.Get(), stdinFd, outputFd, toChild[0], fromChild[1], errorWrite,
              parent);
  if (pid < 0) {
    AError = ErrnoText("fork", errno);
    closeAll();
    return false;
  }
  // Set here too, so the group exists whichever side runs first.
  ::setpgid(pid, pid);
  {
    std::lock_guard<std::mutex> lock(FKillLock);
    FPid = pid;
    FGroupGone = false;
  }
  FWriteFd = toChild[1];
  FReadFd = fromChild[0];
  toChild[1] = fromChild[0] = -1;
  CloseFd(errorWrite);
  int childErrno = 0;
  ssize_t got;
  do
    got = ::read(errorRead, &childErrno, sizeof childErrno);
  while (got < 0 && errno == EINTR);
  closeAll();
  if (got > 0) {
    AError = ErrnoText(qPrintable(AProgram), childErrno);
    Finish(0);
    return false;
  }
  ::fcntl(FWriteFd, F_SETFL, ::fcntl(FWriteFd, F_GETFL) | O_NONBLOCK);
  ::fcntl(FReadFd, F_SETFL, ::fcntl(FReadFd, F_GETFL) | O_NONBLOCK);
  return true;
}

void TyaChildProcess::KillGroup() {
  std::lock_guard<std::mutex> lock(FKillLock);
  if (!FGroupGone && FPid > 0)
    ::kill(-FPid, SIGKILL);
}

bool TyaChildProcess::Finish(int ATimeOutMs) {
  ClosePipes();
  if (FPid <= 0)
    return true;
  KillGroup();
  int status;
  while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
  }
  const QDeadlineTimer deadline(ATimeOutMs);
  bool gone;
  while (!(gone = !ProcessGroupRunning(FPid)) && !deadline.hasExpired())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard<std::mutex> lock(FKillLock);
  FGroupGone = true;
  FPid = -1;
  return gone;
}

void TyaChildProcess::ClosePipes() {
  CloseFd(FWriteFd);
  CloseFd(FReadFd);
}

bool TyaChildProcess::ProcessGroupRunning(pid_t AGroup) {
  bool running = false;
  ScanProcesses([&](pid_t, pid_t AProcessGroup) {
    running = AProcessGroup == AGroup;
    return !running;
  });
  return running;
}

int TyaChildProcess::KillProcessesNaming(const QByteArray &AText) {
  int killed = 0;
  const uid_t user = ::getuid();
  ScanProcesses([&](pid_t APid, pid_t) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(APid));
    struct stat info {};
    const QByteArray path = QFile::encodeName(cmdline.fileName());
    if (APid != ::getpid() && ::stat(path.constData(), &info) == 0 && info.st_uid == user &&
        cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(AText) && ::kill(APid, SIGKILL) == 0)
      ++killed;
    return true;
  });
  return killed;
}
