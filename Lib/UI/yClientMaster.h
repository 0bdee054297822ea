#pragma once
// Window hosting: the process-wide client master embeds client forms (the download list) into
// parent widgets, one form per class, created at the first request and kept for the master's
// life. The program's own master (app/uClientMaster) derives from TyaCustomClientMaster and adds
// what it owns; the accessor creates the class its caller names, once per process.
// Main thread only.

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class TyaCustomClientMaster;
// Makes a new master: the "class" the accessor instantiates.
using TyaClientMasterClass = TyaCustomClientMaster *(*)();

class TyaCustomClientMaster {
public:
  TyaCustomClientMaster() = default;
  virtual ~TyaCustomClientMaster() = default;
  TyaCustomClientMaster(const TyaCustomClientMaster &) = delete;
  TyaCustomClientMaster &operator=(const TyaCustomClientMaster &) = delete;

  static TyaCustomClientMaster *GetMasterClass() { return new TyaCustomClientMaster; }

  // The embedded form of AClass (a widget class with an invokable constructor taking the parent
  // widget), created at the first request: filling AParent, without a border, parented there.
  // Later requests return the same form, wherever it was first placed; showing it is the caller's
  // business. A missing class is an assertion failure.
  QWidget *GetClientInstance(const QMetaObject *AClass, QWidget *AParent);
  template <class TForm>
  TForm *GetClientInstance(QWidget *AParent) {
    return qobject_cast<TForm *>(GetClientInstance(&TForm::staticMetaObject, AParent));
  }
  int Count() const { return FClientList.size(); }

private:
  // Class name -> form. The forms belong to their parents; a destroyed one is made again.
  QHash<QString, QPointer<QWidget>> FClientList;
};

// The process-wide master, made from AClass at the first call; later calls return it whatever
// class they name.
TyaCustomClientMaster &CustomClientMaster(TyaClientMasterClass AClass = &TyaCustomClientMaster::GetMasterClass);
// Frees the master: the program entry calls it after the event loop, before the application
// object goes (the master's engines need it while they shut down). Tests call it between cases.
void FreeClientMaster();
