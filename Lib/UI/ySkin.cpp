#include "Lib/UI/ySkin.h"

#include "Lib/platform/yFileUtils.h"
#include "Lib/platform/yProgramFolder.h"
#include "Lib/platform/yStringList.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

namespace {
const char cSkinExt[] = ".skinres";
}

TyaSkinError::TyaSkinError(const QString &AMessage) : std::runtime_error(AMessage.toStdString()) {}

// ---------------------------------------------------------------------------------------------
// TyaSkins

TyaSkinItem *TyaSkins::AddItem() {
  FItems.push_back(std::make_unique<TyaSkinItem>());
  return FItems.back().get();
}

TyaSkinItem *TyaSkins::AddItem(const QString &AFileName, const QString &ASkinName, const QString &ADisplayName) {
  TyaSkinItem *item = AddItem();
  item->SetFileName(AFileName);
  item->SetSkinName(ASkinName);
  item->SetDisplayName(ADisplayName);
  return item;
}

TyaSkinItem *TyaSkins::GetSkinItem(int AIndex) const {
  return CheckIndex(AIndex) ? FItems[static_cast<size_t>(AIndex)].get() : nullptr;
}

TyaSkinItem *TyaSkins::GetSkinItem(const QString &ASkinName) const {
  for (const auto &item : FItems)
    if (item->SkinName().compare(ASkinName, Qt::CaseInsensitive) == 0)
      return item.get();
  return nullptr;
}

void TyaSkins::ToStrings(TyaStringList &AStrings) const {
  AStrings.Clear();
  for (const auto &item : FItems)
    AStrings.Add(item->DisplayName().trimmed().isEmpty() ? item->SkinName() : item->DisplayName());
}

// ---------------------------------------------------------------------------------------------
// TyaSkinController

TyaSkinController::TyaSkinController() {
  // The skins' shared images live in this static library; nothing else would pull them in.
  Q_INIT_RESOURCE(skinimages);
  LoadSkins(ResourceFolders(QStringLiteral("Skins")));
}

void TyaSkinController::LoadSkins(const QString &AFolder) { LoadSkins(QStringList{AFolder}); }

void TyaSkinController::LoadSkins(const QStringList &AFolders) {
  FSkins.CreateNew();
  TyaStringList files;
  ListResourceFiles(AFolders, QLatin1String(cSkinExt), files);
  for (int i = 0; i < files.Count(); ++i) {
    const QString name = QFileInfo(files.Strings(i)).completeBaseName();
    // Skin names are compared without regard to case: the user's "black" hides the shipped "Black".
    if (FSkins.GetSkinItem(name))
      continue;
    FSkins.AddItem(files.Strings(i), name, name);
  }
}

void TyaSkinController::DoChangePainterData() {
  if (FOnChangePainterData)
    FOnChangePainterData(this);
}

void TyaSkinController::ApplySkin(TyaSkinItem *AItem) {
  if (!AItem)
    return;
  QFile file(AItem->FileName());
  if (!file.open(QIODevice::ReadOnly))
    throw TyaSkinError(QStringLiteral("Cannot open the skin file %1: %2").arg(AItem->FileName(), file.errorString()));
  const QString styleSheet = DecodeTextFileData(file.readAll());
  if (file.error() != QFileDevice::NoError)
    throw TyaSkinError(QStringLiteral("Cannot read the skin file %1: %2").arg(AItem->FileName(), file.errorString()));
  if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
    app->setStyleSheet(styleSheet);
  DoChangePainterData();
}

bool TyaSkinController::Change(TyaSkinItem *AItem) {
  if (!AItem)
    return false;
  ApplySkin(AItem);
  return true;
}

bool TyaSkinController::ChangeSkin(int AIndex) { return Change(FSkins.GetSkinItem(AIndex)); }

bool TyaSkinController::ChangeSkin(const QString &ASkinName) { return Change(FSkins.GetSkinItem(ASkinName)); }
