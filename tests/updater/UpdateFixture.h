#pragma once
// Shared set-up of the update checker's tests: a program folder with an "App.xml" whose
// element "Updater" is chosen per case, and a local nginx that serves the folder "site" of it as
// the product's web site (KESTRUP_SITE).

#include "tests/support/NginxServer.h"
#include "tests/support/TestHome.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <gtest/gtest.h>

class UpdateFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // "App.xml" with the element "Updater" carrying AAttributes (text of name="value" pairs) and
  // the main program's element beside it.
  QString WriteAppXml(const QString &AAttributes) const;
  // The usual element: section "Kestrup", build 12, the given period and last check date.
  QString WriteAppXml(const QString &APeriod, const QString &ALastCheckDate) const;
  QByteArray AppXml() const;
  // The update list of the site.
  void ServeList(const QByteArray &AText) const;
  // The site's update list with the version 13 ("1.3") of the section "Kestrup".
  void ServeNewerVersion() const;
  QString AppXmlFile() const { return FHome.Path() + QStringLiteral("App.xml"); }

  static QString IsoDate(int ADaysFromToday) {
    return QDate::currentDate().addDays(ADaysFromToday).toString(Qt::ISODate);
  }

  TestHome FHome;
  NginxServer FNginx;
};
