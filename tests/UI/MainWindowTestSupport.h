#pragma once
// The fixture of the main window tests: a temporary program folder with its Settings.ini, nginx
// serving a picture gallery from it, the message boxes answered by the test, and the real main
// window shown offscreen with its banner off and its folder opening recorded.

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

#include "app/uMain.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestHome.h"

class TyaDownloadController;
class QTableView;

class MainWindowTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Settings.ini with section "Default" holding ALines ("Key=Value" lines); call before the
  // window (which makes the client master that reads the file).
  void WriteSettings(const QStringList &ALines);
  // ACount pictures of ASize bytes below site/AFolder/, linked from its index.html together with
  // a text file and a page that are not pictures. Returns the pictures' names.
  QStringList MakeGallery(const QString &AFolder, int ACount, qint64 ASize, const QStringList &AExtraLinks = {});
  // The URL of the gallery's page (APrefix: a location such as "/slow").
  QString GalleryUrl(const QString &AFolder, const QString &APrefix = QString()) const;
  QString SaveFolder() const { return FHome.Path() + QStringLiteral("saved"); }

  TfrmMain *OpenWindow();
  // Types AUrl and the save folder, runs Download and waits for the end of both phases.
  ::testing::AssertionResult Download(const QString &AUrl);
  ::testing::AssertionResult WaitDownloadFinished();
  // Closes the window answering "Confirm to exit?" with OK, waits for the shutdown, frees it.
  void CloseWindow();

  // The saved files below the save folder, relative and sorted.
  QStringList SavedFiles() const;
  ::testing::AssertionResult SavedExactly(const QString &AFolder, const QStringList &ANames) const;
  TyaDownloadController &Controller() const;
  QTableView *ListView() const;
  void SelectRows(const QList<int> &ARows) const;
  QList<int> ItemStates() const;

  TestHome FHome;
  NginxServer FNginx;
  std::unique_ptr<TfrmMain> FWindow;
  // The answer to every question box, and the questions asked.
  bool FAnswer = true;
  QStringList FQuestions;
  QStringList FInfos;
  QStringList FOpened;
};
