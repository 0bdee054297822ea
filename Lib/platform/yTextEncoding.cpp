#include "Lib/platform/yTextEncoding.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

const char *const KInternal = "UTF-16LE";

// Code pages whose iconv name is not "CP" + number.
struct TyaCodePageName {
  int CodePage;
  const char *Name;
};
const TyaCodePageName KCodePageNames[] = {
    {1200, "UTF-16LE"}, {1201, "UTF-16BE"},   {12000, "UTF-32LE"}, {12001, "UTF-32BE"},    {20127, "ASCII"},
    {20866, "KOI8-R"},  {21866, "KOI8-U"},    {20932, "EUC-JP"},   {50220, "ISO-2022-JP"}, {51932, "EUC-JP"},
    {51936, "GB2312"},  {51949, "EUC-KR"},    {52936, "HZ"},       {54936, "GB18030"},     {65000, "UTF-7"},
    {65001, "UTF-8"},   {10000, "MACINTOSH"},
};

// One iconv descriptor for the length of one conversion.
class TyaIconv {
public:
  TyaIconv(const char *ATo, const char *AFrom) : FHandle(iconv_open(ATo, AFrom)) {}
  ~TyaIconv() {
    if (Valid())
      iconv_close(FHandle);
  }
  TyaIconv(const TyaIconv &) = delete;
  TyaIconv &operator=(const TyaIconv &) = delete;
  bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
  iconv_t Handle() const { return FHandle; }

private:
  iconv_t FHandle;
};

// Raw byte access to the storage of a QByteArray or a QString (UTF-16 units), so that iconv
// writes straight into the result instead of into a buffer that is copied afterwards.
char *Bytes(QByteArray &AText) { return AText.data(); }
char *Bytes(QString &AText) { return reinterpret_cast<char *>(AText.data()); }
qsizetype ByteSize(const QByteArray &AText) { return AText.size(); }
qsizetype ByteSize(const QString &AText) { return AText.size() * qsizetype(sizeof(char16_t)); }
void ResizeBytes(QByteArray &AText, qsizetype ABytes) { AText.resize(ABytes); }
void ResizeBytes(QString &AText, qsizetype ABytes) { AText.resize(ABytes / qsizetype(sizeof(char16_t))); }

// What the invalid-sequence handler of Convert writes in place of what it skips.
struct TyaReplacement {
  char Bytes[4];
  size_t Length = 0;
};

// Runs the conversion of AInput into AOutput, sized first to AGuess bytes and grown as needed.
// AOnInvalid is called at a sequence the conversion rejects, with the rest of the input; it
// fills its replacement and returns how many input bytes to skip, or 0 to give up.
template <class TText, class TOnInvalid>
bool Convert(const TyaIconv &ACd, QByteArrayView AInput, TText &AOutput, qsizetype AGuess, TOnInvalid AOnInvalid) {
  char *in = const_cast<char *>(AInput.data());
  size_t inLeft = static_cast<size_t>(AInput.size());
  qsizetype used = 0;
  ResizeBytes(AOutput, AGuess + 16);
  // One iconv call into the free end of AOutput, which first grows when little is left.
  const auto step = [&](char **AIn, size_t *AInLeft) {
    if (ByteSize(AOutput) - used < 16)
      ResizeBytes(AOutput, ByteSize(AOutput) + qMax<qsizetype>(ByteSize(AOutput) / 2, 4096));
    char *start = Bytes(AOutput) + used;
    char *out = start;
    size_t outLeft = static_cast<size_t>(ByteSize(AOutput) - used);
    const size_t rc = iconv(ACd.Handle(), AIn, AInLeft, &out, &outLeft);
    used += out - start;
    return rc;
  };
  while (inLeft > 0) {
    if (step(&in, &inLeft) != static_cast<size_t>(-1) || errno == E2BIG)
      continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end of the input.
    TyaReplacement replacement;
    const size_t skip = AOnInvalid(in, inLeft, replacement);
    if (skip == 0 || skip > inLeft) {
      AOutput = TText();
      return false;
    }
    in += skip;
    inLeft -= skip;
    iconv(ACd.Handle(), nullptr, nullptr, nullptr, nullptr);
    if (ByteSize(AOutput) - used < qsizetype(replacement.Length))
      ResizeBytes(AOutput, used + qsizetype(replacement.Length) + 4096);
    memcpy(Bytes(AOutput) + used, replacement.Bytes, replacement.Length);
    used += qsizetype(replacement.Length);
  }
  // Flush a stateful encoding's closing sequence.
  while (step(nullptr, nullptr) == static_cast<size_t>(-1) && errno == E2BIG) {
  }
  ResizeBytes(AOutput, used);
  AOutput.squeeze();
  return true;
}

// Names under which iconv knows UTF-8, decoded by Qt's own decoder.
bool IsUtf8Name(const QByteArray &AName) {
  return AName.compare("UTF-8", Qt::CaseInsensitive) == 0 || AName.compare("UTF8", Qt::CaseInsensitive) == 0;
}

} // namespace

TyaTextEncoding::TyaTextEncoding(const QByteArray &ACharsetName) : FName(ACharsetName.trimmed()) {}

TyaTextEncoding TyaTextEncoding::FromCodePage(int ACodePage) {
  for (const TyaCodePageName &entry : KCodePageNames)
    if (entry.CodePage == ACodePage)
      return TyaTextEncoding(entry.Name);
  if (ACodePage >= 28591 && ACodePage <= 28605)
    return TyaTextEncoding("ISO-8859-" + QByteArray::number(ACodePage - 28590));
  return TyaTextEncoding("CP" + QByteArray::number(ACodePage));
}

QByteArray TyaTextEncoding::CharsetOfContentType(const QString &AContentType) {
  static const QRegularExpression charset(QStringLiteral("(?:^|;)\\s*charset\\s*=\\s*[\"']?([^\"';\\s]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = charset.match(AContentType);
  return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

bool TyaTextEncoding::IsKnown() const {
  if (FName.isEmpty())
    return false;
  return TyaIconv(KInternal, FName.constData()).Valid();
}

bool TyaTextEncoding::Decode(QByteArrayView AData, QString &AText, bool ALenient) const {
  AText.clear();
  if (FName.isEmpty())
    return false;
  if (IsUtf8Name(FName) && !ALenient) {
    // Stateless: a sequence cut off at the end is an error, as it is for iconv; a byte order
    // mark stays a character.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    AText = decoder.decode(AData);
    if (!decoder.hasError())
      return true;
    AText.clear();
    return false;
  }
  TyaIconv cd(KInternal, FName.constData());
  if (!cd.Valid())
    return false;
  // One unit a byte is enough for nearly every encoding.
  return Convert(cd, AData, AText, AData.size() * qsizetype(sizeof(char16_t)),
                 [ALenient](const char *AAt, size_t, TyaReplacement &AReplacement) -> size_t {
                   if (!ALenient)
                     return 0;
                   const char16_t unit = static_cast<unsigned char>(*AAt);
                   memcpy(AReplacement.Bytes, &unit, sizeof unit);
                   AReplacement.Length = sizeof unit;
                   return 1;
                 });
}

bool TyaTextEncoding::Encode(const QString &AText, QByteArray &AData) const {
  if (FName.isEmpty())
    return false;
  TyaIconv cd(FName.constData(), KInternal);
  if (!cd.Valid())
    return false;
  const QByteArrayView input(reinterpret_cast<const char *>(AText.utf16()), AText.size() * qsizetype(sizeof(char16_t)));
  const auto replace = [](const char *AAt, size_t ALeft, TyaReplacement &AReplacement) -> size_t {
    if (ALeft < 2)
      return 0;
    AReplacement.Bytes[0] = '?';
    AReplacement.Length = 1;
    const char16_t unit =
        static_cast<char16_t>(static_cast<unsigned char>(AAt[0]) | (static_cast<unsigned char>(AAt[1]) << 8));
    return QChar::isHighSurrogate(unit) && ALeft >= 4 ? 4 : 2;
  };
  QByteArray output;
  const bool ok = Convert(cd, input, output, AText.size(), replace);
  if (!ok)
    return false;
  AData = std::move(output);
  return true;
}
