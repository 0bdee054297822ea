/*
 * Keeps one tag item per URL in a string list, where look-ups go by the list's string and removal
 * frees the item with its entry.
 */
#include "Lib/Download/yTag.h"

#include "Lib/platform/yStringList.h"

// Copies the URL too, but not the list string that IndexOfUrl searches.
void TyaTagItem::Assign(const TyaTagItem &ASource) {
  FTag = ASource.FTag;
  FUrl = ASource.FUrl;
}

// Each entry's object is its TyaTagItem, owned by the manager.
TyaTagManager::TyaTagManager() : FTagList(std::make_unique<TyaStringList>()) {}

TyaTagManager::~TyaTagManager() { Clear(); }

int TyaTagManager::TagCount() const { return FTagList->Count(); }

TyaTagItem *TyaTagManager::AddTag(const QString &AUrl, const QString &ATag) {
  if (AUrl.trimmed().isEmpty())
    return nullptr;
  const int index = IndexOfUrl(AUrl);
  if (index < 0) {
    auto *item = new TyaTagItem(AUrl, ATag);
    FTagList->AddObject(AUrl, item);
    return item;
  }
  TyaTagItem *item = GetTagItem(index);
  // A tag once set stays: adding "", "a", then "b" for one URL leaves "a".
  if (item->Tag().isEmpty())
    item->SetTag(ATag);
  return item;
}

void TyaTagManager::DeleteTag(int AItemIndex) {
  if (!CheckTagIndex(AItemIndex))
    return;
  // Freed first, while the index still leads to this item.
  delete GetTagItem(AItemIndex);
  FTagList->Delete(AItemIndex);
}

int TyaTagManager::IndexOfUrl(const QString &AUrl) const { return FTagList->IndexOf(AUrl); }

TyaTagItem *TyaTagManager::GetTagItem(int AIndex) const { return static_cast<TyaTagItem *>(FTagList->Objects(AIndex)); }

bool TyaTagManager::CheckTagIndex(int AIndex) const { return AIndex >= 0 && AIndex < TagCount(); }

void TyaTagManager::Clear() {
  // Runs backwards so that a removal shifts no entry still to be visited.
  for (int i = TagCount() - 1; i >= 0; --i)
    DeleteTag(i);
}

TyaTagManager *GetTagManager() {
  static TyaTagManager manager;
  return &manager;
}
