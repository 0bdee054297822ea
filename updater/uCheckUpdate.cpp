#include "updater/uCheckUpdate.h"

#include "Lib/core/yMapper.h"
#include "updater/yUpdate.h"

#include <QCoreApplication>

int RunCheckUpdate(QCoreApplication &AApplication) {
  // Destroyed before the program ends, which clears the stored endpoint.
  TyaMapperHandler mapper(false);
  TyaUpdateMaster &master = UpdateMaster();
  master.SetNotifyWin(mapper.GetMainInstance());
  master.SetAutoCheck(true);
  return AApplication.exec();
}
