/*
 * Builds the window in which found files are looked through, filtered and chosen for download.
 * AddFile puts a file into the model and asks the fetcher to probe it; the result comes back
 * through a callback into the model, which passes it to the thumbnails and announces it in
 * batches. The grid and the table show the same filter model, so sorting, filtering and check
 * marks are common to both. A change in a filter control rebuilds the whole filter at once, while
 * counts and status follow arriving files through a short timer. Reset must come before a new run,
 * as it empties the fetcher, thumbnails, model and store together.
 */
#include "app/uReviewPane.h"

#include "Lib/Download/yFindFilter.h"
#include "Lib/Download/yPreviewFetch.h"
#include "Lib/Download/yPreviewStore.h"
#include "Lib/Download/yUrlInfo.h"
#include "Lib/platform/yLangStr.h"
#include "app/uReviewModel.h"
#include "app/uThumbnails.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Delay before the counts, the selection and the status line are worked out again after files or
// previews arrive, so a burst of them costs one pass.
constexpr int cRefreshMs = 150;
constexpr int cPreviewThreads = 8;

// The text of AKey in the current language; ADefault is read as UTF-8.
QString Text(const char *AKey, const char *ADefault) {
  return GetLangStr(QLatin1String(AKey), QString::fromUtf8(ADefault));
}

// The grid's cell, drawn in a fixed box: the thumbnail (or its placeholder) centred in a square,
// the check box in its corner, the name and the pixel size with the size below. A click on the
// check box or Space toggles it; a click anywhere else opens the picture.
class TyaCardDelegate : public QStyledItemDelegate {
public:
  // AThumbnail is the fixed box for each thumbnail and should be the size the thumbnails are made
  // for, since paint does not scale them. AOpen receives the index of the clicked cell.
  TyaCardDelegate(const QSize &AThumbnail, std::function<void(const QModelIndex &)> AOpen, QObject *AParent)
      : QStyledItemDelegate(AParent), FThumbnail(AThumbnail), FOpen(std::move(AOpen)) {}

  // The cell's size for a thumbnail box of AThumbnail and two lines of text.
  static QSize CellSize(const QSize &AThumbnail, const QFontMetrics &AMetrics) {
    // Wide enough for the usual facts line of a large picture.
    const int text = AMetrics.horizontalAdvance(QStringLiteral("8888 \u00d7 8888, 888.8 kB"));
    // A box of 160 × 160 with a 150 pixel sample text and 16 pixel lines gives 168 × 204: 160 + 8
    // wide, 160 + 12 + 32 high.
    return QSize(qMax(AThumbnail.width(), text) + 2 * cPad,
                 AThumbnail.height() + 3 * cPad + 2 * AMetrics.lineSpacing());
  }

  // Depends on the font alone, not on the item, which is what the list's uniform item sizes
  // require.
  QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &) const override {
    return CellSize(FThumbnail, AOption.fontMetrics);
  }

  // Draws the whole cell itself, from back to front: panel, thumbnail, check box, texts. The base
  // class only fills in the option.
  void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override {
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The item's background, selection and focus as the style (and the skin) draw them.
    option.text.clear();
    option.icon = QIcon();
    option.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, APainter, widget);

    const QRect box = ThumbnailRect(option.rect);
    // The model gives no value while a thumbnail is missing; that converts to a null pixmap and
    // the placeholder is drawn.
    const QPixmap thumbnail = AIndex.data(Qt::DecorationRole).value<QPixmap>();
    if (thumbnail.isNull()) {
      APainter->fillRect(box, option.palette.brush(QPalette::AlternateBase));
    } else {
      // Measured in logical pixels: on a display with ratio 2 a pixmap of 320 pixels covers 160.
      // Without this it would spill out of its box.
      const QSize size = thumbnail.deviceIndependentSize().toSize();
      APainter->drawPixmap(QRect(box.center() - QPoint(size.width() / 2, size.height() / 2), size), thumbnail);
    }

    QStyleOptionViewItem check = option;
    check.rect = CheckRect(option);
    // The focus belongs to the whole cell and is drawn with the panel, so the check box gets none
    // of its own.
    check.state = check.state & ~QStyle::State_HasFocus;
    check.state |=
        AIndex.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, APainter, widget);

    // Relies on the model's caption being the name, a line break and the facts; further lines are
    // not drawn.
    const QStringList lines = AIndex.data(Qt::DisplayRole).toString().split(QLatin1Char('\n'));
    const QPalette::ColorRole role = option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
    QRect text(option.rect.left() + cPad, box.bottom() + cPad, option.rect.width() - 2 * cPad,
               option.fontMetrics.lineSpacing());
    for (int i = 0; i < lines.size() && i < 2; ++i) {
      // Shortened in the middle, so that the start of a long name and its extension both stay
      // readable.
      const QString line = option.fontMetrics.elidedText(lines[i], Qt::ElideMiddle, text.width());
      // The facts line is the name's colour, lighter: it keeps its contrast in every skin.
      APainter->setOpacity(i == 0 ? 1.0 : 0.7);
      style->drawItemText(APainter, text, Qt::AlignHCenter | Qt::AlignVCenter, option.palette,
                          option.state & QStyle::State_Enabled, line, role);
      text.translate(0, text.height());
    }
    // The view uses the same painter for the next cells, which would otherwise be drawn faded.
    APainter->setOpacity(1.0);
  }

protected:
  // True tells the view that the event has been dealt with; false leaves it to the view's own
  // handling, such as selecting a cell or moving with the arrow keys.
  bool editorEvent(QEvent *AEvent, QAbstractItemModel *AModel, const QStyleOptionViewItem &AOption,
                   const QModelIndex &AIndex) override {
    // Reads the mark from the index and writes the opposite through the view's model; the filter
    // model passes it on to TyaReviewModel::setData.
    const auto toggle = [&] {
      const bool checked = AIndex.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
      return AModel->setData(AIndex, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    };
    if (AEvent->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent *>(AEvent)->key();
      return (key == Qt::Key_Space || key == Qt::Key_Select) && toggle();
    }
    if (AEvent->type() != QEvent::MouseButtonRelease && AEvent->type() != QEvent::MouseButtonPress &&
        AEvent->type() != QEvent::MouseButtonDblClick)
      return false;
    const auto *mouse = static_cast<QMouseEvent *>(AEvent);
    const QPoint pos = mouse->position().toPoint();
    // Other buttons, and a release after the pointer has left the cell, do nothing here.
    if (mouse->button() != Qt::LeftButton || !AOption.rect.contains(pos))
      return false;
    // Press and double click are taken so that only the release acts, once.
    if (AEvent->type() != QEvent::MouseButtonRelease)
      return CheckRect(AOption).contains(pos);
    // Has to come before opening: the check box lies inside the thumbnail, so a click on it would
    // otherwise open the picture.
    if (CheckRect(AOption).contains(pos))
      return toggle();
    FOpen(AIndex);
    return true;
  }

private:
  static constexpr int cPad = 4;

  QRect ThumbnailRect(const QRect &ACell) const {
    // Centred across the cell and cPad below its top: a box of 160 in a cell 200 wide starts 20
    // pixels in.
    return QRect(QPoint(ACell.left() + (ACell.width() - FThumbnail.width()) / 2, ACell.top() + cPad), FThumbnail);
  }
  // Used for both painting and hit testing, so the area that reacts is the one drawn. The side
  // comes from the widget's style and changes with the skin.
  QRect CheckRect(const QStyleOptionViewItem &AOption) const {
    const QWidget *widget = AOption.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const int side = style->pixelMetric(QStyle::PM_IndicatorWidth, &AOption, widget);
    return QRect(ThumbnailRect(AOption.rect).topLeft() + QPoint(2, 2), QSize(side, side));
  }

  QSize FThumbnail;
  // Called with an index of the view's model, which here is the filter model.
  std::function<void(const QModelIndex &)> FOpen;
};

// The range starts at 0 because 0 stands for no limit: RetranslateUi gives the box a special text,
// which a spin box shows at its minimum.
QSpinBox *NewSpinBox(QWidget *AParent, const char *AName, int AMaximum) {
  auto *box = new QSpinBox(AParent);
  box->setObjectName(QLatin1String(AName));
  box->setRange(0, AMaximum);
  box->setAccelerated(true);
  return box;
}

} // namespace

// One picture, large, in a window of its own; Esc closes it.
class TyaPictureView : public QDialog {
public:
  explicit TyaPictureView(QWidget *AParent) : QDialog(AParent), FLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("frmPictureView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FLabel->setObjectName(QStringLiteral("lblPicture"));
    FLabel->setAlignment(Qt::AlignCenter);
    FLabel->setMinimumSize(200, 150);
    layout->addWidget(FLabel);
  }
  // The picture being shown or waited for; the window's owner compares it with an arriving
  // picture's URL.
  const QString &Url() const { return FUrl; }
  // The largest picture the screen takes.
  QSize Room() const {
    const QScreen *screen = this->screen() ? this->screen() : QApplication::primaryScreen();
    // Leaves space for the window frame: an available area of 1920 × 1080 gives 1632 × 918. The
    // fixed size serves only when no screen is known.
    return screen ? screen->availableSize() * 0.85 : QSize(1024, 768);
  }
  // Shows the window at once with a waiting text; the picture follows through SetImage. The window
  // is reused, so what was left of the previous picture is cleared first.
  void Open(const QString &AUrl, const QString &ATitle) {
    FUrl = AUrl;
    FImage = QImage();
    setWindowTitle(ATitle);
    FLabel->setPixmap(QPixmap());
    FLabel->setText(Text("rsReviewLoading", "Loading the picture..."));
    resize(480, 360);
    show();
    raise();
    activateWindow();
  }
  // A null image means that there is nothing to show, and a message takes the place of the waiting
  // text. Otherwise the window takes the picture's size, though not less than the label's minimum
  // of 200 × 150. No scaling is done here: the picture has to come in a size that fits Room.
  void SetImage(const QImage &AImage) {
    FImage = AImage;
    if (AImage.isNull()) {
      FLabel->setText(Text("rsReviewCannotShow", "This picture cannot be shown."));
      return;
    }
    resize(AImage.size().expandedTo(QSize(200, 150)));
    FLabel->setPixmap(QPixmap::fromImage(AImage));
  }

private:
  QLabel *FLabel;
  QString FUrl;
  QImage FImage;
};

// ---------------------------------------------------------------------------------------------

TfrmReview::TfrmReview(QWidget *AParent)
    : TfrmBase(AParent), FFetcher(std::make_unique<TyaPreviewFetcher>(cPreviewThreads)) {
  setObjectName(QStringLiteral("frmReview"));
  // Makes this a window of its own even when it has a parent, inside which a plain widget would be
  // embedded.
  setWindowFlag(Qt::Window);
  resize(1000, 680);
  // The order follows the dependencies: the thumbnails need the fetcher, the model needs the
  // thumbnails and the filter model needs the model.
  FThumbnails = new TyaThumbnails(*FFetcher, this);
  FModel = new TyaReviewModel(this);
  FModel->SetThumbnails(FThumbnails);
  FFilter = new TyaReviewFilterModel(*FModel, this);
  // Every result enters through the model, which updates the row before it tells the thumbnails.
  FFetcher->SetOnResult([this](const TyaPreviewResult &AResult) { FModel->ApplyPreview(AResult); });

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);

  // Tool row: the two views, the check commands, the selection and its download.
  auto *tools = new QHBoxLayout;
  btnThumbnails = new QToolButton(this);
  btnThumbnails->setObjectName(QStringLiteral("btnReviewThumbnails"));
  btnDetails = new QToolButton(this);
  btnDetails->setObjectName(QStringLiteral("btnReviewDetails"));
  // A button group is exclusive by default, so exactly one of the two view buttons is down.
  FViewGroup = new QButtonGroup(this);
  for (QToolButton *button : {btnThumbnails, btnDetails}) {
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FViewGroup->addButton(button);
    tools->addWidget(button);
  }
  btnThumbnails->setIcon(QIcon::fromTheme(QStringLiteral("view-list-icons")));
  btnDetails->setIcon(QIcon::fromTheme(QStringLiteral("view-list-details")));
  // Set before the toggled signal is connected, so no view is switched yet; it agrees with the
  // stack, whose first page is the grid.
  btnThumbnails->setChecked(true);
  tools->addSpacing(12);
  btnAll = new QPushButton(this);
  btnAll->setObjectName(QStringLiteral("btnReviewAll"));
  btnNone = new QPushButton(this);
  btnNone->setObjectName(QStringLiteral("btnReviewNone"));
  btnInvert = new QPushButton(this);
  btnInvert->setObjectName(QStringLiteral("btnReviewInvert"));
  for (QPushButton *button : {btnAll, btnNone, btnInvert})
    tools->addWidget(button);
  tools->addStretch(1);
  lblSelection = new QLabel(this);
  lblSelection->setObjectName(QStringLiteral("lblReviewSelection"));
  tools->addWidget(lblSelection);
  btnDownloadSelected = new QPushButton(this);
  btnDownloadSelected->setObjectName(QStringLiteral("btnDownloadSelected"));
  btnDownloadSelected->setIcon(QIcon::fromTheme(QStringLiteral("go-down")));
  btnDownloadSelected->setDefault(true);
  tools->addWidget(btnDownloadSelected);
  outer->addLayout(tools);

  auto *body = new QHBoxLayout;
  auto *filterScroll = new QScrollArea(this);
  filterScroll->setObjectName(QStringLiteral("pnlReviewFilters"));
  filterScroll->setWidgetResizable(true);
  filterScroll->setFrameShape(QFrame::NoFrame);
  filterScroll->setFixedWidth(250);
  auto *filters = new QWidget(filterScroll);
  filters->setObjectName(QStringLiteral("pnlReviewFilterItems"));
  CreateFilters(filters);
  filterScroll->setWidget(filters);
  body->addWidget(filterScroll);

  FViews = new QStackedWidget(this);
  lvThumbnails = new QListView(FViews);
  lvThumbnails->setObjectName(QStringLiteral("lvReviewThumbnails"));
  lvThumbnails->setViewMode(QListView::IconMode);
  lvThumbnails->setMovement(QListView::Static);
  lvThumbnails->setResizeMode(QListView::Adjust);
  // Lets the list measure one cell instead of thousands.
  lvThumbnails->setUniformItemSizes(true);
  lvThumbnails->setWordWrap(true);
  lvThumbnails->setTextElideMode(Qt::ElideMiddle);
  lvThumbnails->setIconSize(FThumbnails->Size());
  lvThumbnails->setSpacing(6);
  lvThumbnails->setModel(FFilter);
  // The grid draws only the card column; its cell carries the thumbnail, caption and check mark
  // together.
  lvThumbnails->setModelColumn(yrcCard);
  // Only the row is passed on, since OpenPicture finds the file by its row in the filter model,
  // whichever column was used.
  lvThumbnails->setItemDelegate(new TyaCardDelegate(
      FThumbnails->Size(), [this](const QModelIndex &AIndex) { OpenPicture(AIndex.row()); }, lvThumbnails));
  // Covers opening from the keyboard; left clicks on a cell are dealt with by the delegate.
  connect(lvThumbnails, &QListView::activated, this, [this](const QModelIndex &AIndex) { OpenPicture(AIndex.row()); });
  tvDetails = new QTableView(FViews);
  tvDetails->setObjectName(QStringLiteral("tvReviewDetails"));
  tvDetails->setModel(FFilter);
  tvDetails->setSortingEnabled(true);
  // Switching sorting on sorts at once by the header's current column. Column -1 undoes that and
  // brings back the order found until the user clicks a header. The grid follows, as it shows the
  // same sorted model.
  tvDetails->sortByColumn(-1, Qt::AscendingOrder);
  tvDetails->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvDetails->setWordWrap(false);
  tvDetails->verticalHeader()->hide();
  tvDetails->verticalHeader()->setDefaultSectionSize(tvDetails->fontMetrics().height() + 8);
  tvDetails->horizontalHeader()->setStretchLastSection(true);
  // The card column exists for the grid; here its facts have columns of their own.
  tvDetails->setColumnHidden(yrcCard, true);
  // Keeps cells from opening an editor; check boxes still work, as they need none.
  tvDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvDetails->setColumnWidth(yrcName, 180);
  tvDetails->setColumnWidth(yrcType, 56);
  tvDetails->setColumnWidth(yrcSize, 80);
  tvDetails->setColumnWidth(yrcPixels, 110);
  tvDetails->setColumnWidth(yrcPage, 180);
  connect(tvDetails, &QTableView::activated, this, [this](const QModelIndex &AIndex) { OpenPicture(AIndex.row()); });
  // The first page added becomes the current one, so the grid must come before the table.
  FViews->addWidget(lvThumbnails);
  FViews->addWidget(tvDetails);
  body->addWidget(FViews, 1);
  outer->addLayout(body, 1);

  lblStatus = new QLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblReviewStatus"));
  outer->addWidget(lblStatus);

  // One connection is enough: in an exclusive group, pressing Details also releases Thumbnails,
  // which calls this with false.
  connect(btnThumbnails, &QToolButton::toggled, this, [this](bool AOn) { ShowThumbnails(AOn); });
  connect(btnAll, &QPushButton::clicked, this, [this] { FFilter->CheckShown(TyaReviewFilterModel::ycaAll); });
  connect(btnNone, &QPushButton::clicked, this, [this] { FFilter->CheckShown(TyaReviewFilterModel::ycaNone); });
  connect(btnInvert, &QPushButton::clicked, this, [this] { FFilter->CheckShown(TyaReviewFilterModel::ycaInvert); });
  connect(btnDownloadSelected, &QPushButton::clicked, this, [this] {
    // Taken at the moment of the click, so it holds the files checked and shown then, in the order
    // found.
    const QList<TyaFoundFile> files = FFilter->SelectedFiles();
    if (!files.isEmpty())
      emit downloadRequested(files);
  });
  // Not delayed by the timer, so that a click on a check box shows in the sum at once.
  connect(FModel, &TyaReviewModel::checksChanged, this, &TfrmReview::UpdateSelection);
  FRefreshTimer = new QTimer(this);
  FRefreshTimer->setSingleShot(true);
  FRefreshTimer->setInterval(cRefreshMs);
  connect(FRefreshTimer, &QTimer::timeout, this, [this] {
    UpdateCounts();
    UpdateSelection();
    UpdateStatus();
  });
  // Leaves a running timer alone, so files that keep arriving cannot hold back the refresh for
  // ever.
  const auto refreshSoon = [this] {
    if (!FRefreshTimer->isActive())
      FRefreshTimer->start();
  };
  connect(FModel, &TyaReviewModel::previewsChanged, this, refreshSoon);
  connect(FModel, &QAbstractItemModel::rowsInserted, this, refreshSoon);
  // Rows that enter or leave the filter change what is selected without any check mark changing,
  // so checksChanged alone would miss them.
  connect(FFilter, &QAbstractItemModel::rowsInserted, this, refreshSoon);
  connect(FFilter, &QAbstractItemModel::rowsRemoved, this, refreshSoon);
  connect(FFilter, &QAbstractItemModel::modelReset, this, refreshSoon);
  // The user may have opened another picture before this one was ready; only the one the window is
  // waiting for is shown.
  connect(FThumbnails, &TyaThumbnails::pictureReady, this, [this](const QString &AUrl, const QImage &AImage) {
    if (FPictureView && FPictureView->Url() == AUrl)
      FPictureView->SetImage(AImage);
  });

  // Neither call can come earlier: ApplyFilter reads all filter controls and writes the selection
  // label and button, and RetranslateUi sets texts on every control.
  ApplyFilter();
  RetranslateUi();
}

TfrmReview::~TfrmReview() {
  // The thumbnails and the model go before the fetcher they ask.
  FModel->SetThumbnails(nullptr);
  // Left to Qt's parent and child clean-up, it would be deleted only after the members, FFetcher
  // among them, were gone, while it still refers to the fetcher.
  delete FThumbnails;
  FThumbnails = nullptr;
}

// Creates the filter controls and sets their starting values. Each start value is set before its
// signal is connected: ApplyFilter reads all the controls, and some do not exist yet while this
// runs.
void TfrmReview::CreateFilters(QWidget *AParent) {
  auto *layout = new QVBoxLayout(AParent);
  layout->setContentsMargins(0, 0, 6, 0);

  gbTypes = new QGroupBox(AParent);
  gbTypes->setObjectName(QStringLiteral("gbReviewTypes"));
  auto *types = new QVBoxLayout(gbTypes);
  // One box for each group, in the order of FindTypeGroups; UpdateCounts pairs boxes and groups by
  // position.
  for (const TyaFileTypes *group : FindTypeGroups()) {
    auto *box = new QCheckBox(gbTypes);
    box->setObjectName(QStringLiteral("cbReviewType") + group->Name());
    // ApplyFilter reads the extensions back from the box, and TypeBox finds the box by its group
    // name, so neither depends on the translated caption.
    box->setProperty("extensions", group->Text());
    box->setProperty("groupName", group->Name());
    // Pictures are what a Find is for; the other kinds are a tick away.
    box->setChecked(group->Name() == QLatin1String("Image") || group->Name() == QLatin1String("WebImages"));
    connect(box, &QCheckBox::toggled, this, &TfrmReview::ApplyFilter);
    types->addWidget(box);
    FTypeBoxes << box;
  }
  lblOtherTypes = new QLabel(gbTypes);
  edtOtherTypes = new QLineEdit(gbTypes);
  edtOtherTypes->setObjectName(QStringLiteral("edtReviewOtherTypes"));
  edtOtherTypes->setClearButtonEnabled(true);
  lblOtherTypes->setBuddy(edtOtherTypes);
  connect(edtOtherTypes, &QLineEdit::textChanged, this, &TfrmReview::ApplyFilter);
  types->addWidget(lblOtherTypes);
  types->addWidget(edtOtherTypes);
  layout->addWidget(gbTypes);

  gbSize = new QGroupBox(AParent);
  gbSize->setObjectName(QStringLiteral("gbReviewSize"));
  auto *size = new QFormLayout(gbSize);
  lblMinSize = new QLabel(gbSize);
  lblMaxSize = new QLabel(gbSize);
  // In KiB. The largest value is 102,400,000,000 bytes, so ApplyFilter converts in 64 bits.
  seMinSize = NewSpinBox(gbSize, "seReviewMinSize", 100000000);
  seMaxSize = NewSpinBox(gbSize, "seReviewMaxSize", 100000000);
  size->addRow(lblMinSize, seMinSize);
  size->addRow(lblMaxSize, seMaxSize);
  layout->addWidget(gbSize);

  gbPixels = new QGroupBox(AParent);
  gbPixels->setObjectName(QStringLiteral("gbReviewPixels"));
  auto *pixels = new QFormLayout(gbPixels);
  lblMinWidth = new QLabel(gbPixels);
  lblMinHeight = new QLabel(gbPixels);
  seMinWidth = NewSpinBox(gbPixels, "seReviewMinWidth", cMaxImageSide);
  seMinHeight = NewSpinBox(gbPixels, "seReviewMinHeight", cMaxImageSide);
  pixels->addRow(lblMinWidth, seMinWidth);
  pixels->addRow(lblMinHeight, seMinHeight);
  layout->addWidget(gbPixels);
  for (QSpinBox *box : {seMinSize, seMaxSize, seMinWidth, seMinHeight})
    connect(box, &QSpinBox::valueChanged, this, &TfrmReview::ApplyFilter);

  lblUrlText = new QLabel(AParent);
  edtUrlText = new QLineEdit(AParent);
  edtUrlText->setObjectName(QStringLiteral("edtReviewUrlText"));
  edtUrlText->setClearButtonEnabled(true);
  lblUrlText->setBuddy(edtUrlText);
  connect(edtUrlText, &QLineEdit::textChanged, this, &TfrmReview::ApplyFilter);
  layout->addWidget(lblUrlText);
  layout->addWidget(edtUrlText);

  cbSkipThumbnails = new QCheckBox(AParent);
  cbSkipThumbnails->setObjectName(QStringLiteral("cbReviewSkipThumbnails"));
  cbSkipThumbnails->setChecked(true);
  connect(cbSkipThumbnails, &QCheckBox::toggled, this, &TfrmReview::ApplyFilter);
  layout->addWidget(cbSkipThumbnails);
  layout->addStretch(1);
}

// AGroupName is the group's untranslated name, compared with case; null when no box has it.
QCheckBox *TfrmReview::TypeBox(const QString &AGroupName) const {
  for (QCheckBox *box : FTypeBoxes)
    if (box->property("groupName").toString() == AGroupName)
      return box;
  return nullptr;
}

// Builds a new filter from all controls each time instead of changing the old one, so nothing of
// an earlier setting remains. The extensions are those of the ticked groups together with the ones
// typed in.
void TfrmReview::ApplyFilter() {
  TyaFindFilter filter;
  filter.SetExtensions(QString());
  for (const QCheckBox *box : std::as_const(FTypeBoxes))
    if (box->isChecked())
      filter.AddExtensions(box->property("extensions").toString());
  filter.AddExtensions(edtOtherTypes->text());
  // 0 in the box means no limit and is passed as -1; 50 becomes 51200 bytes. The same holds for
  // the maximum, where a limit of 0 would otherwise be taken literally.
  filter.MinSize = seMinSize->value() > 0 ? qint64(seMinSize->value()) * 1024 : -1;
  filter.MaxSize = seMaxSize->value() > 0 ? qint64(seMaxSize->value()) * 1024 : -1;
  filter.MinWidth = seMinWidth->value();
  filter.MinHeight = seMinHeight->value();
  filter.UrlText = edtUrlText->text().trimmed();
  filter.SkipThumbnails = cbSkipThumbnails->isChecked();
  FFilter->SetFilter(filter);
  UpdateSelection();
}

// Works out the selection afresh and sets the label and the download button. The sum covers known
// sizes only: files of 1024 and 512 bytes and one of unknown size read "1.5 kB (and 1 of unknown
// size)". The total beside it counts all found files, hidden ones too.
void TfrmReview::UpdateSelection() {
  const TyaReviewFilterModel::TyaSelection selection = FFilter->Selection();
  QString bytes = QLocale().formattedDataSize(selection.Bytes, 1, QLocale::DataSizeTraditionalFormat);
  if (selection.UnknownSize > 0)
    bytes += QLatin1Char(' ') + FormatLangStr(Text("rsReviewUnknownSizes", "(and %s of unknown size)"),
                                              {QString::number(selection.UnknownSize)});
  lblSelection->setText(FormatLangStr(Text("rsReviewSelection", "%s of %s files selected, %s"),
                                      {QString::number(selection.Files), QString::number(FModel->rowCount()), bytes}));
  // Both are needed: the main window's permission and at least one file that is checked and shown.
  btnDownloadSelected->setEnabled(FDownloadAllowed && selection.Files > 0);
  // A disabled button says why.
  btnDownloadSelected->setToolTip(
      FDownloadAllowed ? Text("rsDownloadSelectedHint", "Download the checked files that are shown")
                       : Text("rsDownloadSelectedBusy", "Waits until the main window has ended its run"));
}

void TfrmReview::UpdateCounts() {
  // Counted by extension first, so that a group is tested once per extension and not once per
  // file: 5000 files with 4 extensions take 4 tests a group.
  QHash<QString, int> byExt;
  for (int row = 0; row < FModel->rowCount(); ++row)
    ++byExt[FModel->Entry(row).Ext];
  const QList<const TyaFileTypes *> groups = FindTypeGroups();
  for (int i = 0; i < groups.size() && i < FTypeBoxes.size(); ++i) {
    // Counts every found file, whatever the filter hides, so the user sees what ticking the box
    // could bring. An extension that belongs to two groups counts in both.
    int count = 0;
    for (auto it = byExt.cbegin(); it != byExt.cend(); ++it)
      if (groups[i]->CheckExists(it.key()))
        count += it.value();
    FTypeBoxes[i]->setText(QStringLiteral("%1 (%2)").arg(groups[i]->DisplayName()).arg(count));
  }
}

// The first state that applies wins: a problem, then reading, then sizes still outstanding, then
// the plain total. With 40 files and 25 previews in, the line reads "25 of 40", but only once
// reading has ended.
void TfrmReview::UpdateStatus() {
  const int files = FModel->rowCount();
  if (!FProblem.isEmpty())
    lblStatus->setText(FProblem);
  else if (FReading)
    lblStatus->setText(
        FormatLangStr(Text("rsReviewReading", "Reading the page... %s files found"), {QString::number(files)}));
  else if (FModel->PreviewedCount() < files)
    lblStatus->setText(FormatLangStr(Text("rsReviewChecking", "Asking the sizes: %s of %s files"),
                                     {QString::number(FModel->PreviewedCount()), QString::number(files)}));
  else
    lblStatus->setText(FormatLangStr(Text("rsReviewFound", "%s files found"), {QString::number(files)}));
}

// Prepares for a new run. The fetcher is stopped before the rows go, so that old requests do not
// go on working for files no longer listed. FReading is left as it is; SetReading changes it.
void TfrmReview::Reset() {
  FProblem.clear();
  FFetcher->Cancel();
  FThumbnails->Clear();
  FModel->Clear();
  PreviewStore().Clear();
  if (FPictureView)
    FPictureView->hide();
  UpdateCounts();
  UpdateSelection();
  UpdateStatus();
}

// The row has to exist before the probe is asked for, as the model drops a result without a row. A
// repeated URL is refused by the model and so not probed twice.
void TfrmReview::AddFile(const TyaFoundFile &AFile) {
  if (FModel->AddFile(AFile))
    FFetcher->Probe(AFile.Url, AFile.Referer);
}

void TfrmReview::SetReading(bool AValue) {
  FReading = AValue;
  UpdateStatus();
}

// Stays in the status line, ahead of all other states, until Reset or an empty text clears it.
void TfrmReview::SetProblem(const QString &AText) {
  FProblem = AText;
  UpdateStatus();
}

void TfrmReview::SetReadTimeOut(int AValue) { FFetcher->SetReadTimeOut(AValue); }

// Goes through UpdateSelection because the button also depends on the number of selected files.
void TfrmReview::SetDownloadAllowed(bool AValue) {
  FDownloadAllowed = AValue;
  UpdateSelection();
}

// Serves the button and callers alike. Called from code it also presses the matching button, whose
// signal may call this once more; by then the button is down and nothing further happens.
void TfrmReview::ShowThumbnails(bool AValue) {
  FViews->setCurrentWidget(AValue ? static_cast<QWidget *>(lvThumbnails) : tvDetails);
  (AValue ? btnThumbnails : btnDetails)->setChecked(true);
}

// ARow is a row of the filter model, as sorted and filtered now; a row out of range is ignored.
void TfrmReview::OpenPicture(int ARow) {
  if (ARow < 0 || ARow >= FFilter->rowCount())
    return;
  const TyaFindEntry &entry = FFilter->EntryAt(FFilter->index(ARow, 0));
  if (!FPictureView)
    FPictureView = new TyaPictureView(this);
  // Opened before the picture is requested: pictureReady is matched against the window's URL, so
  // even an immediate answer finds it set.
  FPictureView->Open(entry.File.Url, QUrl(entry.File.Url).fileName(QUrl::FullyDecoded));
  FThumbnails->RequestPicture(entry, FPictureView->Room());
}

// True while a fetch is pending or a thumbnail or picture is awaited; reading the page does not
// count.
bool TfrmReview::Busy() const { return FFetcher->Pending() > 0 || FThumbnails->Waiting() > 0; }

void TfrmReview::RetranslateUi() {
  setWindowTitle(Text("rsReviewCaption", "Review found files"));
  btnThumbnails->setText(Text("rsReviewThumbnails", "Thumbnails"));
  btnDetails->setText(Text("rsReviewDetails", "Details"));
  btnAll->setText(Text("rsReviewAll", "All"));
  btnAll->setToolTip(Text("rsReviewAllHint", "Check every file shown"));
  btnNone->setText(Text("rsReviewNone", "None"));
  btnNone->setToolTip(Text("rsReviewNoneHint", "Uncheck every file shown"));
  btnInvert->setText(Text("rsReviewInvert", "Invert"));
  btnInvert->setToolTip(Text("rsReviewInvertHint", "Check the unchecked files shown and uncheck the others"));
  btnDownloadSelected->setText(Text("rsDownloadSelected", "Download selected"));
  gbTypes->setTitle(Text("rsReviewTypes", "File types"));
  lblOtherTypes->setText(Text("rsReviewOtherTypes", "Other extensions:"));
  edtOtherTypes->setPlaceholderText(Text("rsReviewOtherTypesHint", "e.g. tif;psd"));
  gbSize->setTitle(Text("rsReviewFileSize", "File size (KiB)"));
  lblMinSize->setText(Text("rsReviewAtLeast", "At least:"));
  lblMaxSize->setText(Text("rsReviewAtMost", "At most:"));
  gbPixels->setTitle(Text("rsReviewPixelSize", "Pixel size"));
  lblMinWidth->setText(Text("rsReviewMinWidth", "Width at least:"));
  lblMinHeight->setText(Text("rsReviewMinHeight", "Height at least:"));
  // Shown in place of the number while the box stands at its minimum, 0.
  for (QSpinBox *box : {seMinSize, seMaxSize, seMinWidth, seMinHeight})
    box->setSpecialValueText(Text("rsReviewAny", "any"));
  lblUrlText->setText(Text("rsReviewUrlText", "URL contains:"));
  cbSkipThumbnails->setText(Text("rsSkipThumbnails", "Skip thumbnails of linked pictures"));
  cbSkipThumbnails->setToolTip(
      Text("rsSkipThumbnailsHint", "Hide a small image whose link leads to a picture that is shown itself"));
  FModel->Retranslate();
  // The type captions, the selection and the status mix words with numbers, so they are built
  // again from the current data instead of being set here.
  UpdateCounts();
  UpdateSelection();
  UpdateStatus();
}
