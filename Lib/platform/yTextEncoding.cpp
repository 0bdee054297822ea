#include "Lib/platform/yTextEncoding.h"

#include <QRegularExpression>
#include <cerrno>
#include <iconv.h>

namespace {

const char *const KInternal = "UTF-16LE";

// Code pages whose iconv name is not "CP" + number.
struct TyaCodePageName {
  int CodePage;
  const char *Name;
};
const TyaCodePageName KCodePageNames[] = {
    {1200, "UTF-16LE"},    {1201, "UTF-16BE"},     {12000, "UTF-32LE"},   {12001, "UTF-32BE"},
    {20127, "ASCII"},      {20866, "KOI8-R"},      {21866, "KOI8-U"},     {20932, "EUC-JP"},
    {50220, "ISO-2022-JP"}, {51932, "EUC-JP"},     {51936, "GB2312"},     {51949, "EUC-KR"},
    {52936, "HZ"},         {54936, "GB18030"},     {65000, "UTF-7"},      {65001, "UTF-8"},
    {10000, "MACINTOSH"},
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

// Runs the conversion of AInput into AOutput. AOnInvalid is called at a sequence the conversion
// rejects, with the rest of the input; it returns how many input bytes to skip after appending
// its own replacement to AOutput, or 0 to give up.
template <class TOnInvalid>
bool Convert(const TyaIconv &ACd, const QByteArray &AInput, QByteArray &AOutput, TOnInvalid AOnInvalid) {
  char *in = const_cast<char *>(AInput.constData());
  size_t inLeft = static_cast<size_t>(AInput.size());
  QByteArray buffer(4096, Qt::Uninitialized);
  while (inLeft > 0) {
    char *out = buffer.data();
    size_t outLeft = static_cast<size_t>(buffer.size());
    const size_t rc = iconv(ACd.Handle(), &in, &inLeft, &out, &outLeft);
    AOutput.append(buffer.constData(), buffer.size() - static_cast<qsizetype>(outLeft));
    if (rc != static_cast<size_t>(-1))
      continue;
    if (errno == E2BIG)
      continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end of the input.
    const size_t skip = AOnInvalid(in, inLeft, AOutput);
    if (skip == 0 || skip > inLeft)
      return false;
    in += skip;
    inLeft -= skip;
    iconv(ACd.Handle(), nullptr, nullptr, nullptr, nullptr);
  }
  // Flush a stateful encoding's closing sequence.
  char *out = buffer.data();
  size_t outLeft = static_cast<size_t>(buffer.size());
  iconv(ACd.Handle(), nullptr, nullptr, &out, &outLeft);
  AOutput.append(buffer.constData(), buffer.size() - static_cast<qsizetype>(outLeft));
  return true;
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

bool TyaTextEncoding::Decode(const QByteArray &AData, QString &AText, bool ALenient) const {
  if (FName.isEmpty())
    return false;
  TyaIconv cd(KInternal, FName.constData());
  if (!cd.Valid())
    return false;
  QByteArray utf16;
  const bool ok = Convert(cd, AData, utf16, [ALenient](const char *AAt, size_t, QByteArray &AOutput) -> size_t {
    if (!ALenient)
      return 0;
    const char16_t unit = static_cast<unsigned char>(*AAt);
    AOutput.append(reinterpret_cast<const char *>(&unit), 2);
    return 1;
  });
  if (!ok)
    return false;
  AText = QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
  return true;
}

bool TyaTextEncoding::Encode(const QString &AText, QByteArray &AData) const {
  if (FName.isEmpty())
    return false;
  TyaIconv cd(FName.constData(), KInternal);
  if (!cd.Valid())
    return false;
  const QByteArray input(reinterpret_cast<const char *>(AText.utf16()), AText.size() * 2);
  QByteArray output;
  const bool ok = Convert(cd, input, output, [](const char *AAt, size_t ALeft, QByteArray &AOutput) -> size_t {
    if (ALeft < 2)
      return 0;
    AOutput.append('?');
    const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(AAt[0]) |
                                                (static_cast<unsigned char>(AAt[1]) << 8));
    return QChar::isHighSurrogate(unit) && ALeft >= 4 ? 4 : 2;
  });
  if (!ok)
    return false;
  AData = output;
  return true;
}
