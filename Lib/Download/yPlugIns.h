#pragma once
// Generic manager of plug-in libraries: the shared libraries of the folder "Plugins" of the
// program folder, loaded with dlopen in listing order and kept loaded until UnLoad. Items are
// never removed; unloading only releases the libraries. Subclasses choose the item class
// (CreatePlugInItem) and the folder rules (CreateControllerInfo).
// Threads: created, loaded, asked and unloaded in the main thread only, so it takes no lock.

#include <QString>
#include <memory>
#include <vector>

class TyaPlugIns;

// One plug-in library. Loaded is true while the library is open.
class TyaPlugInItem {
public:
  explicit TyaPlugInItem(TyaPlugIns *ACollection);
  // Unloads first.
  virtual ~TyaPlugInItem();
  TyaPlugInItem(const TyaPlugInItem &) = delete;
  TyaPlugInItem &operator=(const TyaPlugInItem &) = delete;

  // Nothing when FileName is empty or names no file; a library that cannot be opened stays
  // unloaded. An exception of AfterLoad unloads the library again and passes on.
  void Load();
  void UnLoad();
  // The export's address; null when not loaded or missing.
  void *GetProcAddress(const char *AProcName) const;

  bool Loaded() const { return FModule != nullptr; }
  const QString &FileName() const { return FFileName; }
  // A new name unloads the library first.
  void SetFileName(const QString &AValue);
  bool Disabled() const { return FDisabled; }
  void SetDisabled(bool AValue) { FDisabled = AValue; }
  TyaPlugIns *Collection() const { return FCollection; }

protected:
  // Runs right after the library was opened.
  virtual void AfterLoad() {}

private:
  TyaPlugIns *FCollection;
  void *FModule = nullptr;
  QString FFileName;
  bool FDisabled = false;
};

// The items of one manager, in load order; owns them.
class TyaPlugIns {
public:
  using TyaItemFactory = std::unique_ptr<TyaPlugInItem> (*)(TyaPlugIns *ACollection);

  explicit TyaPlugIns(TyaItemFactory AItemFactory);
  TyaPlugInItem *AddItem();
  bool CheckIndex(int AIndex) const { return AIndex >= 0 && AIndex < Count(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TyaPlugInItem *Items(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).get(); }

private:
  TyaItemFactory FItemFactory;
  std::vector<std::unique_ptr<TyaPlugInItem>> FItems;
};

class TyaPlugInController;

// Where plug-ins live and which files count as plug-ins.
class TyaPlugInControllerInfo {
public:
  explicit TyaPlugInControllerInfo(TyaPlugInController *AController) : FController(AController) {}
  virtual ~TyaPlugInControllerInfo() = default;
  // The program folder + "Plugins", without a trailing delimiter.
  virtual QString GetPlugInDir() const;
  // The shared-library extension of the platform.
  virtual QString GetPlugInFileExtName() const;
  // True when the name ends with GetPlugInFileExtName, ignoring case.
  virtual bool IsValidPlugInFile(const QString &AFileName) const;
  TyaPlugInController *Controller() const { return FController; }

private:
  TyaPlugInController *FController;
};

class TyaPlugInController {
public:
  TyaPlugInController();
  virtual ~TyaPlugInController();
  TyaPlugInController(const TyaPlugInController &) = delete;
  TyaPlugInController &operator=(const TyaPlugInController &) = delete;

  // Loads every valid library of GetPlugInDir, in listing order; nothing when the folder is missing.
  void Load();
  void UnLoad();
  // Adds an item for AFileName (or reuses the one of that name) and loads it; nothing unless
  // the file is a valid plug-in file.
  virtual void LoadPlugIn(const QString &AFileName);
  virtual void UnLoadPlugIn(int AIndex);
  void DisableItem(int AIndex);

  int PlugInCount() const { return FPlugIns->Count(); }
  TyaPlugIns &PlugIns() const { return *FPlugIns; }
  TyaPlugInControllerInfo &ControllerInfo();

protected:
  // The item class; called for every new item.
  static std::unique_ptr<TyaPlugInItem> NewPlugInItem(TyaPlugIns *ACollection);
  explicit TyaPlugInController(TyaPlugIns::TyaItemFactory AItemFactory);
  // The folder rules; made on first use.
  virtual std::unique_ptr<TyaPlugInControllerInfo> CreateControllerInfo();

private:
  std::unique_ptr<TyaPlugIns> FPlugIns;
  std::unique_ptr<TyaPlugInControllerInfo> FControllerInfo;
};
