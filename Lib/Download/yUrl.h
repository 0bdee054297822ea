#pragma once
// Link extraction from one page: listens to the HTML reader and collects the values of the link
// attributes (href, src, real_src) of any tag with the tag's title attribute, and the absolute
// URLs quoted inside scripts. The result is a sorted list of "link" + character 16 + "title"
// entries, each link at most once (compared without regard to case). Links stay as the page
// writes them, apart from trimming and decoding the character references of attribute values.
// One parser per page, used by the thread that created it.

#include "Lib/platform/yStringList.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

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
  // What the pieces of the attribute being read are collected for.
  enum TyaValueKind : std::uint8_t { vkNone, vkTitle, vkLink };
  struct TyaLinkEntry {
    QString FEntry;
    int FIndex = 0; // its position in ResultList while a page is read
    bool FTitled = false;
  };

  bool InScript() const;
  void ResetElement();
  void AppendValuePiece(QStringView APiece);
  void DoElementStart(THtmlReader *AReader);
  void DoAttributeStart(THtmlReader *AReader);
  void DoAttributeEnd(THtmlReader *AReader);
  void DoEntityReference(THtmlReader *AReader);
  void DoElementEnd(THtmlReader *AReader);
  void DoEndElement(THtmlReader *AReader);

  TyaStringList FResultList;
  QString FDocText;
  // The attribute value being joined from the reader's pieces, references decoded.
  QString FValue;
  bool FHasValue = false;
  TyaValueKind FValueKind = vkNone;
  // Entries of ResultList by case-folded link, for the duplicate test.
  QHash<QString, TyaLinkEntry> FLinks;
};
