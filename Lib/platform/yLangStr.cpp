#include "Lib/platform/yLangStr.h"

#include <QReadWriteLock>

namespace {
// Workers look texts up too, so the table is guarded for readers on any thread.
QReadWriteLock gLock;
QHash<QString, QString> gTable; // keys folded to lower case

QHash<QString, QString> &Table() { return gTable; }
} // namespace

QString GetLangStr(const QString &AKey, const QString &ADefault) {
  QReadLocker locker(&gLock);
  auto it = Table().constFind(AKey.toLower());
  return it == Table().constEnd() ? ADefault : it.value();
}

QString FormatLangStr(QString AText, const QStringList &AArgs) {
  qsizetype from = 0;
  for (const QString &arg : AArgs) {
    const qsizetype at = AText.indexOf(QStringLiteral("%s"), from);
    if (at < 0)
      break;
    AText.replace(at, 2, arg);
    from = at + arg.size();
  }
  return AText;
}

void SetLangTable(const QHash<QString, QString> &ATable) {
  QHash<QString, QString> folded;
  for (auto it = ATable.constBegin(); it != ATable.constEnd(); ++it)
    folded.insert(it.key().toLower(), it.value());
  QWriteLocker locker(&gLock);
  Table() = std::move(folded);
}

void ClearLangTable() {
  QWriteLocker locker(&gLock);
  Table().clear();
}
