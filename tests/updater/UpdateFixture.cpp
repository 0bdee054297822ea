#include "tests/updater/UpdateFixture.h"

#include <QDir>
#include <QFile>

void UpdateFixture::SetUp() {
  ASSERT_TRUE(QDir().mkpath(FHome.Path() + QStringLiteral("site")));
  FNginx.SetRoot(FHome.Path() + QStringLiteral("site"));
  ASSERT_TRUE(FNginx.Start()) << FNginx.Log().toStdString();
  qputenv("KESTRUP_SITE", FNginx.Url(QStringLiteral("/")).toUtf8());
}

void UpdateFixture::TearDown() { qunsetenv("KESTRUP_SITE"); }

QString UpdateFixture::WriteAppXml(const QString &AAttributes) const {
  const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n"
                                      "<Application>\r\n"
                                      "  <Kestrup Name=\"Kestrup\" BuildVer=\"12\" AppCode=\"Kestrup\"/>\r\n"
                                      "  <Updater Name=\"Updater\" %1/>\r\n"
                                      "  <Language Name=\"\" DisplayName=\"\" Encoding=\"\"/>\r\n"
                                      "</Application>\r\n")
                           .arg(AAttributes);
  return FHome.WriteFile(QStringLiteral("App.xml"), text.toUtf8());
}

QString UpdateFixture::WriteAppXml(const QString &APeriod, const QString &ALastCheckDate) const {
  return WriteAppXml(QStringLiteral("AppCode=\"Kestrup\" BuildVer=\"12\" UpdatePeriod=\"%1\" LastCheckDate=\"%2\" "
                                    "UpdateServer=\"https://www.morvale.example/updates.txt\"")
                         .arg(APeriod, ALastCheckDate));
}

QByteArray UpdateFixture::AppXml() const {
  QFile file(AppXmlFile());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void UpdateFixture::ServeList(const QByteArray &AText) const {
  FHome.WriteFile(QStringLiteral("site/updates.txt"), AText);
}

void UpdateFixture::ServeNewerVersion() const {
  ServeList("[Other]\r\nLastVer=99\r\nURL=http://127.0.0.1:1/other.html\r\n"
            "[Kestrup]\r\nLastVer=13\r\nDisplayVer=1.3\r\nURL=https://www.morvale.example/kestrup-1.3.html\r\n");
}
