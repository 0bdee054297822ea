#pragma once
// A named character encoding decoded and encoded through iconv: the stand-in for the Windows
// code-page encodings (parse plug-ins name a code page number) and for the charsets that servers
// name in a Content-Type. A value type; it holds no iconv state, so any thread may use a copy.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class TyaTextEncoding {
public:
  // An encoding by iconv name ("UTF-8", "CP1251", "windows-1252", "shift_jis", ...).
  explicit TyaTextEncoding(const QByteArray &ACharsetName = QByteArrayLiteral("UTF-8"));
  // The encoding of a Windows code page number (1252, 936, 65001, 28591, ...).
  static TyaTextEncoding FromCodePage(int ACodePage);
  // The charset parameter of a Content-Type value ("text/html; charset=koi8-r"), empty when none.
  static QByteArray CharsetOfContentType(const QString &AContentType);

  const QByteArray &Name() const { return FName; }
  // True when iconv knows the encoding.
  bool IsKnown() const;

  // Decodes AData straight into AText (no intermediate copy: pages can be large). False, with
  // AText empty, when the encoding is unknown or AData holds a sequence that is not valid in it;
  // with ALenient an invalid byte is taken as the character with the same code instead (the way
  // browsers read the bytes that Windows-1252 leaves undefined) and only an unknown encoding fails.
  bool Decode(QByteArrayView AData, QString &AText, bool ALenient = false) const;
  // Encodes AText; a character the encoding lacks becomes "?". False when the encoding is unknown.
  bool Encode(const QString &AText, QByteArray &AData) const;

private:
  QByteArray FName;
};
