#pragma once
// Objects that calls from elsewhere reach by id rather than by pointer: a worker thread's report,
// a call queued on the event loop. An object registers for its lifetime (a TyaRegistration
// member) and gets an id that is never given again; a call carries the id and looks the object
// up when it runs, so a call whose object is gone finds nothing and is dropped. This is the one
// way the engines ask whether the other side of a call is still alive.
// Main thread only: objects register, leave and are looked up there.

#include <QHash>
#include <QtGlobal>

using TyaObjectId = quint64;

// A new id, unique in the process; never 0. Any thread.
TyaObjectId NewObjectId();

template <class T>
class TyaRegistration;

// The live objects of class T by id.
template <class T>
class TyaRegistry {
public:
  // The object registered under AId; null once it has gone, and for 0.
  static T *Find(TyaObjectId AId) { return Objects().value(AId, nullptr); }

private:
  friend class TyaRegistration<T>;
  // Never freed: objects that leave during the program's exit find it still there.
  static QHash<TyaObjectId, T *> &Objects() {
    static auto *objects = new QHash<TyaObjectId, T *>;
    return *objects;
  }
};

// Registers its owner under a new id from its construction to its destruction.
template <class T>
class TyaRegistration {
public:
  explicit TyaRegistration(T *AObject) : FId(NewObjectId()) { TyaRegistry<T>::Objects().insert(FId, AObject); }
  ~TyaRegistration() { TyaRegistry<T>::Objects().remove(FId); }
  TyaRegistration(const TyaRegistration &) = delete;
  TyaRegistration &operator=(const TyaRegistration &) = delete;

  TyaObjectId Id() const { return FId; }

private:
  const TyaObjectId FId;
};
