#pragma once
// The review pane: the files a Find found, before anything is downloaded. A thumbnail grid (a
// QListView in icon mode over the review model) or a details list, switchable; a check box per
// file with All, None and Invert for the files shown; filters by type, size, pixel size and URL
// text, and "Skip thumbnails of linked pictures"; the count and bytes selected; a click on a
// thumbnail opens the picture large. "Download selected" hands exactly the selected files (checked
// and shown) to the main window. Each file gets one preview request as it is added (sizes and
// pixel sizes); thumbnails are made for the cells on screen only (TyaThumbnails).
// A window of its own, owned by the main window. Main thread only.

#include "Lib/Download/yAnalysis.h"
#include "Lib/UI/yFormBase.h"

#include <QList>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableView;
class QTimer;
class QToolButton;
class TyaPreviewFetcher;
class TyaReviewFilterModel;
class TyaReviewModel;
class TyaThumbnails;
class TyaPictureView;

class TfrmReview : public TfrmBase {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TfrmReview(QWidget *AParent = nullptr);
  ~TfrmReview() override;

  // Starts a new review: forgets the files, their previews, the kept copies and the thumbnails.
  void Reset();
  // A found file; its preview is asked for at once.
  void AddFile(const TyaFoundFile &AFile);
  // The page is still being read (shown in the pane's status line).
  void SetReading(bool AValue);
  // Why the page gave nothing (shown in the status line until the next Reset).
  void SetProblem(const QString &AText);
  // Milliseconds without data after which a preview request fails.
  void SetReadTimeOut(int AValue);
  // "Download selected" may be used (not while a download runs).
  void SetDownloadAllowed(bool AValue);

  TyaReviewModel &Model() const { return *FModel; }
  TyaReviewFilterModel &FilterModel() const { return *FFilter; }
  QListView *ThumbnailView() const { return lvThumbnails; }
  QTableView *DetailsView() const { return tvDetails; }
  QPushButton *DownloadButton() const { return btnDownloadSelected; }
  QLabel *SelectionLabel() const { return lblSelection; }
  // The filter controls, for tests and the accessibility bus.
  QCheckBox *TypeBox(const QString &AGroupName) const;
  QCheckBox *SkipThumbnailsBox() const { return cbSkipThumbnails; }
  QSpinBox *MinWidthBox() const { return seMinWidth; }
  QSpinBox *MinHeightBox() const { return seMinHeight; }
  QSpinBox *MinSizeBox() const { return seMinSize; }
  QSpinBox *MaxSizeBox() const { return seMaxSize; }
  QLineEdit *UrlTextBox() const { return edtUrlText; }
  QLineEdit *OtherTypesBox() const { return edtOtherTypes; }
  // Shows the thumbnail grid (true) or the details list.
  void ShowThumbnails(bool AValue);
  // Opens the picture of the filter model's row ARow large.
  void OpenPicture(int ARow);
  // True while previews or thumbnails are still on their way.
  bool Busy() const;

signals:
  // "Download selected": the files checked and shown, in the order found.
  void downloadRequested(const QList<TyaFoundFile> &AFiles);

protected:
  void RetranslateUi() override;

private:
  void CreateFilters(QWidget *AParent);
  void ApplyFilter();
  void UpdateSelection();
  void UpdateCounts();
  void UpdateStatus();

  std::unique_ptr<TyaPreviewFetcher> FFetcher;
  TyaThumbnails *FThumbnails = nullptr;
  TyaReviewModel *FModel = nullptr;
  TyaReviewFilterModel *FFilter = nullptr;
  TyaPictureView *FPictureView = nullptr;
  QStackedWidget *FViews = nullptr;
  QListView *lvThumbnails = nullptr;
  QTableView *tvDetails = nullptr;
  QButtonGroup *FViewGroup = nullptr;
  QToolButton *btnThumbnails = nullptr;
  QToolButton *btnDetails = nullptr;
  QPushButton *btnAll = nullptr;
  QPushButton *btnNone = nullptr;
  QPushButton *btnInvert = nullptr;
  QPushButton *btnDownloadSelected = nullptr;
  QLabel *lblSelection = nullptr;
  QLabel *lblStatus = nullptr;
  QGroupBox *gbTypes = nullptr;
  QList<QCheckBox *> FTypeBoxes;
  QLabel *lblOtherTypes = nullptr;
  QLineEdit *edtOtherTypes = nullptr;
  QGroupBox *gbSize = nullptr;
  QLabel *lblMinSize = nullptr;
  QLabel *lblMaxSize = nullptr;
  QSpinBox *seMinSize = nullptr;
  QSpinBox *seMaxSize = nullptr;
  QGroupBox *gbPixels = nullptr;
  QLabel *lblMinWidth = nullptr;
  QLabel *lblMinHeight = nullptr;
  QSpinBox *seMinWidth = nullptr;
  QSpinBox *seMinHeight = nullptr;
  QLabel *lblUrlText = nullptr;
  QLineEdit *edtUrlText = nullptr;
  QCheckBox *cbSkipThumbnails = nullptr;
  // Coalesces the count and status refreshes of many arriving files.
  QTimer *FRefreshTimer = nullptr;
  bool FReading = false;
  QString FProblem;
  bool FDownloadAllowed = true;
};
