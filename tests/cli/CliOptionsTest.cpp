#include "cli/CliOptions.h"
#include "app/uUtils.h"
#include "cli/CliGrabber.h"
#include "cli/CliReport.h"

#include <gtest/gtest.h>

namespace {
QStringList Args(std::initializer_list<const char *> AArgs) {
  QStringList list;
  for (const char *arg : AArgs)
    list << QString::fromUtf8(arg);
  return list;
}
} // namespace

TEST(CliOptions, ParsesOverridesAndCompletesTheUrl) {
  TyaCliOptions options;
  QString error;
  ASSERT_TRUE(ParseCliOptions(Args({"-o",
                                    "pics",
                                    "--types",
                                    "audio",
                                    "--depth",
                                    "2",
                                    "--limits",
                                    "0",
                                    "--files",
                                    "4",
                                    "--connections",
                                    "10",
                                    "--retries",
                                    "0",
                                    "--timeout",
                                    "500",
                                    "--save-type",
                                    "1",
                                    "--max-per-host",
                                    "3",
                                    "--render",
                                    "always",
                                    "--quiet",
                                    "--no-extended-links",
                                    "--no-resume",
                                    "--no-skip",
                                    "www.example.test/a.html"}),
                              options, error))
      << error.toStdString();
  EXPECT_EQ(options.Url, QStringLiteral("http://www.example.test/a.html"));
  EXPECT_EQ(*options.OutputDir, QStringLiteral("pics"));
  EXPECT_TRUE(options.FileTypes->contains(QStringLiteral(".mp3")));
  EXPECT_EQ(*options.Depth, 2);
  EXPECT_EQ(*options.Limits, 0);
  EXPECT_EQ(*options.Files, 4);
  EXPECT_EQ(*options.Connections, 10);
  EXPECT_EQ(*options.Retries, 0);
  EXPECT_EQ(*options.TimeOut, 500);
  EXPECT_EQ(*options.SaveType, 1);
  EXPECT_EQ(*options.MaxPerHost, 3);
  EXPECT_EQ(*options.RenderPages, 2);
  EXPECT_TRUE(options.Quiet);
  EXPECT_FALSE(options.ListOnly);
  EXPECT_TRUE(options.NoExtendedLinks);
  EXPECT_TRUE(options.NoResume);
  EXPECT_TRUE(options.NoSkip);
}

TEST(CliOptions, UnsetOptionsLeaveTheSettings) {
  TyaCliOptions options;
  QString error;
  ASSERT_TRUE(ParseCliOptions(Args({"http://h/"}), options, error));
  EXPECT_FALSE(options.OutputDir || options.FileTypes || options.Depth || options.Files || options.Connections ||
               options.NoExtendedLinks || options.RenderPages || options.NoResume || options.NoSkip);
}

TEST(CliOptions, UsageErrors) {
  const struct {
    std::initializer_list<const char *> Args;
    const char *Needle;
  } cases[] = {
      {{}, "start URL"},
      {{"http://a/", "http://b/"}, "one start URL"},
      {{"--input", "list.txt", "http://a/"}, "not both"},
      {{"--list-only", "--input", "list.txt"}, "--input"},
      {{"--connections", "11", "http://a/"}, "--connections"},
      {{"--files", "x", "http://a/"}, "--files"},
      {{"--limits", "3", "http://a/"}, "--limits"},
      {{"--max-per-host", "-1", "http://a/"}, "--max-per-host"},
      {{"--types", ";", "http://a/"}, "--types"},
      // A word that is no group and no known extension is a slip, not a file type.
      {{"--types", "imgae", "http://a/"}, "\"imgae\" is no group"},
      {{"--types", "jpg;imgae", "http://a/"}, "write \".imgae\""},
      {{"--render", "sometimes", "http://a/"}, "--render takes never, auto or always"},
      {{"--bogus", "http://a/"}, "bogus"},
      // Start arguments that name nothing to read.
      {{"not a url"}, "not a usable start URL"},
      {{"127.0.0.1:8080/page"}, "did you mean http://127.0.0.1:8080/page"},
      {{"javascript:alert(1)"}, "not a usable start URL"},
      {{"mailto:a@b.test"}, "not a usable start URL"},
      {{"-"}, "not a usable start URL"},
      {{"http://"}, "not a usable start URL"},
      {{"file:///etc/passwd"}, "not a usable start URL"},
      {{"http://h.test/a\x1b[2J"}, "control characters"},
  };
  for (const auto &c : cases) {
    TyaCliOptions options;
    QString error;
    EXPECT_FALSE(ParseCliOptions(Args(c.Args), options, error)) << c.Needle;
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.Needle))) << error.toStdString();
  }
}

TEST(CliOptions, UsableStartUrls) {
  for (const char *url : {"http://h.test/", "HTTPS://h.test:8443/a?b=c", "ftp://u:p@h.test/x.jpg",
                          "http://127.0.0.1:8080/page", "www.h.test/page"}) {
    TyaCliOptions options;
    QString error;
    EXPECT_TRUE(ParseCliOptions(Args({url}), options, error)) << url << ": " << error.toStdString();
  }
  EXPECT_TRUE(IsAbsoluteUrl(QStringLiteral("mms://h/x.wmv")));
  EXPECT_FALSE(IsAbsoluteUrl(QStringLiteral("h.test/a.jpg")));
  EXPECT_FALSE(IsAbsoluteUrl(QStringLiteral("127.0.0.1:8080/a.jpg")));
}

TEST(CliOptions, FileTypesFromGroupsOrExtensions) {
  for (const char *types : {"image", "pdf;zip", "mp4", "svg", ".imgae", "jpg; .own"}) {
    TyaCliOptions options;
    QString error;
    EXPECT_TRUE(ParseCliOptions(Args({"--types", types, "http://a/"}), options, error))
        << types << ": " << error.toStdString();
  }
  EXPECT_EQ(ResolveFileTypes(QStringLiteral("Image")), QStringLiteral(".jpg;.jpeg;.bmp;.png;.jpe"));
  EXPECT_EQ(ResolveFileTypes(QStringLiteral("jpg; .PNG;;gif")), QStringLiteral(".jpg;.PNG;.gif"));
  EXPECT_EQ(ResolveFileTypes(QStringLiteral(" ; ")), QString());
}

TEST(CliOptions, StartUrlIsCompletedAsTheMainWindowDoes) {
  EXPECT_EQ(CompleteStartUrl(QStringLiteral("WWW.h.test ")), QStringLiteral("http://WWW.h.test"));
  // A leading blank is only trimmed: the text no longer starts with "www" as typed.
  EXPECT_EQ(CompleteStartUrl(QStringLiteral(" www.h.test")), QStringLiteral("www.h.test"));
  EXPECT_EQ(CompleteStartUrl(QStringLiteral("https://h.test/")), QStringLiteral("https://h.test/"));
}

TEST(CliGrabber, SaveFolderResolution) {
  TyaDownloadSettings settings;
  settings.SetSavePath(QStringLiteral("/data/Downloads"));
  TyaCliOptions options;
  options.Url = QStringLiteral("http://h.test:8080/gallery/index.html");

  settings.SetUseSiteAsDir(true);
  EXPECT_EQ(TyaCliGrabber::ResolveSavePath(options, settings), QStringLiteral("/data/Downloads/h.test:8080"));
  settings.SetUseSiteAsDir(false);
  EXPECT_EQ(TyaCliGrabber::ResolveSavePath(options, settings), QStringLiteral("/data/Downloads"));
  // Credentials never name a folder.
  settings.SetUseSiteAsDir(true);
  options.Url = QStringLiteral("http://user:secret@h.test:8080/");
  EXPECT_EQ(TyaCliGrabber::ResolveSavePath(options, settings), QStringLiteral("/data/Downloads/h.test:8080"));
  settings.SetUseSiteAsDir(false);
  options.OutputDir = QStringLiteral("pics");
  EXPECT_EQ(TyaCliGrabber::ResolveSavePath(options, settings), QStringLiteral("/data/Downloads/pics"));
  options.OutputDir = QStringLiteral("/tmp/out");
  EXPECT_EQ(TyaCliGrabber::ResolveSavePath(options, settings), QStringLiteral("/tmp/out"));
}

TEST(CliReport, ProgressAndSummaryTexts) {
  EXPECT_EQ(FormatDuration(65), QStringLiteral("1:05"));
  EXPECT_EQ(FormatDuration(3 * 3600 + 4), QStringLiteral("3:00:04"));
  EXPECT_EQ(FormatDuration(-1), QStringLiteral("--:--"));

  TyaDownloadProgress progress{3, 10, 2 * 1024 * 1024, 512 * 1024, 90};
  EXPECT_EQ(FormatProgressLine(progress), QStringLiteral("Downloading 3/10 files, 2.05M, 512.00K/s, 1:30 left"));

  TyaRunSummary summary;
  summary.Finished = 2;
  summary.Failed = 1;
  summary.Folder = QStringLiteral("/out");
  summary.Failures << QStringLiteral("http://h/x.jpg: Not Found");
  const QString text = FormatSummary(summary);
  EXPECT_TRUE(text.startsWith(QStringLiteral("Finished 2, failed 1, skipped 0;"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("failed: http://h/x.jpg: Not Found")));
}

TEST(CliReport, OutsideTextIsEscapedAndPasswordsMasked) {
  const struct {
    const char16_t *Raw;
    const char *Shown;
  } cases[] = {
      {u"HTTP/1.1 404 \x1b]0;TITLE\x07\x1b[2J", "HTTP/1.1 404 \\x1b]0;TITLE\\x07\\x1b[2J"},
      {u"a\tb\nc\rd\x7f", "a\\x09b\\x0ac\\x0dd\\x7f"},
      {u"\u009b31m caf\u00e9", "\\u009b31m caf\u00e9"},
      {u"http://user:secret@h.test/p#x", "http://user:***@h.test/p#x"},
      {u"reading ftp://u:p:q@h.test:21/ and http://h.test/a@b", "reading ftp://u:***@h.test:21/ and http://h.test/a@b"},
      {u"http://user@h.test/", "http://user@h.test/"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CliSafeText(QString::fromUtf16(c.Raw)).toStdString(), c.Shown);

  TyaRunSummary summary;
  summary.Failed = 1;
  summary.Failures << QStringLiteral("http://h/x.jpg: bad\nline");
  EXPECT_TRUE(FormatSummary(summary).contains(QStringLiteral("  failed: http://h/x.jpg: bad\\x0aline\n")));
}

TEST(CliOptions, SizeAndPixelFilters) {
  const struct {
    const char *Text;
    qint64 Bytes; // -1: refused
  } sizes[] = {{"0", 0},        {"1500", 1500}, {"200K", 200 * 1024}, {"2m", 2 * 1024 * 1024},
               {" 3 k ", 3072}, {"1.5M", -1},   {"-1", -1},           {"12G", -1},
               {"K", -1},       {"", -1}};
  for (const auto &c : sizes) {
    const std::optional<qint64> bytes = ParseByteSize(QLatin1String(c.Text));
    EXPECT_EQ(bytes.value_or(-1), c.Bytes) << c.Text;
  }
  TyaCliOptions options;
  QString error;
  ASSERT_TRUE(ParseCliOptions(Args({"--min-size", "10K", "--max-size", "1M", "--min-width", "800", "--min-height",
                                    "600", "--skip-thumbnails", "http://h/"}),
                              options, error))
      << error.toStdString();
  EXPECT_EQ(*options.MinSize, 10 * 1024);
  EXPECT_EQ(*options.MaxSize, 1024 * 1024);
  EXPECT_EQ(*options.MinWidth, 800);
  EXPECT_EQ(*options.MinHeight, 600);
  EXPECT_TRUE(options.SkipThumbnails);
  for (const auto &args : {Args({"--min-size", "big", "http://h/"}), Args({"--min-width", "0", "http://h/"}),
                           Args({"--min-size", "2M", "--max-size", "1M", "http://h/"})}) {
    TyaCliOptions refused;
    EXPECT_FALSE(ParseCliOptions(args, refused, error)) << args.join(QLatin1Char(' ')).toStdString();
  }
}
