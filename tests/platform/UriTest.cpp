#include "Lib/platform/yUri.h"

#include <gtest/gtest.h>

namespace {

struct UriCase {
  const char *Uri;
  const char *Protocol, *Username, *Password, *Host, *Port, *Path, *Document, *Params, *PathAndParams;
};

void ExpectParts(const UriCase &c) {
  SCOPED_TRACE(c.Uri);
  const TyaUri uri(QString::fromUtf8(c.Uri));
  EXPECT_EQ(uri.Protocol(), QString::fromUtf8(c.Protocol));
  EXPECT_EQ(uri.Username(), QString::fromUtf8(c.Username));
  EXPECT_EQ(uri.Password(), QString::fromUtf8(c.Password));
  EXPECT_EQ(uri.Host(), QString::fromUtf8(c.Host));
  EXPECT_EQ(uri.Port(), QString::fromUtf8(c.Port));
  EXPECT_EQ(uri.Path(), QString::fromUtf8(c.Path));
  EXPECT_EQ(uri.Document(), QString::fromUtf8(c.Document));
  EXPECT_EQ(uri.Params(), QString::fromUtf8(c.Params));
  EXPECT_EQ(uri.PathAndParams(), QString::fromUtf8(c.PathAndParams));
}

TEST(Uri, SplitsIntoItsParts) {
  for (const UriCase &c :
       {UriCase{"ftp://joe:secret@files.example.com:2121/pub/a.bin", "ftp", "joe", "secret", "files.example.com",
                "2121", "/pub/", "a.bin", "", "/pub/a.bin"},
        UriCase{"ftp://files.example.com/pub/a.bin", "ftp", "", "", "files.example.com", "", "/pub/", "a.bin", "",
                "/pub/a.bin"},
        UriCase{"ftp://host:abc/a.bin", "ftp", "", "", "host", "abc", "/", "a.bin", "", "/a.bin"},
        // Escaped "@", ":" and "/" in the login; an unescaped "@" in the password still parses.
        UriCase{"ftp://us%40er:p%3Aa%2Fss@host/x", "ftp", "us@er", "p:a/ss", "host", "", "/", "x", "", "/x"},
        UriCase{"ftp://user:p@ss@host/x", "ftp", "user", "p@ss", "host", "", "/", "x", "", "/x"},
        UriCase{"ftp://anonymous@host/", "ftp", "anonymous", "", "host", "", "/", "", "", "/"},
        UriCase{"http://host:8080/a/b/c.php?id=1&x=2#top", "http", "", "", "host", "8080", "/a/b/", "c.php", "id=1&x=2",
                "/a/b/c.php?id=1&x=2"},
        UriCase{"ftp://[::1]:2121/a.bin", "ftp", "", "", "[::1]", "2121", "/", "a.bin", "", "/a.bin"},
        UriCase{"ftp://host", "ftp", "", "", "host", "", "/", "", "", "/"}})
    ExpectParts(c);
}

} // namespace
