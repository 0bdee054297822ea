#pragma once
// The tag registry: fixes the tag of a URL; the tag look-up of the save-name helper consults it
// first. URLs are compared ignoring case. Main thread only.

#include <QString>
#include <memory>

class TyaStringList;

class TyaTagItem {
public:
  TyaTagItem() = default;
  TyaTagItem(const QString &AUrl, const QString &ATag) : FTag(ATag), FUrl(AUrl) {}
  virtual ~TyaTagItem() = default;
  void Assign(const TyaTagItem &ASource);

  const QString &Tag() const { return FTag; }
  void SetTag(const QString &AValue) { FTag = AValue; }
  const QString &Url() const { return FUrl; }
  void SetUrl(const QString &AValue) { FUrl = AValue; }

private:
  QString FTag;
  QString FUrl;
};

class TyaTagManager {
public:
  TyaTagManager();
  virtual ~TyaTagManager();
  TyaTagManager(const TyaTagManager &) = delete;
  TyaTagManager &operator=(const TyaTagManager &) = delete;

  int TagCount() const;
  // Registers ATag for AUrl, or gives an existing entry ATag when its tag is empty. Returns the
  // entry; nullptr for a blank URL.
  TyaTagItem *AddTag(const QString &AUrl, const QString &ATag);
  void DeleteTag(int AItemIndex);
  // Index of the entry for AUrl, ignoring case; -1 when there is none.
  int IndexOfUrl(const QString &AUrl) const;
  TyaTagItem *GetTagItem(int AIndex) const;
  bool CheckTagIndex(int AIndex) const;
  void Clear();

private:
  std::unique_ptr<TyaStringList> FTagList;
};

// The process-wide tag registry, created on the first call.
TyaTagManager *GetTagManager();
