// Find in the main window against nginx: it reads the page as Download does and opens the review
// pane instead of downloading; "Download selected" downloads exactly the chosen files; the
// setting ReviewBeforeDownload makes Download stop at the review too.
#include "tests/UI/MainWindowTestSupport.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "Lib/Download/yDownload.h"
#include "app/uClientMaster.h"
#include "app/uReviewModel.h"
#include "app/uReviewPane.h"
#include "tests/support/Wait.h"

namespace {

// The file names (last URL part) the review pane holds, sorted.
QStringList ReviewedNames(TfrmReview *AReview) {
  QStringList names;
  for (int row = 0; row < AReview->Model().rowCount(); ++row)
    names << AReview->Model().Entry(row).File.Url.section(QLatin1Char('/'), -1);
  names.sort();
  return names;
}

TEST_F(MainWindowTest, FindReviewsThePageAndDownloadSelectedSavesExactlyTheChosenFiles) {
  const QStringList pictures = MakeGallery(QStringLiteral("find"), 4, 30000);
  TfrmMain *window = OpenWindow();
  // Find stands beside Download in the tool bar, the File menu and Quick Launch, on Ctrl+F5.
  QAction *find = window->Action(ymcFind);
  EXPECT_EQ(find->shortcut(), QKeySequence(QStringLiteral("Ctrl+F5")));
  EXPECT_EQ(find->text(), QStringLiteral("Find"));
  EXPECT_TRUE(window->findChild<QToolBar *>(QStringLiteral("tbMain"))->actions().contains(find));
  EXPECT_TRUE(window->findChild<QMenu *>(QStringLiteral("bsiFile"))->actions().contains(find));
  EXPECT_EQ(window->findChild<QToolButton *>(QStringLiteral("nbiFind"))->defaultAction(), find);

  window->UrlBox()->setEditText(GalleryUrl(QStringLiteral("find")));
  window->SavePathBox()->setText(SaveFolder());
  find->trigger();
  EXPECT_EQ(window->RunMode(), yrmAnalysing);
  EXPECT_FALSE(find->isEnabled());
  TfrmReview *review = window->Review();
  EXPECT_TRUE(review->isVisible());
  ASSERT_TRUE(WaitUntil([&] { return window->RunMode() == yrmIdle && !review->Busy(); }, 30000));
  // Every kind of file, nothing downloaded, the download list left alone.
  QStringList everything = QStringList(pictures) << QStringLiteral("notes.txt");
  everything.sort();
  EXPECT_EQ(ReviewedNames(review), everything);
  EXPECT_EQ(Controller().DownloadItemCount(), 0);
  EXPECT_TRUE(SavedFiles().isEmpty());
  EXPECT_TRUE(find->isEnabled());

  // Two pictures unchecked; the document is not shown (pictures are the default choice).
  TyaReviewModel &model = review->Model();
  model.SetChecked(
      {model.RowOfUrl(
           GalleryUrl(QStringLiteral("find")).replace(QStringLiteral("index.html"), QStringLiteral("photo-2.jpg"))),
       model.RowOfUrl(
           GalleryUrl(QStringLiteral("find")).replace(QStringLiteral("index.html"), QStringLiteral("photo-4.jpg")))},
      false);
  ASSERT_TRUE(review->DownloadButton()->isEnabled());
  QTest::mouseClick(review->DownloadButton(), Qt::LeftButton);
  EXPECT_FALSE(review->DownloadButton()->isEnabled()) << "not while the download runs";
  ASSERT_TRUE(WaitDownloadFinished());
  EXPECT_TRUE(SavedExactly(QStringLiteral("find"), {QStringLiteral("photo-1.jpg"), QStringLiteral("photo-3.jpg")}));
  EXPECT_EQ(ItemStates(), QList<int>(2, ypsFinished));
  EXPECT_TRUE(review->DownloadButton()->isEnabled());
}

TEST_F(MainWindowTest, ReviewBeforeDownloadMakesDownloadStopAtTheReview) {
  WriteSettings({QStringLiteral("ReviewBeforeDownload=1")});
  const QStringList pictures = MakeGallery(QStringLiteral("review"), 3, 20000);
  TfrmMain *window = OpenWindow();
  window->UrlBox()->setEditText(GalleryUrl(QStringLiteral("review")));
  window->SavePathBox()->setText(SaveFolder());
  window->Action(ymcDownload)->trigger();
  TfrmReview *review = window->Review();
  ASSERT_TRUE(WaitUntil([&] { return window->RunMode() == yrmIdle && !review->Busy(); }, 30000));
  EXPECT_TRUE(review->isVisible());
  // Download's own file types: the pictures, not the text file.
  EXPECT_EQ(ReviewedNames(review), pictures);
  EXPECT_EQ(Controller().DownloadItemCount(), 0);
  EXPECT_TRUE(SavedFiles().isEmpty());
}

// Find on a page that cannot be read says why in the pane as in the window, and the pane goes
// when the window closes.
TEST_F(MainWindowTest, FindOfAnUnreadablePageSaysWhyAndThePaneClosesWithTheWindow) {
  const QString url = FNginx.Url(QStringLiteral("/missing/index.html"));
  TfrmMain *window = OpenWindow();
  window->UrlBox()->setEditText(url);
  window->SavePathBox()->setText(SaveFolder());
  window->Action(ymcFind)->trigger();
  TfrmReview *review = window->Review();
  ASSERT_TRUE(WaitUntil([&] { return window->RunMode() == yrmIdle; }, 30000));
  EXPECT_EQ(window->StateText(), QStringLiteral("Failed."));
  EXPECT_TRUE(window->MessageText().startsWith(QStringLiteral("Cannot read %1: ").arg(url)))
      << window->MessageText().toStdString();
  EXPECT_EQ(review->findChild<QLabel *>(QStringLiteral("lblReviewStatus"))->text().toStdString(),
            window->MessageText().toStdString());
  EXPECT_EQ(review->Model().rowCount(), 0);
  EXPECT_FALSE(QFileInfo::exists(SaveFolder()));

  ASSERT_TRUE(review->isVisible());
  QPointer<TfrmReview> pane(review);
  window->close();
  ASSERT_TRUE(WaitUntil([&] { return window->ShutdownDone(); }, 30000));
  EXPECT_TRUE(pane.isNull() || !pane->isVisible());
  FWindow.reset();
  EXPECT_TRUE(pane.isNull());
}

} // namespace
