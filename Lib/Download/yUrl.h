#pragma once
// Link extraction from one page: listens to the HTML reader and collects the values of the link
// attributes (href, src, real_src) of any tag with the tag's title attribute, and the absolute
// URLs quoted inside scripts. The extended search (on unless switched off) also takes the images
// that modern pages name elsewhere: the largest srcset candidate, lazy-loading attributes, video
// posters, CSS url() of style attributes and style elements, and the page's share image.
// The result is a sorted list of "link" + character 16 + "title" entries, each link at most once
// (compared without regard to case). Links stay as the page writes them, apart from trimming and
// decoding the character references of attribute values; the first <base href> is kept apart
// for the caller, who resolves the links. One parser per page, used by the thread that created it.

#include "Lib/platform/yStringList.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>

class THtmlReader;

class TyaUrlParser {
public:
  TyaUrlParser();
  virtual ~TyaUrlParser() = default;
  TyaUrlParser(const TyaUrlParser &) = delete;
  TyaUrlParser &operator=(const TyaUrlParser &) = delete;

  // Reads ADocText (or, when it is empty, the previous DocText again) into ResultList.
  void ParseString(const QString &ADocText);
  TyaStringList &ResultList() { return FResultList; }
  const QString &DocText() const { return FDocText; }
  // The extended search; off, the result is exactly that of the plain attribute rules.
  bool ExtendedLinks() const { return FExtendedLinks; }
  void SetExtendedLinks(bool AValue) { FExtendedLinks = AValue; }
  // The href of the document's first <base> element (references decoded, trimmed), whatever
  // ExtendedLinks says; empty when there is none. Relative links resolve against it.
  const QString &BaseHref() const { return FBaseHref; }
  // The links of <img> and <source> elements inside an <a href> (a gallery's thumbnail that
  // leads to its picture): the case-folded link as added -> the anchor's href as written. An
  // image whose anchor leads to itself is left out.
  const QHash<QString, QString> &EnclosingLinks() const { return FEnclosingLinks; }

  // False for texts that cannot name a file: "http:" forms too short to hold a host, and the
  // empty targets "\", "/", "#" and the "javascript:" no-ops.
  static bool IsValidUrl(QStringView AUrl);
  // A found link as a browser takes it: C0 controls and blanks around it go, tab and line
  // breaks inside it go, other control characters are percent-encoded, and the "#fragment"
  // (never sent to a server) is cut off. AddLink passes every link through it.
  static QString CleanLink(QStringView ALink);

protected:
  // The attribute being read is a link attribute.
  virtual bool IsUrlAttribute();
  // Adds a quoted script string that holds an absolute "http://" or "www." link.
  virtual bool CheckTextUrl(QStringView AText);
  // The quoted strings of one script statement.
  virtual void ParseScriptText(QStringView AText);
  // Splits a script text into statements.
  virtual void ParseScript(QStringView AText);
  virtual void DoTextNode(THtmlReader *AReader);
  // Adds one result; a link already present keeps its entry unless only the new one has a title.
  virtual void AddLink(QStringView ALink, QStringView ATitle);

  QString FAttrName;
  QString FElementName;
  QString FUrl;
  QString FTitle;
  QStringList FGetUrlList;

private:
  // What the pieces of the attribute being read are collected for. The extended kinds: a lazy
  // or poster link (placeholders skipped), a srcset, a style attribute, and the parts of a tag
  // whose link counts only when its other attributes say so (meta and preload links).
  enum TyaValueKind : std::uint8_t {
    vkNone,
    vkTitle,
    vkLink,
    vkExtraLink,
    vkSrcSet,
    vkStyle,
    vkPendingLink,
    vkPendingSrcSet,
    vkMetaName,
    vkRel,
    vkAs
  };
  // What the tag's other attributes said about its pending link.
  enum TyaTagFlag : std::uint8_t { tfImageMeta = 1, tfPreload = 2, tfAsImage = 4 };
  struct TyaLinkEntry {
    QString FEntry;
    int FIndex = 0; // its position in ResultList while a page is read
    bool FTitled = false;
  };

  bool InScript() const;
  bool InStyle() const;
  TyaValueKind ExtendedValueKind() const;
  void FinishExtendedValue();
  // Appends a link found by the extended search to the tag's links.
  void AppendTagLink(QStringView ALink);
  // Adds the url() links of the style element read so far.
  void FlushStyleText();
  void ResetElement();
  void AppendValuePiece(QStringView APiece);
  void DoElementStart(THtmlReader *AReader);
  void DoAttributeStart(THtmlReader *AReader);
  void DoAttributeEnd(THtmlReader *AReader);
  void DoEntityReference(THtmlReader *AReader);
  void DoElementEnd(THtmlReader *AReader);
  void DoEndElement(THtmlReader *AReader);
  void DoComment(THtmlReader *AReader);

  TyaStringList FResultList;
  QString FDocText;
  // The attribute value being joined from the reader's pieces, references decoded.
  QString FValue;
  bool FHasValue = false;
  TyaValueKind FValueKind = vkNone;
  // Entries of ResultList by case-folded link, for the duplicate test.
  QHash<QString, TyaLinkEntry> FLinks;
  bool FExtendedLinks = true;
  QString FBaseHref;
  bool FBaseSeen = false;
  // The current tag's link that counts only with the right flags (std::uint8_t of TyaTagFlag).
  QString FPendingLink;
  std::uint8_t FTagFlags = 0;
  // The text of the style element being read, as written.
  QString FStyleText;
  // The href of the current <a> start tag, and of the <a> element the reader is inside.
  QString FTagHref;
  QString FAnchorHref;
  QHash<QString, QString> FEnclosingLinks;
};
