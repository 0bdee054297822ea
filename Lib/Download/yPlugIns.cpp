/*
 * Loads shared libraries as plug-ins and keeps one item per file name, each owning the handle of
 * its library. The controller gathers the plug-in files and hands each to LoadPlugIn, which finds
 * or adds the item and has it open the library. Symbols are then looked up through the item.
 * Unloading closes the library but leaves the item in the list, so indices stay the same and the
 * file can be loaded again.
 */
#include "Lib/Download/yPlugIns.h"

#include "Lib/platform/yFileUtils.h"
#include "Lib/platform/yProgramFolder.h"
#include "Lib/platform/yStringList.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

TyaPlugInItem::TyaPlugInItem(TyaPlugIns *ACollection) : FCollection(ACollection) {}

TyaPlugInItem::~TyaPlugInItem() { UnLoad(); }

void TyaPlugInItem::Load() {
  if (FFileName.isEmpty() || !QFileInfo(FFileName).isFile() || Loaded())
    return;
  // RTLD_LOCAL keeps the symbols of one plug-in from answering for another's.
  FModule = dlopen(QFile::encodeName(FFileName).constData(), RTLD_NOW | RTLD_LOCAL);
  // A library that cannot be opened is passed over silently: the item stays without a module,
  // GetProcAddress gives null, and a later Load tries again.
  if (!FModule)
    return;
  try {
    AfterLoad();
  } catch (...) {
    // Without this the item would keep the module of a half-prepared plug-in; the exception still
    // reaches the caller.
    UnLoad();
    throw;
  }
}

void TyaPlugInItem::UnLoad() {
  if (!FModule)
    return;
  // Pointers got from GetProcAddress must not be used after this.
  dlclose(FModule);
  FModule = nullptr;
}

void *TyaPlugInItem::GetProcAddress(const char *AProcName) const {
  return FModule ? dlsym(FModule, AProcName) : nullptr;
}

void TyaPlugInItem::SetFileName(const QString &AValue) {
  if (AValue == FFileName)
    return;
  // The old library goes before the name changes, or the item would hold a module that is not the
  // file it names.
  UnLoad();
  FFileName = AValue;
}

TyaPlugIns::TyaPlugIns(TyaItemFactory AItemFactory) : FItemFactory(AItemFactory) {}

TyaPlugInItem *TyaPlugIns::AddItem() {
  FItems.push_back(FItemFactory(this));
  return FItems.back().get();
}

QString TyaPlugInControllerInfo::GetPlugInDir() const { return ProgramFolder() + QStringLiteral("Plugins"); }

QString TyaPlugInControllerInfo::GetPlugInFileExtName() const { return QStringLiteral(".so"); }

// Only the ending of the name counts: "x.SO" passes, "x.so.1" does not.
bool TyaPlugInControllerInfo::IsValidPlugInFile(const QString &AFileName) const {
  return AFileName.endsWith(GetPlugInFileExtName(), Qt::CaseInsensitive);
}

TyaPlugInController::TyaPlugInController() : TyaPlugInController(&TyaPlugInController::NewPlugInItem) {}

TyaPlugInController::TyaPlugInController(TyaPlugIns::TyaItemFactory AItemFactory)
    : FPlugIns(std::make_unique<TyaPlugIns>(AItemFactory)) {}

TyaPlugInController::~TyaPlugInController() { UnLoad(); }

std::unique_ptr<TyaPlugInItem> TyaPlugInController::NewPlugInItem(TyaPlugIns *ACollection) {
  return std::make_unique<TyaPlugInItem>(ACollection);
}

std::unique_ptr<TyaPlugInControllerInfo> TyaPlugInController::CreateControllerInfo() {
  return std::make_unique<TyaPlugInControllerInfo>(this);
}

TyaPlugInControllerInfo &TyaPlugInController::ControllerInfo() {
  if (!FControllerInfo)
    FControllerInfo = CreateControllerInfo();
  return *FControllerInfo;
}

void TyaPlugInController::Load() {
  // An installed program also loads the user's own plug-ins, first.
  TyaStringList files;
  ListResourceFiles({UserResourceFolder(QStringLiteral("Plugins")), ControllerInfo().GetPlugInDir()},
                    ControllerInfo().GetPlugInFileExtName(), files);
  for (int i = 0; i < files.Count(); ++i)
    LoadPlugIn(files.Strings(i));
}

void TyaPlugInController::LoadPlugIn(const QString &AFileName) {
  if (!ControllerInfo().IsValidPlugInFile(AFileName))
    return;
  TyaPlugInItem *item = nullptr;
  // File names are case-sensitive on this platform: "a.so" and "A.so" are two libraries.
  for (int i = 0; i < FPlugIns->Count() && !item; ++i)
    if (FPlugIns->Items(i)->FileName() == AFileName)
      item = FPlugIns->Items(i);
  // A known file reuses its item: "a.so" at index 0, unloaded and loaded again, is still index 0.
  if (!item) {
    item = FPlugIns->AddItem();
    item->SetFileName(AFileName);
  }
  item->Load();
}

void TyaPlugInController::UnLoadPlugIn(int AIndex) {
  if (FPlugIns->CheckIndex(AIndex))
    FPlugIns->Items(AIndex)->UnLoad();
}

void TyaPlugInController::UnLoad() {
  for (int i = 0; i < FPlugIns->Count(); ++i)
    UnLoadPlugIn(i);
}

void TyaPlugInController::DisableItem(int AIndex) {
  if (FPlugIns->CheckIndex(AIndex))
    FPlugIns->Items(AIndex)->SetDisabled(true);
}
