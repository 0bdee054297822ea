#pragma once
// Window messages between the programs of one user, carried over a local socket: a receiving
// window listens on an endpoint in the user's runtime folder (reachable by that user only), and
// its 32-bit "handle" names that endpoint. A send waits until the receiver has handled the
// message, as a synchronous window message does; a message to an endpoint where no one listens
// is dropped. Main thread only.
//
//   TyaMessageWindow window;           // receiving program
//   window.SetOnMessage([](TyaMessageWindow *, quint32 AMessage) { ... });
//   window.Listen();                   // then hand window.Handle() to the other program
//   SendWindowMessage(handle, ywmUpdateNotice);   // sending program

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

// The update checker's notice to the main window.
const quint32 ywmUpdateNotice = 2011;

// The number of the message called AName, the same in every program (a registered message).
quint32 RegisterWindowMessage(const QString &AName);

// Sends AMessage to the window AHandle and returns once the window has handled it: true then,
// false when AHandle is 0, nobody listens there, or the receiver went away before answering.
bool SendWindowMessage(quint32 AHandle, quint32 AMessage);

class TyaMessageWindow {
public:
  // Raised in the main thread, from the event loop, for every message received; the sender
  // waits until it returns.
  using TyaMessageEvent = std::function<void(TyaMessageWindow *ASender, quint32 AMessage)>;

  TyaMessageWindow();
  ~TyaMessageWindow();
  TyaMessageWindow(const TyaMessageWindow &) = delete;
  TyaMessageWindow &operator=(const TyaMessageWindow &) = delete;

  // Opens the endpoint, named after the process id unless a live program holds that name;
  // an endpoint left behind by a crashed program is replaced. False when none could be opened.
  bool Listen();
  // The endpoint's number, 0 while not listening.
  quint32 Handle() const { return FHandle; }
  void SetOnMessage(TyaMessageEvent AValue) { FOnMessage = std::move(AValue); }

  // File name of the endpoint AHandle in the user's runtime folder; empty without a usable one.
  static QString EndpointPath(quint32 AHandle);

private:
  bool ListenAt(quint32 AHandle);
  void Accept();
  void Receive(QLocalSocket *ASocket);

  std::unique_ptr<QLocalServer> FServer;
  quint32 FHandle = 0;
  TyaMessageEvent FOnMessage;
};
