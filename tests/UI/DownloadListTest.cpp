// The download list window: its model follows the real list under QAbstractItemModelTester while
// nginx serves the files, the ".edl" lines keep rows and items aligned, the commands act on the
// selected rows, and the columns, tooltips, menus and texts behave as the window promises.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "Lib/Download/yDownload.h"
#include "Lib/UI/yClientMaster.h"
#include "Lib/UI/yCommonMaster.h"
#include "Lib/platform/yLangStr.h"
#include "app/uClientMaster.h"
#include "app/uDownloadList.h"
#include "app/uTableViewUtils.h"
#include "app/uUtils.h"
#include "tests/app/AppTestFiles.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/Wait.h"

namespace {
class DownloadListTest : public ::testing::Test {
protected:
  void SetUp() override {
    FList = ClientMaster().GetClientInstance<TfrmDownloadList>(&FHost);
    ASSERT_NE(FList, nullptr);
    FTester = std::make_unique<QAbstractItemModelTester>(FList->Model(),
                                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
    FHost.resize(800, 400);
    FHost.show();
  }
  void TearDown() override {
    Controller().Stop();
    PumpEvents(50);
    FTester.reset();
    SetConfirmBoxHandler(nullptr);
    ClearLangTable();
    delete FList;
    FreeClientMaster();
  }

  TyaDownloadController &Controller() const { return ClientMaster().DownloadController(); }
  TyaDownloadListModel &Model() const { return *FList->Model(); }
  QString Cell(int ARow, int AColumn, int ARole = Qt::DisplayRole) const {
    return Model().data(Model().index(ARow, AColumn), ARole).toString();
  }
  // Selects the view's rows that show these list rows.
  void Select(const QList<int> &AListRows) {
    QAbstractItemView *view = FList->TableView();
    const auto *proxy = qobject_cast<const QAbstractProxyModel *>(view->model());
    ASSERT_NE(proxy, nullptr);
    view->clearSelection();
    for (int row : AListRows)
      view->selectionModel()->select(proxy->mapFromSource(Model().index(row, 0)),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  void ExpectAligned() const {
    ASSERT_EQ(Model().rowCount(), Controller().DownloadItemCount());
    for (int row = 0; row < Model().rowCount(); ++row)
      EXPECT_EQ(Model().Item(row), Controller().GetDownloadItem(row)) << row;
  }

  TestHome FHome;
  QWidget FHost;
  TfrmDownloadList *FList = nullptr;
  std::unique_ptr<QAbstractItemModelTester> FTester;
};

TEST_F(DownloadListTest, ModelFollowsARealDownloadRun) {
  NginxServer nginx;
  nginx.SetRoot(FHome.Path() + QStringLiteral("www"));
  ASSERT_TRUE(nginx.Start()) << nginx.Log().toStdString();
  const QByteArray big = FixtureBytes(512 * 1024);
  WriteTestFile(FHome.Path(), QStringLiteral("www/big.bin"), big);
  WriteTestFile(FHome.Path(), QStringLiteral("www/small.jpg"), FixtureBytes(3000, 2));
  Controller().DownloadInfo().SetDownloadThreadCount(3);
  Controller().DownloadInfo().SetPerThreadCount(1);
  Controller().DownloadInfo().SetOutputPath(FHome.Path() + QStringLiteral("out"));

  const QString start = nginx.Url(QStringLiteral("/gallery/"));
  FList->AddNewTaskRecord(nginx.Url(QStringLiteral("/slow/big.bin")), start, QStringLiteral("Gallery"));
  FList->AddNewTaskRecord(nginx.Url(QStringLiteral("/small.jpg")), start, QString());
  FList->AddNewTaskRecord(nginx.Url(QStringLiteral("/missing/gone.jpg")), start, QString());
  ExpectAligned();
  EXPECT_EQ(Controller().GetDownloadItem(0)->TagText(), QStringLiteral("Gallery"));
  EXPECT_EQ(Cell(0, ydcReferer), start + QStringLiteral("[RefererTitle]=Gallery"));
  EXPECT_EQ(Cell(1, ydcReferer), start);

  // Progress reaches the view while the slow file runs.
  QStringList running;
  QObject::connect(&Model(), &QAbstractItemModel::dataChanged, [&] {
    if (Model().data(Model().index(0, ydcProgress), TyaDownloadListModel::PercentRole).toInt() >= 0)
      running << Cell(0, ydcProgress);
  });
  Controller().Start(ydmNormal);
  ASSERT_TRUE(WaitUntil([&] { return Controller().State() == yosNone; }, 30000));
  ASSERT_FALSE(running.isEmpty());
  EXPECT_TRUE(running.first().contains(QLatin1Char('%'))) << running.first().toStdString();
  EXPECT_TRUE(running.first().contains(QStringLiteral("/s"))) << running.first().toStdString();

  EXPECT_EQ(Cell(0, ydcStatus, TyaDownloadListModel::ValueRole), QString::number(ypsFinished));
  EXPECT_EQ(Cell(0, ydcProgress), QStringLiteral("512.00K, done"));
  EXPECT_EQ(Cell(0, ydcFileSize), QStringLiteral("512.00K"));
  EXPECT_EQ(Cell(2, ydcStatus, TyaDownloadListModel::ValueRole), QString::number(ypsFailed));
  // A failed item says why, on every cell.
  EXPECT_TRUE(Cell(2, ydcUrl, Qt::ToolTipRole).contains(QStringLiteral("404")))
      << Cell(2, ydcUrl, Qt::ToolTipRole).toStdString();
  EXPECT_EQ(Cell(2, ydcProgress), Cell(2, ydcUrl, Qt::ToolTipRole));
  EXPECT_EQ(Cell(0, ydcUrl, Qt::ToolTipRole), Cell(0, ydcUrl));
  EXPECT_EQ(Cell(0, ydcProgress, Qt::ToolTipRole), Cell(0, ydcProgress));

  // Removing and resetting keep the model and the list together.
  ASSERT_TRUE(Controller().DeleteTask(1));
  ExpectAligned();
  EXPECT_EQ(Cell(1, ydcUrl), nginx.Url(QStringLiteral("/missing/gone.jpg")));
  FList->Reset();
  EXPECT_EQ(Model().rowCount(), 0);
  FList->AddDownloadUrl(nginx.Url(QStringLiteral("/small.jpg")));
  ExpectAligned();
  EXPECT_EQ(Cell(0, ydcStatus, TyaDownloadListModel::ValueRole), QStringLiteral("0"));
}

TEST_F(DownloadListTest, ListLinesRoundTripAndLinesWithoutUrlAddNothing) {
  const QString in = FHome.WriteFile(QStringLiteral("Tasks/in.edl"),
                                     "3<>http://a.test/x.jpg\r\n"
                                     "0<><>0<>http://a.test/\r\n"
                                     "   \r\n"
                                     "4<>http://a.test/y.jpg<>1048576<>http://a.test/[RefererTitle]=T<>extra\r\n"
                                     "zz<>http://a.test/z.jpg<>big<>http://a.test/[RefererTitle]=a<>b\r\n"
                                     "2<>http://a.test/w.jpg<>0<>http://a.test/\r\n");
  FList->AddDownloadUrl(QStringLiteral("http://old.test/replaced.jpg"));
  FList->LoadFromFile(in);
  ExpectAligned();
  ASSERT_EQ(Model().rowCount(), 4);
  EXPECT_EQ(Controller().GetDownloadItem(0)->State(), ypsFinished);
  EXPECT_EQ(Controller().GetDownloadItem(1)->Referer(), QStringLiteral("http://a.test/"));
  EXPECT_EQ(Controller().GetDownloadItem(1)->TagText(), QStringLiteral("T"));
  EXPECT_EQ(Controller().GetDownloadItem(1)->FileSize(), 1048576);
  // Text where a number belongs reads as 0; a title holding "<>" is cut there.
  EXPECT_EQ(Controller().GetDownloadItem(2)->State(), ypsNone);
  EXPECT_EQ(Controller().GetDownloadItem(2)->TagText(), QStringLiteral("a"));
  // A download that never ended is not running after a load.
  EXPECT_EQ(Controller().GetDownloadItem(3)->State(), ypsNone);
  // Loaded while the list was updating: nothing was queued.
  EXPECT_EQ(Controller().Helper().PendingCount(), 0);

  const QString out = FHome.Path() + QStringLiteral("Tasks/out.edl");
  ASSERT_TRUE(FList->SaveToFile(out));
  EXPECT_EQ(ReadBytes(out), QByteArray("3<>http://a.test/x.jpg<>0<>http://a.test\r\n"
                                       "4<>http://a.test/y.jpg<>1048576<>http://a.test/[RefererTitle]=T\r\n"
                                       "0<>http://a.test/z.jpg<>0<>http://a.test/[RefererTitle]=a\r\n"
                                       "0<>http://a.test/w.jpg<>0<>http://a.test/\r\n"));
  FList->LoadFromFile(out);
  ASSERT_TRUE(FList->SaveToFile(out + QStringLiteral("2")));
  EXPECT_EQ(ReadBytes(out + QStringLiteral("2")), ReadBytes(out));

  // A missing file leaves the list empty; an empty list gives an empty file.
  FList->LoadFromFile(FHome.Path() + QStringLiteral("Tasks/none.edl"));
  EXPECT_EQ(Model().rowCount(), 0);
  ASSERT_TRUE(FList->SaveToFile(out));
  EXPECT_TRUE(ReadBytes(out).isEmpty());
}

// Found files become items with their title as it is; a title with the separator, line breaks or
// the escapes themselves survives a save and a load whole, one line per item.
TEST_F(DownloadListTest, FoundTitlesSurviveASaveAndALoad) {
  const QString titles[] = {QStringLiteral("a<>b"), QStringLiteral("two\nlines\r\nand<"),
                            QStringLiteral("&lt; & &amp; &#10;"), QStringLiteral("[RefererTitle]=x"), QString()};
  for (const QString &title : titles)
    FList->AddNewTaskRecord(QStringLiteral("http://a.test/%1.jpg").arg(Model().rowCount()),
                            QStringLiteral("http://a.test/"), title);
  ExpectAligned();
  ASSERT_EQ(Model().rowCount(), 5);
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(Controller().GetDownloadItem(row)->TagText(), titles[row]) << row;
    EXPECT_EQ(Controller().GetDownloadItem(row)->Referer(), QStringLiteral("http://a.test/")) << row;
  }

  const QString file = FHome.Path() + QStringLiteral("titles.edl");
  ASSERT_TRUE(FList->SaveToFile(file));
  EXPECT_EQ(ReadBytes(file).count("\r\n"), 5);
  FList->LoadFromFile(file);
  ExpectAligned();
  ASSERT_EQ(Model().rowCount(), 5);
  for (int row = 0; row < 5; ++row) {
    const TyaDownloadItem *item = Controller().GetDownloadItem(row);
    EXPECT_EQ(item->Url(), QStringLiteral("http://a.test/%1.jpg").arg(row));
    EXPECT_EQ(item->Referer(), QStringLiteral("http://a.test/")) << row;
    EXPECT_EQ(item->TagText(), titles[row]) << row;
  }
}

TEST_F(DownloadListTest, SizesShowInTheirUnits) {
  const struct {
    qint64 Size;
    const char *Text;
  } cases[] = {// After the first step units are 1000 of the one before, not 1024.
               {0, ""},
               {500, "0.49K"},
               {1048576, "1.02M"},
               {5LL * 1024 * 1024 * 1024, "5.24G"}};
  for (const auto &c : cases) {
    FList->AddDownloadUrl(QStringLiteral("http://a.test/%1").arg(c.Size));
    Controller().GetDownloadItem(Controller().DownloadItemCount() - 1)->SetFileSize(c.Size);
    EXPECT_EQ(Cell(Model().rowCount() - 1, ydcFileSize), QString::fromLatin1(c.Text)) << c.Size;
  }
}

// What an item keeps of an unfinished download, and a file an earlier run saved, show in the
// progress column; a running download counts its kept bytes in its percentage.
TEST_F(DownloadListTest, ProgressShowsKeptAndAlreadyDownloadedFiles) {
  const struct {
    TyaPersistentState State;
    qint64 Kept;
    qint64 Done;
    const char *Error;
    bool Already;
    const char *Text;
  } cases[] = {
      {ypsNone, 430, 0, "", false, "stopped, 43% kept"},
      {ypsFailed, 430, 0, "The download was stopped", false, "stopped, 43% kept"},
      {ypsFailed, 999, 0, "Connection reset", false, "Connection reset; 99% kept"},
      {ypsFailed, 0, 0, "Connection reset", false, "Connection reset"},
      {ypsNone, 0, 0, "", false, ""},
      {ypsFinished, 0, 0, "", true, "already downloaded"},
      {ypsStarting, 500, 100, "", false, "60%, 0/s, -:-- left"},
  };
  for (const auto &c : cases) {
    FList->AddDownloadUrl(QStringLiteral("http://127.0.0.1:1/f.bin"));
    const int row = Model().rowCount() - 1;
    TyaDownloadItem *item = Controller().GetDownloadItem(row);
    item->SetFileSize(1000);
    item->SetErrorMsg(QString::fromLatin1(c.Error));
    item->SetKeptBytes(c.Kept);
    item->SetAlreadyDownloaded(c.Already);
    item->SetProgress(c.Done, 0);
    item->SetStateField(c.State);
    EXPECT_EQ(Cell(row, ydcProgress), QString::fromLatin1(c.Text)) << c.Text;
  }
}

TEST_F(DownloadListTest, CommandsActOnTheSelectedRowsOfASortedView) {
  for (const char *name : {"c", "a", "d", "b"})
    FList->AddDownloadUrl(QStringLiteral("http://127.0.0.1:1/%1.jpg").arg(QLatin1String(name)));
  // Sorted by URL: the view shows a, b, c, d; list rows 1, 3, 0, 2.
  FList->TableView()->sortByColumn(ydcUrl, Qt::AscendingOrder);
  Select({1, 3});
  FList->StopSelectedTasks();
  EXPECT_EQ(Controller().State(), yosNone);

  FList->StartSelectedTasks();
  EXPECT_EQ(Controller().GetDownloadItem(1)->State(), ypsPending);
  EXPECT_EQ(Controller().GetDownloadItem(3)->State(), ypsPending);
  EXPECT_EQ(Controller().GetDownloadItem(0)->State(), ypsNone);
  EXPECT_EQ(Controller().State(), yosStart) << "started in single mode";
  EXPECT_EQ(Controller().Helper().PendingCount(), 2);

  // Stop Selected only takes them out of the queue.
  FList->StopSelectedTasks();
  EXPECT_EQ(Controller().GetDownloadItem(1)->State(), ypsNone);
  EXPECT_EQ(Controller().Helper().PendingCount(), 0);
  EXPECT_EQ(Controller().State(), yosStart);
  Controller().Stop();

  QStringList questions;
  bool answer = false;
  SetConfirmBoxHandler([&](const QString &AText, const QString &) {
    questions << AText;
    return answer;
  });
  FList->DeleteSelectedTasks();
  EXPECT_EQ(questions,
            QStringList{QStringLiteral(
                "Remove the selected rows from the list? Their downloads stop; files already saved stay on disk.")});
  EXPECT_EQ(Model().rowCount(), 4);
  answer = true;
  // A running download goes as well (the engine stops it first).
  Controller().GetDownloadItem(3)->SetState(ypsStarting);
  FList->DeleteSelectedTasks();
  ExpectAligned();
  ASSERT_EQ(Model().rowCount(), 2);
  EXPECT_EQ(Cell(0, ydcUrl), QStringLiteral("http://127.0.0.1:1/c.jpg"));
  EXPECT_EQ(Cell(1, ydcUrl), QStringLiteral("http://127.0.0.1:1/d.jpg"));
  // A running download is not queued a second time.
  Controller().GetDownloadItem(1)->SetState(ypsStarting);
  Select({1});
  FList->StartSelectedTasks();
  EXPECT_EQ(Controller().GetDownloadItem(1)->State(), ypsStarting);
  EXPECT_EQ(Controller().Helper().PendingCount(), 0);
  Controller().Stop();

  // The Delete key in the list asks the same question.
  questions.clear();
  answer = false;
  Select({0});
  FHost.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&FHost));
  FList->TableView()->setFocus();
  QTest::keyClick(FList->TableView(), Qt::Key_Delete);
  EXPECT_EQ(questions,
            QStringList{QStringLiteral(
                "Remove the selected rows from the list? Their downloads stop; files already saved stay on disk.")});
  EXPECT_EQ(Model().rowCount(), 2);

  Controller().GetDownloadItem(1)->SetState(ypsFailed);
  Controller().GetDownloadItem(0)->SetState(ypsFinished);
  FList->RestartAll();
  for (int row = 0; row < Model().rowCount(); ++row)
    EXPECT_EQ(Controller().GetDownloadItem(row)->State(), ypsNone);
}

// The vertical middle of the dark-or-light ink that differs from the background of ARect in
// AImage (the background: the colour of the rect's first pixel row's middle); -1 without ink.
double InkMiddle(const QImage &AImage, const QRect &ARect) {
  const QColor background = AImage.pixelColor(ARect.center().x(), ARect.top() + 1);
  int top = -1, bottom = -1;
  for (int y = ARect.top() + 1; y < ARect.bottom(); ++y)
    for (int x = ARect.left() + 1; x < ARect.right(); ++x)
      if (qAbs(qGray(AImage.pixel(x, y)) - qGray(background.rgb())) > 80) {
        if (top < 0)
          top = y;
        bottom = y;
        break;
      }
  return top < 0 ? -1 : (top + bottom) / 2.0;
}

// In every shipped skin the Status header shows whole and the row numbers sit in the middle of
// their rows.
TEST_F(DownloadListTest, StatusHeaderAndRowNumbersFitEveryShippedSkin) {
  for (int i = 0; i < 3; ++i)
    FList->AddDownloadUrl(QStringLiteral("http://a.test/%1.jpg").arg(i));
  const QString folder = QStringLiteral(KESTRUP_TEST_DATA "/../../resources/Skins/");
  for (const char *skin : {"Black", "Blue", "Light"}) {
    SCOPED_TRACE(skin);
    QFile file(folder + QLatin1String(skin) + QStringLiteral(".skinres"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    QHeaderView *header = FList->TableView()->horizontalHeader();
    EXPECT_GE(header->sectionSize(ydcStatus), header->sectionSizeHint(ydcStatus));
    QHeaderView *rows = FList->TableView()->verticalHeader();
    const QImage image = rows->grab().toImage();
    for (int row = 0; row < 3; ++row) {
      const QRect section(0, rows->sectionViewportPosition(row), rows->width(), rows->sectionSize(row));
      EXPECT_NEAR(InkMiddle(image, section), section.top() + section.height() / 2.0, 2.0) << row;
    }
  }
  qApp->setStyleSheet(QString());
}

TEST_F(DownloadListTest, UrlCellEditsTheItem) {
  FList->AddDownloadUrl(QStringLiteral("http://a.test/old.jpg"));
  QAbstractItemModel *viewModel = FList->TableView()->model();
  const QModelIndex url = viewModel->index(0, ydcUrl);
  EXPECT_TRUE(viewModel->flags(url) & Qt::ItemIsEditable);
  EXPECT_FALSE(viewModel->flags(viewModel->index(0, ydcStatus)) & Qt::ItemIsEditable);
  ASSERT_TRUE(viewModel->setData(url, QStringLiteral("http://a.test/new.jpg")));
  EXPECT_EQ(Controller().GetDownloadItem(0)->Url(), QStringLiteral("http://a.test/new.jpg"));
  EXPECT_FALSE(viewModel->setData(url, QStringLiteral("   ")));
  EXPECT_EQ(Controller().GetDownloadItem(0)->Url(), QStringLiteral("http://a.test/new.jpg"));
}

TEST_F(DownloadListTest, ColumnsMenusAndTexts) {
  QHeaderView *header = FList->TableView()->horizontalHeader();
  EXPECT_FALSE(header->isSectionHidden(ydcProgress));
  EXPECT_TRUE(header->isSectionHidden(ydcFileSize));
  EXPECT_TRUE(header->isSectionHidden(ydcReferer));
  // 46 pixels, or what the header needs with its sort arrow.
  EXPECT_EQ(header->sectionSize(ydcStatus), qMax(46, header->sectionSizeHint(ydcStatus)));

  // The header's menu shows and hides columns; the last shown one stays.
  const QList<QAction *> columns = FList->HeaderMenu()->actions();
  ASSERT_EQ(columns.size(), ydcColumnCount);
  EXPECT_EQ(columns.at(ydcProgress)->text(), QStringLiteral("Progress"));
  columns.at(ydcFileSize)->setChecked(true);
  EXPECT_FALSE(header->isSectionHidden(ydcFileSize));
  const QByteArray state = FList->ColumnState();
  for (int column : {ydcStatus, ydcUrl, ydcFileSize, ydcReferer, ydcProgress})
    columns.at(column)->setChecked(false);
  EXPECT_EQ(header->hiddenSectionCount(), ydcColumnCount - 1);
  EXPECT_TRUE(columns.at(ydcProgress)->isChecked());
  ASSERT_TRUE(FList->SetColumnState(state));
  EXPECT_FALSE(header->isSectionHidden(ydcFileSize));
  EXPECT_FALSE(header->isSectionHidden(ydcUrl));

  // The right-click menu offers the commands it was given.
  QAction start(QStringLiteral("Start"));
  QAction stop(QStringLiteral("Stop"));
  FList->SetPopupActions({&start, nullptr, &stop});
  QWidget *viewport = FList->TableView()->viewport();
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), viewport->mapToGlobal(QPoint(20, 20)));
  QCoreApplication::sendEvent(viewport, &event);
  EXPECT_TRUE(FList->PopupMenu()->isVisible());
  EXPECT_EQ(FList->PopupMenu()->actions().size(), 3);
  FList->PopupMenu()->close();

  // A language switch re-translates the open window at once.
  SetLangTable({{QStringLiteral("rsItemDisplayUrl"), QStringLiteral("Adresse")},
                {QStringLiteral("rsDownloadList"), QStringLiteral("Downloadliste")},
                {QStringLiteral("rsStateNone"), QStringLiteral("Angehalten")}});
  BroadcastLanguageChange();
  EXPECT_EQ(Model().headerData(ydcUrl, Qt::Horizontal).toString(), QStringLiteral("Adresse"));
  EXPECT_EQ(columns.at(ydcUrl)->text(), QStringLiteral("Adresse"));
  EXPECT_EQ(FList->windowTitle(), QStringLiteral("Downloadliste"));
  FList->AddDownloadUrl(QStringLiteral("http://a.test/x.jpg"));
  EXPECT_EQ(Cell(0, ydcStatus, Qt::ToolTipRole), QStringLiteral("Angehalten"));
  EXPECT_FALSE(Model().data(Model().index(0, ydcStatus), Qt::DecorationRole).value<QIcon>().isNull());
}
} // namespace
