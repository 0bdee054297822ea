// Driver of the review benchmarks (run-bench.sh), on the real main window (offscreen unless a
// display is set):
//   kreview-bench make-gallery DIR N [MAX_SIDE]
//       DIR/gallery/index.html with N distinct pictures of known pixel sizes (JPEG and PNG drawn
//       here, 15 % of them thumbnails inside links to their pictures); deterministic.
//   kreview-bench find URL [WIDTHxHEIGHT]
//       Find in a window of that size (1000x700): milliseconds until the page was read, until the
//       thumbnails of the first screen were there, until every cell's thumbnail had been there
//       (scrolled a screen at a time), the peak memory, and the longest time the event loop did not
//       answer (a 10 ms timer's largest delay).
//   kreview-bench compare URL OUT
//       A plain Download, then Find + "Download selected" of every file, each into a fresh folder
//       below OUT: milliseconds of each and the ratio.
// The program folder is KESTRUP_HOME (the script makes a fresh one).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextStream>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <functional>

#include "Lib/Download/yDownload.h"
#include "Lib/UI/yClientMaster.h"
#include "app/uClientMaster.h"
#include "app/uMain.h"
#include "app/uReviewModel.h"
#include "app/uReviewPane.h"
#include "app/uUtils.h"

namespace {

void Say(const QString &AText) {
  std::printf("%s\n", AText.toUtf8().constData());
  std::fflush(stdout);
}

// A step that did not come about within its deadline: said, and the run's exit code.
int Fail(const QString &AStep) {
  Say(QStringLiteral("failed: ") + AStep);
  return 1;
}

// Turns the event loop until ACondition holds (true) or AMs pass (false).
bool WaitFor(const std::function<bool()> &ACondition, int AMs = 120000) {
  QElapsedTimer clock;
  clock.start();
  while (!ACondition()) {
    if (clock.elapsed() > AMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

qint64 PeakRssKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:"))
      return line.mid(6).trimmed().split(' ').first().toLongLong();
  return -1;
}

// A picture of ASize: gradients and discs in colours from ASeed, so that each file differs.
QImage Picture(const QSize &ASize, quint32 ASeed) {
  QRandomGenerator random(ASeed);
  QImage image(ASize, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, ASize.width(), ASize.height());
  gradient.setColorAt(0, QColor::fromHsv(int(random.bounded(360)), 160, 220));
  gradient.setColorAt(1, QColor::fromHsv(int(random.bounded(360)), 200, 90));
  painter.fillRect(image.rect(), gradient);
  painter.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < 12; ++i) {
    painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 180, 200, 160));
    painter.setPen(Qt::NoPen);
    const int r = int(random.bounded(ASize.width() / 4 + 1)) + 4;
    painter.drawEllipse(QPoint(int(random.bounded(ASize.width())), int(random.bounded(ASize.height()))), r, r);
  }
  painter.end();
  // Grain, as a photograph has: the files get the sizes of photographs (tens to hundreds of KiB).
  for (int y = 0; y < image.height(); ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int grain = int(random.bounded(25)) - 12;
      const QRgb pixel = line[x];
      line[x] = qRgb(qBound(0, qRed(pixel) + grain, 255), qBound(0, qGreen(pixel) + grain, 255),
                     qBound(0, qBlue(pixel) + grain, 255));
    }
  }
  return image;
}

int MakeGallery(const QString &ADir, int ACount, int AMaxSide) {
  const QString root = ADir + QStringLiteral("/gallery");
  QDir().mkpath(root + QStringLiteral("/img"));
  QDir().mkpath(root + QStringLiteral("/thumbs"));
  QRandomGenerator random(20241215);
  QString page = QStringLiteral("<html><head><title>Gallery</title></head><body>\n");
  // Every seventh picture comes with a thumbnail: 15 % of the files are thumbnails.
  int files = 0;
  for (int i = 1; files < ACount; ++i) {
    const bool png = i % 10 == 0;
    const QString name =
        QStringLiteral("p%1.%2").arg(i, 4, 10, QLatin1Char('0')).arg(png ? QLatin1String("png") : QLatin1String("jpg"));
    // Log-uniform sides from 240 to AMaxSide, landscape or portrait.
    const double side = 240.0 * std::pow(double(AMaxSide) / 240.0, random.generateDouble());
    QSize size(int(side), int(side * 3 / 4));
    if (random.bounded(3) == 0)
      size.transpose();
    const QImage image = Picture(size, quint32(i));
    if (!image.save(root + QStringLiteral("/img/") + name, nullptr, png ? -1 : 85))
      return 1;
    ++files;
    if (i % 7 == 0 && files < ACount) {
      image.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation)
          .save(root + QStringLiteral("/thumbs/") + name, nullptr, png ? -1 : 80);
      ++files;
      page += QStringLiteral("<a href=\"img/%1\"><img src=\"thumbs/%1\"></a>\n").arg(name);
    } else {
      page += QStringLiteral("<img src=\"img/%1\" alt=\"%1\">\n").arg(name);
    }
  }
  page += QStringLiteral("</body></html>\n");
  QFile index(root + QStringLiteral("/index.html"));
  if (!index.open(QIODevice::WriteOnly) || index.write(page.toUtf8()) < 0)
    return 1;
  Say(QStringLiteral("%1 files in %2").arg(files).arg(root));
  return 0;
}

// The main window, shown, with the banner off and nothing opened.
std::unique_ptr<TfrmMain> OpenWindow(const QString &AUrl, const QString &ASaveFolder) {
  SetConfirmBoxHandler([](const QString &, const QString &) { return true; });
  SetInfoBoxHandler([](const QString &AText, const QString &) { Say(QStringLiteral("info: ") + AText); });
  auto window = std::make_unique<TfrmMain>();
  window->SetBannerUrl(QString());
  window->SetShellOpen([](const QUrl &) {});
  window->show();
  WaitFor([] { return false; }, 300);
  window->UrlBox()->setEditText(AUrl);
  window->SavePathBox()->setText(ASaveFolder);
  return window;
}

void CloseWindow(std::unique_ptr<TfrmMain> &AWindow) {
  AWindow->close();
  WaitFor([&] { return AWindow->ShutdownDone(); }, 30000);
  AWindow.reset();
}

bool DownloadIdle(TfrmMain &AWindow) {
  TyaDownloadController &controller = ClientMaster().DownloadController();
  return AWindow.RunMode() == yrmIdle && controller.State() != yosStart && controller.Idle();
}

// Every cell of the grid's current screen has its thumbnail (or the icon that stands for it).
bool ScreenReady(TfrmReview &AReview) {
  QListView *view = AReview.ThumbnailView();
  const QRect screen = view->viewport()->rect();
  const QAbstractItemModel *model = view->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, yrcCard);
    if (!view->visualRect(index).intersects(screen))
      continue;
    if (model->data(index, Qt::DecorationRole).value<QPixmap>().isNull())
      return false;
  }
  return true;
}

int RunFind(const QString &AUrl, const QSize &ASize) {
  auto window = OpenWindow(AUrl, QDir::tempPath() + QStringLiteral("/kreview-unused"));
  // The event loop's answer: a 10 ms timer's largest delay while the review loads.
  QElapsedTimer tick;
  qint64 longestStall = 0;
  QTimer probe;
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (tick.isValid())
      longestStall = qMax(longestStall, tick.elapsed() - 10);
    tick.restart();
  });
  QElapsedTimer clock;
  clock.start();
  probe.start();
  window->Action(ymcFind)->trigger();
  TfrmReview *review = window->Review();
  review->resize(ASize);
  review->ShowThumbnails(true);
  if (!WaitFor([&] { return window->RunMode() == yrmIdle; }))
    return Fail(QStringLiteral("the page was not read"));
  const qint64 read = clock.elapsed();
  // Reading the page (the analysis's own work) is measured apart from the review that follows.
  const qint64 readingStall = longestStall;
  longestStall = 0;
  if (!WaitFor([&] { return review->FilterModel().rowCount() > 0 && ScreenReady(*review); }))
    return Fail(QStringLiteral("the first screen's thumbnails did not come"));
  const qint64 first = clock.elapsed();
  // Then every cell, as a user scrolling through the whole page a screen at a time sees them
  // (the cache is bounded: a pane as large as a 5,000 file grid could never hold every thumbnail).
  QScrollBar *bar = review->ThumbnailView()->verticalScrollBar();
  while (bar->value() < bar->maximum()) {
    bar->setValue(bar->value() + bar->pageStep());
    if (!WaitFor([&] { return ScreenReady(*review); }))
      return Fail(QStringLiteral("the thumbnails of a screen did not come"));
  }
  const qint64 all = clock.elapsed();
  WaitFor([&] { return !review->Busy(); });
  probe.stop();
  Say(QStringLiteral("files %1 shown %2 | page read %3 ms | first screen %4 ms after | every cell %5 ms after | "
                     "peak RSS %6 MiB | longest stall while reading %7 ms, while loading thumbnails %8 ms")
          .arg(review->Model().rowCount())
          .arg(review->FilterModel().rowCount())
          .arg(read)
          .arg(first - read)
          .arg(all - read)
          .arg(PeakRssKiB() / 1024)
          .arg(readingStall)
          .arg(longestStall));
  CloseWindow(window);
  return 0;
}

int RunCompare(const QString &AUrl, const QString &AOut) {
  const QString plain = AOut + QStringLiteral("/plain"), chosen = AOut + QStringLiteral("/chosen");
  QDir(plain).removeRecursively();
  QDir(chosen).removeRecursively();
  auto window = OpenWindow(AUrl, plain);
  QElapsedTimer clock;
  clock.start();
  window->Action(ymcDownload)->trigger();
  if (!WaitFor([&] { return window->RunMode() != yrmIdle; }, 5000) || !WaitFor([&] { return DownloadIdle(*window); }))
    return 1;
  const qint64 download = clock.elapsed();
  const int plainFiles = QDir(plain).entryList(QDir::Files).size();

  window->SavePathBox()->setText(chosen);
  clock.restart();
  window->Action(ymcFind)->trigger();
  TfrmReview *review = window->Review();
  review->resize(1000, 700);
  // Every picture the page has, thumbnails included, as F5 takes them, once every size is known
  // and the screen's thumbnails are there: what a user sees before choosing.
  review->SkipThumbnailsBox()->setChecked(false);
  if (!WaitFor(
          [&] { return window->RunMode() == yrmIdle && review->DownloadButton()->isEnabled() && !review->Busy(); }))
    return 1;
  const qint64 found = clock.elapsed();
  review->DownloadButton()->click();
  if (!WaitFor([&] { return window->RunMode() != yrmIdle; }, 5000) || !WaitFor([&] { return DownloadIdle(*window); }))
    return 1;
  const qint64 find = clock.elapsed();
  const int chosenFiles = QDir(chosen).entryList(QDir::Files).size();
  Say(QStringLiteral(
          "Download %1 ms (%2 files) | Find with every preview %3 ms + Download selected %4 ms = %5 ms (%6 files) | "
          "ratio %7")
          .arg(download)
          .arg(plainFiles)
          .arg(found)
          .arg(find - found)
          .arg(find)
          .arg(chosenFiles)
          .arg(double(find) / double(qMax<qint64>(1, download)), 0, 'f', 2));
  CloseWindow(window);
  return plainFiles == chosenFiles ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  int result = 2;
  if (args.size() >= 3 && args[0] == QLatin1String("make-gallery"))
    result = MakeGallery(args[1], args[2].toInt(), args.size() > 3 ? args[3].toInt() : 2000);
  else if (args.size() >= 2 && args[0] == QLatin1String("find")) {
    QSize size(1000, 700);
    if (args.size() > 2)
      size = QSize(args[2].section(QLatin1Char('x'), 0, 0).toInt(), args[2].section(QLatin1Char('x'), 1, 1).toInt());
    result = RunFind(args[1], size);
  } else if (args.size() >= 3 && args[0] == QLatin1String("compare"))
    result = RunCompare(args[1], args[2]);
  else
    std::fprintf(stderr, "usage: kreview-bench make-gallery DIR N [MAX_SIDE] | find URL [WxH] | compare URL OUT\n");
  FreeClientMaster();
  return result;
}
