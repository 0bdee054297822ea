#pragma once
// A local server process of the tests: started with a temporary folder of its own (config,
// logs), stopped by PID (SIGTERM, then SIGKILL) in Stop or the destructor. Its stdout and
// stderr go to "server.log" in that folder; Log() returns what it wrote, for failure messages.
// The server also ends (SIGTERM) when the thread that started it ends, so a crashed test leaves
// none behind: start servers from the main thread. Base of NginxServer, FtpServer and
// ScriptedServer; use those.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class ServerProcess {
public:
  ServerProcess();
  virtual ~ServerProcess();
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;

  void Stop();
  bool Running() const;
  qint64 Pid() const { return FPid; }
  // Temporary folder of this server, with a trailing "/".
  QString Dir() const;
  QString Log() const;

  // A port of 127.0.0.1 that was free a moment ago.
  static int FreePort();

protected:
  // Starts AProgram in Dir(); its output goes to the log unless ATakesPort: then the first line
  // it prints is its port, returned by ReadPort.
  bool Launch(const QString &AProgram, const QStringList &AArguments, bool ATakesPort = false);
  int ReadPort();
  // The first line the server prints, without its line end (ATakesPort); empty after 10 s.
  QByteArray ReadLine();
  // True once the server accepts connections on 127.0.0.1:APort; false when it ended first.
  bool WaitForPort(int APort);

private:
  QTemporaryDir FDir;
  QProcess FProcess;
  qint64 FPid = 0;
};
