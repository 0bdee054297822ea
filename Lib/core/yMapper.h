#pragma once
// The link between the main program and the processes it starts (the update checker): two
// small named shared-memory blocks of the user and installation, "yMainMapSign" (the main window's message
// endpoint) and "yPlugInMapSign" (a data word open to other processes), 1024 bytes each, of
// which the first 4 are used. The main program creates the blocks and removes their names when
// it ends; a started process opens them. Nothing is checked: a block that cannot be created or
// opened leaves its view empty, and every operation on it does nothing (reads give 0).
// One instance per program, used from its main thread.

#include <QString>
#include <QtGlobal>

#include <sys/types.h>

class TyaMapperHandler {
public:
  // ACreate: create (or attach to) the blocks; otherwise open the existing ones.
  explicit TyaMapperHandler(bool ACreate);
  virtual ~TyaMapperHandler();
  TyaMapperHandler(const TyaMapperHandler &) = delete;
  TyaMapperHandler &operator=(const TyaMapperHandler &) = delete;

  // Clears both words, unmaps and closes both blocks; a creating instance also removes the
  // names, so nothing stays behind once every process has ended.
  virtual void CloseMappedFiles();
  virtual void OpenMappedFiles();
  virtual void CreateMappedFiles();
  // The data word of "yPlugInMapSign", 0 without the block.
  virtual qint32 GetData() const;
  // Stores AData; with ANotify sends "yMessageSign" to the main window and returns once it was
  // handled. Without the block nothing happens.
  virtual void SetData(qint32 AData, bool ANotify);
  // Sets both words to 0 where the blocks are mapped.
  virtual void Clear();

  // The main window's endpoint stored in "yMainMapSign", 0 without the block.
  quint32 GetMainInstance() const;
  void SetMainInstance(quint32 AHandle);

  // Name of the block ABaseName of the user AUid in the shared-memory namespace. The user id
  // keeps the blocks of two users of one machine apart, a key of the program folder those of
  // two installations, so that each checker finds the main program it was started by.
  static QString BlockName(const QString &ABaseName, uid_t AUid);

private:
  // Maps the block ABaseName (creating it with ACreate); nullptr when that fails.
  static quint32 *MapBlock(const QString &ABaseName, bool ACreate);

  bool FCreator;
  quint32 *FMapView = nullptr;         // "yPlugInMapSign"
  quint32 *FMapMainInstance = nullptr; // "yMainMapSign"
};
