#pragma once
// Skins: every "<name>.skinres" file in a folder "Skins" (the user's own first, then the program
// folder's) is a Qt style sheet holding one skin, named by the file. The main window owns one TyaSkinController,
// applies the skin named in the settings at start-up and after the options dialog, and repaints on OnChangePainterData.
// A skin is set on the application object, so every open window takes it at once; it may use the images compiled in
// under ":/skins/" (arrows and check marks in a light and a dark tone). Main thread only.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class TyaStringList;

// A skin file that cannot be read; the program keeps its current look.
class TyaSkinError : public std::runtime_error {
public:
  explicit TyaSkinError(const QString &AMessage);
  QString Message() const { return QString::fromUtf8(what()); }
};

class TyaSkinItem {
public:
  const QString &FileName() const { return FFileName; }
  void SetFileName(const QString &AValue) { FFileName = AValue; }
  const QString &DisplayName() const { return FDisplayName; }
  void SetDisplayName(const QString &AValue) { FDisplayName = AValue; }
  const QString &SkinName() const { return FSkinName; }
  void SetSkinName(const QString &AValue) { FSkinName = AValue; }

private:
  QString FFileName;
  QString FDisplayName;
  QString FSkinName;
};

// The listed skins in folder order; owns its items.
class TyaSkins {
public:
  // Empties the collection.
  void CreateNew() { FItems.clear(); }
  TyaSkinItem *AddItem();
  TyaSkinItem *AddItem(const QString &AFileName, const QString &ASkinName, const QString &ADisplayName);
  int Count() const { return static_cast<int>(FItems.size()); }
  bool CheckIndex(int AIndex) const { return AIndex >= 0 && AIndex < Count(); }
  // nullptr when AIndex is out of range.
  TyaSkinItem *GetSkinItem(int AIndex) const;
  // The first item whose skin name equals ASkinName without regard to case, else nullptr.
  TyaSkinItem *GetSkinItem(const QString &ASkinName) const;
  // Clears AStrings and adds each item's display name, or its skin name when that is blank.
  void ToStrings(TyaStringList &AStrings) const;

private:
  std::vector<std::unique_ptr<TyaSkinItem>> FItems;
};

// Data the windows read when the skin changes; the style sheet carries everything today.
class TyaSkinPainterData {};

class TyaSkinController;
using TyaSkinControllerEvent = std::function<void(TyaSkinController *ASender)>;

class TyaSkinController {
public:
  // Lists the skins of the user's and the program's folders "Skins".
  TyaSkinController();
  virtual ~TyaSkinController() = default;
  TyaSkinController(const TyaSkinController &) = delete;
  TyaSkinController &operator=(const TyaSkinController &) = delete;

  // Replaces the list by the ".skinres" files of AFolder (empty when there are none).
  virtual void LoadSkins(const QString &AFolder);
  // The same for several folders; a skin name (in any case) taken by an earlier folder hides
  // the later ones.
  void LoadSkins(const QStringList &AFolders);
  virtual void DoChangePainterData();
  // Sets the item's style sheet on the application, then raises OnChangePainterData. Throws
  // TyaSkinError when the file cannot be read; the current look then stays.
  virtual void ApplySkin(TyaSkinItem *AItem);

  void ToStrings(TyaStringList &AStrings) const { FSkins.ToStrings(AStrings); }
  bool CheckIndex(int AIndex) const { return FSkins.CheckIndex(AIndex); }
  // Apply the skin at AIndex / named ASkinName (without regard to case). False, and nothing
  // changes, when there is none.
  bool ChangeSkin(int AIndex);
  bool ChangeSkin(const QString &ASkinName);

  int SkinCount() const { return FSkins.Count(); }
  const TyaSkins &Skins() const { return FSkins; }
  TyaSkinPainterData &PainterData() { return FPainterData; }
  // Raised in the main thread after a skin was applied.
  const TyaSkinControllerEvent &OnChangePainterData() const { return FOnChangePainterData; }
  void SetOnChangePainterData(const TyaSkinControllerEvent &AValue) { FOnChangePainterData = AValue; }

private:
  bool Change(TyaSkinItem *AItem);

  TyaSkins FSkins;
  TyaSkinPainterData FPainterData;
  TyaSkinControllerEvent FOnChangePainterData;
};
