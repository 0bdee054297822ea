// Drives the picture header reader over arbitrary bytes. The input is copied into a buffer of its
// exact length, so the address sanitizer catches any read past the end. Besides the sanitizers
// it checks that a size is only ever answered within the believable range, and that cutting the
// bytes short never makes up another size than the whole ones give. Start it with
// fuzz/image_header.dict to reach the deeper JPEG, WebP and HEIF paths.
#include "Lib/Download/yImageHeader.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

TyaImageHeader Read(const uint8_t *AData, size_t ASize) {
  std::unique_ptr<char[]> copy(new char[ASize ? ASize : 1]);
  if (ASize)
    std::memcpy(copy.get(), AData, ASize);
  return ReadImageHeader(QByteArrayView(copy.get(), static_cast<qsizetype>(ASize)));
}

void CheckRange(const TyaImageHeader &AHeader) {
  if (AHeader.HasSize() != (AHeader.Width != 0) || AHeader.HasSize() != (AHeader.Height != 0))
    std::abort();
  if (AHeader.Width < 0 || AHeader.Height < 0 || AHeader.Width > cMaxImageSide || AHeader.Height > cMaxImageSide)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
  const TyaImageHeader whole = Read(AData, ASize);
  CheckRange(whole);
  if (ASize > 1) {
    const TyaImageHeader cut = Read(AData, ASize / 2);
    CheckRange(cut);
    // Only BMFF boxes may read differently when cut (a box then ends at the cut), so the
    // others must agree whenever both have a size.
    if (cut.HasSize() && whole.HasSize() && cut.Format != yifAvif && cut.Format != yifHeif &&
        (cut.Width != whole.Width || cut.Height != whole.Height))
      std::abort();
  }
  return 0;
}
