// The review pane against nginx serving a gallery of pictures of known pixel sizes: a real Find
// fills it (every type, image replies, thumbnails inside links), each file's preview tells its
// size and pixel size, the filters and check commands choose, "Download selected" hands over
// exactly the chosen files, and thumbnails are made for the cells on screen only. The models run
// under QAbstractItemModelTester.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDialog>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include "Lib/Download/yAnalysis.h"
#include "Lib/Download/yDownload.h"
#include "Lib/Download/yFindFilter.h"
#include "Lib/Download/yPreviewStore.h"
#include "app/uReviewModel.h"
#include "app/uReviewPane.h"
#include "app/uThumbnails.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Wait.h"

namespace {

// Checks the review pane end to end, with real requests to a local nginx instead of faked replies.
// SetUp copies the gallery into a temporary web root, starts the server on it and builds a fresh
// pane; Find() then runs an analysis whose found files go straight into the pane, and returns when
// their previews are in. The tests set filters and click buttons through the pane's widgets, then
// read the outcome from its two models and from the server's request log. Source rows come from
// Model(), but the views use rows of FilterModel(), so an index must be mapped before it is used
// in a view.
const QString cGallery = QStringLiteral(KESTRUP_TEST_DATA "/gallery");

// A file that can't be opened gives an empty array, so a wrong APath surfaces later, as a mismatch
// in the test that uses the bytes.
QByteArray GalleryFile(const QString &APath) {
  QFile file(cGallery + QLatin1Char('/') + APath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives each test its own server, web root and pane. The preview store is reached through a global
// function and outlives them, so it has to be emptied on both sides of a test.
class ReviewPane : public ::testing::Test {
protected:
  void SetUp() override {
    // Previews kept from an earlier test would otherwise answer for this one and upset the request
    // counts taken from the server's log.
    PreviewStore().Clear();
    QDirIterator it(cGallery, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      // Cutting off the gallery folder and its slash leaves the relative path, so big/boats.png is
      // served as /g/big/boats.png.
      WriteTestFile(FRoot.path(), QStringLiteral("g/") + file.mid(cGallery.size() + 1),
                    GalleryFile(file.mid(cGallery.size() + 1)));
    }
    FNginx.SetRoot(FRoot.path());
    // When this assertion fails, gtest skips the test body but still calls TearDown, which copes
    // with pointers that were never set.
    ASSERT_TRUE(FNginx.Start()) << FNginx.Log().toStdString();
    FPane = std::make_unique<TfrmReview>();
    // Fatal mode aborts the run at the first broken model rule, so the testers must be attached
    // before Find() adds any rows.
    FModelTester = std::make_unique<QAbstractItemModelTester>(&FPane->Model(),
                                                              QAbstractItemModelTester::FailureReportingMode::Fatal);
    FFilterTester = std::make_unique<QAbstractItemModelTester>(&FPane->FilterModel(),
                                                               QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  void TearDown() override {
    // The testers watch models that belong to the pane, so they go before it.
    FFilterTester.reset();
    FModelTester.reset();
    FPane.reset();
    PreviewStore().Clear();
  }

  // A Find of APath: every type group and image reply, each file into the pane; then waits
  // until every preview has come.
  void Find(const char *APath) {
    TyaAnalysisController analysis;
    analysis.AnalysisInfo().SetMaxDepth(1);
    analysis.AnalysisInfo().SetFileTypes(FindFileTypes());
    analysis.AnalysisInfo().SetReportImageReplies(true);
    analysis.AnalysisInfo().SetReadTimeOut(5000);
    bool finished = false;
    // Files are handed over while the analysis is still running, so the model grows row by row
    // under the testers, as it would in use.
    analysis.SetOnFileFound([this](const TyaFoundFile &AFile) { FPane->AddFile(AFile); });
    analysis.SetOnAllFinished([&](TyaComponent *) { finished = true; });
    analysis.Prepare();
    analysis.Start(FNginx.Url(QLatin1String(APath)), true);
    // The wait also keeps analysis and finished alive, since both are locals that the running Find
    // still uses.
    ASSERT_TRUE(WaitUntil([&] { return finished; }, 20000));
    // Only valid after the first wait: before any file is found, 0 previews equal 0 rows and this
    // would pass at once.
    ASSERT_TRUE(WaitUntil([&] { return FPane->Model().PreviewedCount() == FPane->Model().rowCount(); }, 20000));
  }

  // The names (below /g/) of the files shown, in the order found.
  QStringList Shown() const {
    QStringList names;
    const TyaReviewFilterModel &filter = FPane->FilterModel();
    for (int i = 0; i < filter.rowCount(); ++i)
      names << filter.EntryAt(filter.index(i, 0)).File.Url.mid(FNginx.Url(QStringLiteral("/g/")).size());
    // Sorted in the same way as Names(), so a comparison tells which files are shown and does not
    // depend on the model's order.
    names.sort();
    return names;
  }

  // Declared before the server, so it is destroyed after it and the web root outlasts the nginx
  // object.
  QTemporaryDir FRoot;
  NginxServer FNginx;
  std::unique_ptr<TfrmReview> FPane;
  std::unique_ptr<QAbstractItemModelTester> FModelTester;
  std::unique_ptr<QAbstractItemModelTester> FFilterTester;
};

// Builds an expected list that can be compared with Shown(): same relative paths, same sorting.
QStringList Names(std::initializer_list<const char *> ANames) {
  QStringList names;
  for (const char *name : ANames)
    names << QLatin1String(name);
  names.sort();
  return names;
}

} // namespace

// What the details list tells of each file, from one preview request per file.
TEST_F(ReviewPane, DetailsFromThePreviews) {
  Find("/g/index.html");
  const TyaReviewModel &model = FPane->Model();
  ASSERT_EQ(model.rowCount(), 8);
  // Path and Linked are relative to /g/. Pixels is empty where no pixel size can be told, as for
  // the undecodable broken.jpg and the PDF; Linked names the large picture that a thumbnail's link
  // leads to, and is empty for files without one.
  const struct {
    const char *Path;
    const char *Type;
    const char *Pixels;
    qint64 Size;
    const char *Linked;
  } cases[] = {
      {"big/harbour.jpg", "JPG", "1600 \u00d7 1200", 13062, ""},
      {"thumbs/harbour.jpg", "JPG", "160 \u00d7 120", 748, "big/harbour.jpg"},
      {"big/boats.png", "PNG", "800 \u00d7 600", 85306, ""},
      {"thumbs/boats.png", "PNG", "80 \u00d7 60", 1730, "big/boats.png"},
      {"lanterns.webp", "WEBP", "640 \u00d7 480", 1580, ""},
      {"icon.gif", "GIF", "32 \u00d7 32", 71, ""},
      {"broken.jpg", "JPG", "", 3000, ""},
      {"notes.pdf", "PDF", "", 20000, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path);
    // Rows are looked up by URL because the order in which files are found is not part of the
    // test.
    const int row = model.RowOfUrl(FNginx.Url(QStringLiteral("/g/") + QLatin1String(c.Path)));
    ASSERT_GE(row, 0);
    EXPECT_EQ(model.data(model.index(row, yrcType)).toString(), QLatin1String(c.Type));
    // The multiplication sign takes two bytes in UTF-8, so reading this text as Latin-1 would turn
    // it into two characters.
    EXPECT_EQ(model.data(model.index(row, yrcPixels)).toString(), QString::fromUtf8(c.Pixels));
    // The sort role gives the size as a plain number, so 13062 can be compared exactly instead of
    // as rounded display text.
    EXPECT_EQ(model.data(model.index(row, yrcSize), cReviewSortRole).toLongLong(), c.Size);
    EXPECT_EQ(model.data(model.index(row, yrcPage)).toString(), FNginx.Url(QStringLiteral("/g/index.html")));
    EXPECT_EQ(model.Entry(row).File.LinkedPicture,
              *c.Linked ? FNginx.Url(QStringLiteral("/g/") + QLatin1String(c.Linked)) : QString());
  }
  EXPECT_EQ(
      model.data(model.index(model.RowOfUrl(FNginx.Url(QStringLiteral("/g/big/boats.png"))), yrcTitle)).toString(),
      QStringLiteral("Boats"));
}

TEST_F(ReviewPane, FiltersChooseWhatIsShownAndSelected) {
  Find("/g/index.html");
  // Pictures by default, their thumbnails left out once the pictures are known.
  const QStringList pictures = Names({"big/boats.png", "big/harbour.jpg", "broken.jpg", "icon.gif", "lanterns.webp"});
  EXPECT_TRUE(WaitUntil([&] { return Shown() == pictures; })) << Shown().join(u' ').toStdString();
  // The five pictures add up to 85306 + 13062 + 3000 + 71 + 1580 = 103019 bytes, and 103019 / 1024
  // is 100.6. The 8 counts the hidden thumbnails and the PDF too.
  EXPECT_TRUE(WaitUntil([&] {
    return FPane->SelectionLabel()->text().startsWith(QStringLiteral("5 of 8 files selected, 100.6 kB"));
  })) << FPane->SelectionLabel()->text().toStdString();

  // Puts the filters back to the defaults checked above, so that each case changes only what it
  // names and the order of the cases doesn't matter.
  const auto reset = [this] {
    FPane->SkipThumbnailsBox()->setChecked(true);
    for (const char *group : {"Image", "WebImages"})
      FPane->TypeBox(QLatin1String(group))->setChecked(true);
    FPane->TypeBox(QStringLiteral("Docs"))->setChecked(false);
    // Zero means no limit: broken.jpg has no pixel size, yet it is shown at a minimum width of 0
    // and disappears at 500.
    for (QSpinBox *box : {FPane->MinSizeBox(), FPane->MaxSizeBox(), FPane->MinWidthBox(), FPane->MinHeightBox()})
      box->setValue(0);
    FPane->UrlTextBox()->clear();
    FPane->OtherTypesBox()->clear();
  };
  // For the two size cases, boats.png with 85306 bytes is the only picture above 20 KiB (20480
  // bytes) and also the only one above 50 KiB (51200 bytes).
  const struct {
    const char *Name;
    std::function<void()> Change;
    QStringList Shown;
  } cases[] = {
      {"thumbnails too", [this] { FPane->SkipThumbnailsBox()->setChecked(false); },
       Names({"big/boats.png", "big/harbour.jpg", "broken.jpg", "icon.gif", "lanterns.webp", "thumbs/boats.png",
              "thumbs/harbour.jpg"})},
      {"at least 500 pixels wide", [this] { FPane->MinWidthBox()->setValue(500); },
       Names({"big/boats.png", "big/harbour.jpg", "lanterns.webp"})},
      {"at least 500 wide and 1000 high",
       [this] {
         FPane->MinWidthBox()->setValue(500);
         // Both limits must hold together: boats.png (800 by 600) and lanterns.webp (640 by 480)
         // are wide enough but too low, which leaves harbour.jpg with 1600 by 1200.
         FPane->MinHeightBox()->setValue(1000);
       },
       Names({"big/harbour.jpg"})},
      {"documents only",
       [this] {
         FPane->TypeBox(QStringLiteral("Image"))->setChecked(false);
         FPane->TypeBox(QStringLiteral("WebImages"))->setChecked(false);
         FPane->TypeBox(QStringLiteral("Docs"))->setChecked(true);
       },
       Names({"notes.pdf"})},
      {"another extension",
       [this] {
         FPane->TypeBox(QStringLiteral("Image"))->setChecked(false);
         // Typed extensions add to the checked groups, whatever their case and with a space after
         // the semicolon. notes.pdf comes in although Docs is off, and lanterns.webp stays because
         // WebImages is still checked.
         FPane->OtherTypesBox()->setText(QStringLiteral("PDF; gif"));
       },
       Names({"icon.gif", "lanterns.webp", "notes.pdf"})},
      {"at least 20 KiB", [this] { FPane->MinSizeBox()->setValue(20); }, Names({"big/boats.png"})},
      // The boats picture goes, so its thumbnail comes back.
      {"at most 50 KiB", [this] { FPane->MaxSizeBox()->setValue(50); },
       Names({"big/harbour.jpg", "broken.jpg", "icon.gif", "lanterns.webp", "thumbs/boats.png"})},
      {"url text",
       [this] {
         FPane->SkipThumbnailsBox()->setChecked(false);
         // Capitals on purpose: the URLs contain thumbs/ in lower case, so the match has to ignore
         // case.
         FPane->UrlTextBox()->setText(QStringLiteral("THUMBS/"));
       },
       Names({"thumbs/boats.png", "thumbs/harbour.jpg"})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    reset();
    c.Change();
    // Compared without waiting, so a changed widget has to reach the filter model before its
    // setter returns.
    EXPECT_EQ(Shown().join(u' ').toStdString(), c.Shown.join(u' ').toStdString());
  }
  reset();

  // The check commands act on what is shown; hidden files keep their check.
  TyaReviewFilterModel &filter = FPane->FilterModel();
  QSignalSpy requested(FPane.get(), &TfrmReview::downloadRequested);
  // Narrows the view to boats.png, harbour.jpg and lanterns.webp; broken.jpg and icon.gif are
  // hidden but still checked.
  FPane->MinWidthBox()->setValue(500);
  QTest::mouseClick(FPane->findChild<QPushButton *>(QStringLiteral("btnReviewNone")), Qt::LeftButton);
  // Selection() counts files that are both checked and shown, so the two hidden ones don't count
  // and there is nothing to download.
  EXPECT_EQ(filter.Selection().Files, 0);
  EXPECT_FALSE(FPane->DownloadButton()->isEnabled());
  // One file checked in the grid with the keyboard, then the others inverted.
  FPane->ThumbnailView()->setCurrentIndex(filter.index(0, yrcCard));
  FPane->ThumbnailView()->setFocus();
  QTest::keyClick(FPane->ThumbnailView(), Qt::Key_Space);
  EXPECT_EQ(filter.Selection().Files, 1);
  // Which of the three files is in row 0 depends on the model's order, so its URL is noted for the
  // expected list below.
  const QString first = filter.EntryAt(filter.index(0, 0)).File.Url;
  QTest::mouseClick(FPane->findChild<QPushButton *>(QStringLiteral("btnReviewInvert")), Qt::LeftButton);
  // Of three shown files one was checked, so inverting leaves the other two.
  EXPECT_EQ(filter.Selection().Files, 2);
  FPane->MinWidthBox()->setValue(0);
  // Those two plus broken.jpg and icon.gif, whose checks neither command touched, make 4.
  EXPECT_EQ(filter.Selection().Files, 4) << "the files hidden meanwhile kept their checks";
  ASSERT_TRUE(FPane->DownloadButton()->isEnabled());
  QTest::mouseClick(FPane->DownloadButton(), Qt::LeftButton);
  ASSERT_EQ(requested.size(), 1);
  QStringList urls;
  for (const TyaFoundFile &file : requested.at(0).at(0).value<QList<TyaFoundFile>>())
    urls << file.Url.mid(FNginx.Url(QStringLiteral("/g/")).size());
  urls.sort();
  QStringList expected = Names({"big/boats.png", "big/harbour.jpg", "lanterns.webp", "broken.jpg", "icon.gif"});
  // The five pictures less the one that the inversion unchecked.
  expected.removeOne(first.mid(FNginx.Url(QStringLiteral("/g/")).size()));
  EXPECT_EQ(urls, expected);
  // Four files are still chosen here, so this shows that the button also depends on the permission
  // and not on the selection alone.
  FPane->SetDownloadAllowed(false);
  EXPECT_FALSE(FPane->DownloadButton()->isEnabled());
}

// Thumbnails come for what is on screen: a small picture from its preview's bytes, a large one
// fetched whole (and then saved from that copy), an undecodable one shows its type's icon; a click
// on a thumbnail opens the picture large.
TEST_F(ReviewPane, ThumbnailsForTheCellsOnScreen) {
  FPane->SkipThumbnailsBox()->setChecked(false);
  // Large enough for the seven cards to be on screen together, as cells out of view get no
  // thumbnail.
  FPane->resize(1100, 900);
  FPane->show();
  Find("/g/index.html");
  QListView *view = FPane->ThumbnailView();
  const TyaReviewFilterModel &filter = FPane->FilterModel();
  ASSERT_EQ(filter.rowCount(), 7);
  const auto decoration = [&](const char *APath) {
    const int row = FPane->Model().RowOfUrl(FNginx.Url(QStringLiteral("/g/") + QLatin1String(APath)));
    return FPane->Model().data(FPane->Model().index(row, yrcCard), Qt::DecorationRole).value<QPixmap>();
  };
  // The pane may be idle for a moment before a fetch starts, so Busy() alone could end the wait
  // too early; the two decorations must have arrived as well. Each poll asks for a repaint of the
  // cells.
  ASSERT_TRUE(WaitUntil(
      [&] {
        view->viewport()->update();
        return !FPane->Busy() && !decoration("big/boats.png").isNull() && !decoration("broken.jpg").isNull();
      },
      20000));
  for (const char *path : {"big/harbour.jpg", "big/boats.png", "thumbs/boats.png", "lanterns.webp", "broken.jpg"}) {
    SCOPED_TRACE(path);
    const QPixmap pixmap = decoration(path);
    EXPECT_FALSE(pixmap.isNull());
    EXPECT_LE(pixmap.width(), 128);
    EXPECT_LE(pixmap.height(), 128);
  }
  // Scaled to fit 128 by 128 with its proportions kept: 1600 / 12.5 = 128 and 1200 / 12.5 = 96.
  EXPECT_EQ(decoration("big/harbour.jpg").size(), QSize(128, 96));
  EXPECT_EQ(decoration("thumbs/boats.png").size(), QSize(80, 60)) << "never scaled up";
  EXPECT_EQ(decoration("lanterns.webp").size(), QSize(128, 96));
  // Compared as QImage, whose equality looks at the pixels.
  EXPECT_EQ(decoration("broken.jpg").toImage(), FileTypeIcon(QStringLiteral(".jpg")).pixmap(QSize(128, 128)).toImage())
      << "an undecodable picture shows its type's icon";
  // The large picture was fetched whole for its thumbnail; its download asks nothing more.
  ASSERT_TRUE(PreviewStore().Find(FNginx.Url(QStringLiteral("/g/big/boats.png"))));
  QTemporaryDir out;
  TyaDownloadController controller;
  controller.DownloadInfo().SetOutputPath(out.path());
  // One thread and one connection keep the download from splitting into several requests, which
  // would blur the count below.
  controller.DownloadInfo().SetDownloadThreadCount(1);
  controller.DownloadInfo().SetPerThreadCount(1);
  bool finished = false;
  controller.SetOnAllFinished([&](TyaDownloadController *) { finished = true; });
  controller.AddTask(FNginx.Url(QStringLiteral("/g/big/boats.png")), QString(), ypsNone, QString(), QString(), false);
  controller.Start(ydmNormal);
  ASSERT_TRUE(WaitUntil([&] { return finished; }, 20000));
  EXPECT_EQ(FileSha256(out.filePath(QStringLiteral("boats.png"))),
            Sha256(GalleryFile(QStringLiteral("big/boats.png"))));
  // If the download had gone to the server instead of using the stored copy, the count would be at
  // least 3.
  EXPECT_EQ(FNginx.LoggedRequests("\"GET /g/big/boats.png").Requests, 2) << "its preview and its whole fetch";

  // A click on the harbour picture's thumbnail opens it large, at its own size when it fits.
  const int row = filter
                      .mapFromSource(FPane->Model().index(
                          FPane->Model().RowOfUrl(FNginx.Url(QStringLiteral("/g/big/harbour.jpg"))), 0))
                      .row();
  // visualRect() answers in viewport coordinates, so the click goes to the viewport and not to the
  // view itself.
  const QRect cell = view->visualRect(filter.index(row, yrcCard));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  QDialog *picture = FPane->findChild<QDialog *>(QStringLiteral("frmPictureView"));
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->isVisible());
  QLabel *label = picture->findChild<QLabel *>(QStringLiteral("lblPicture"));
  ASSERT_TRUE(WaitUntil([&] { return !label->pixmap().isNull(); }, 10000));
  const QSize shown = label->pixmap().size();
  EXPECT_LE(shown.width(), 1600);
  // The picture is 4:3 and may be shrunk to fit; the tolerance allows for rounding to whole
  // pixels.
  EXPECT_NEAR(double(shown.width()) / shown.height(), 4.0 / 3.0, 0.01);
  EXPECT_EQ(FPane->Model().Checked(FPane->Model().RowOfUrl(FNginx.Url(QStringLiteral("/g/big/harbour.jpg")))), true)
      << "opening a picture leaves its check alone";
}

// Sixty large pictures: every one gets its preview, but only the cells on screen are fetched whole
// for their thumbnails; scrolling brings the others.
TEST_F(ReviewPane, OnlyTheCellsOnScreenAreFetchedWhole) {
  QByteArray page = "<html><body>";
  for (int i = 0; i < 60; ++i) {
    // Two digits with a leading zero, so 7 gives many/p07.png; mid(5) below drops "many/" because
    // the page links relative to its own folder.
    const QString name = QStringLiteral("many/p%1.png").arg(i, 2, 10, QLatin1Char('0'));
    WriteTestFile(FRoot.path(), name, GalleryFile(QStringLiteral("big/boats.png")));
    page += "<img src=\"" + name.mid(5).toLatin1() + "\">";
  }
  WriteTestFile(FRoot.path(), QStringLiteral("many/index.html"), page + "</body></html>");
  // A small window, so that only some of the sixty cells fit on screen.
  FPane->resize(700, 420);
  FPane->show();
  Find("/many/index.html");
  ASSERT_EQ(FPane->FilterModel().rowCount(), 60);
  ASSERT_TRUE(WaitUntil([&] { return !FPane->Busy(); }, 20000));
  // Each file costs one preview request, so whatever exceeds 60 is a whole fetch. The pattern ends
  // in "p" to leave out the request for index.html.
  const int wholeOnScreen = FNginx.LoggedRequests("\"GET /many/p").Requests - 60;
  EXPECT_GT(wholeOnScreen, 0);
  EXPECT_LT(wholeOnScreen, 30);
  // Previews are partial requests answered with status 206, which tells them apart from the whole
  // fetches in the log.
  EXPECT_EQ(FNginx.LoggedRequests(" 206 ").Requests, 60) << "one preview per file";
  QScrollBar *bar = FPane->ThumbnailView()->verticalScrollBar();
  bar->setValue(bar->maximum());
  ASSERT_TRUE(WaitUntil(
      [&] {
        FPane->ThumbnailView()->viewport()->update();
        // Requires new whole fetches as well as an idle pane, because the pane is already idle
        // when scrolling starts.
        return FNginx.LoggedRequests("\"GET /many/p").Requests - 60 > wholeOnScreen && !FPane->Busy();
      },
      20000));
}
