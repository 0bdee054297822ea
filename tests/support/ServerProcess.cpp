#include "tests/support/ServerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

sockaddr_in LoopbackAddress(int APort) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(quint16(APort));
  return address;
}

// A socket closed when it goes out of scope.
struct Socket {
  int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ~Socket() {
    if (Fd >= 0)
      ::close(Fd);
  }
};

} // namespace

ServerProcess::ServerProcess() = default;

ServerProcess::~ServerProcess() { Stop(); }

QString ServerProcess::Dir() const { return FDir.path() + QLatin1Char('/'); }

QString ServerProcess::Log() const {
  QFile file(Dir() + QStringLiteral("server.log"));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool ServerProcess::Running() const { return FPid != 0 && FProcess.state() == QProcess::Running; }

int ServerProcess::FreePort() {
  Socket probe;
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof(address);
  if (probe.Fd < 0 || ::bind(probe.Fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
      ::getsockname(probe.Fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    return 0;
  return ntohs(address.sin_port);
}

bool ServerProcess::WaitForPort(int APort) {
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired() && Running()) {
    Socket socket;
    const sockaddr_in address = LoopbackAddress(APort);
    if (::connect(socket.Fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
      return true;
    QThread::msleep(50);
  }
  return false;
}

bool ServerProcess::Launch(const QString &AProgram, const QStringList &AArguments, bool ATakesPort) {
  const QString log = Dir() + QStringLiteral("server.log");
  FProcess.setWorkingDirectory(FDir.path());
  FProcess.setStandardErrorFile(log);
  if (!ATakesPort)
    FProcess.setStandardOutputFile(log, QIODevice::Append);
  // A test process that crashes or is killed must not leave its servers behind.
  FProcess.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  FProcess.start(AProgram, AArguments);
  if (!FProcess.waitForStarted(5000))
    return false;
  FPid = FProcess.processId();
  return true;
}

int ServerProcess::ReadPort() { return ReadLine().toInt(); }

QByteArray ServerProcess::ReadLine() {
  QDeadlineTimer deadline(10000);
  while (!FProcess.canReadLine() && !deadline.hasExpired() && Running())
    FProcess.waitForReadyRead(100);
  return FProcess.readLine().trimmed();
}

void ServerProcess::Stop() {
  if (FPid == 0)
    return;
  if (FProcess.state() == QProcess::Running) {
    ::kill(pid_t(FPid), SIGTERM);
    if (!FProcess.waitForFinished(5000)) {
      ::kill(pid_t(FPid), SIGKILL);
      FProcess.waitForFinished(5000);
    }
  }
  FPid = 0;
}
