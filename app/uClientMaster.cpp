#include "app/uClientMaster.h"

#include "Lib/Download/yDownload.h"
#include "Lib/Download/yEngineBridge.h"
#include "Lib/platform/yAssert.h"
#include "app/axAbout.h"
#include "app/uUtils.h"
#include "app/yTask.h"

TyaClientMaster::TyaClientMaster()
    : FTaskManager(std::make_unique<TyaTaskManager>()), FSettings(std::make_unique<TyaDownloadSettings>()) {
  FSettings->Read();
  FDownloadController = std::make_unique<TyaDownloadController>();
  FDownloadBridge = std::make_unique<TyaDownloadBridge>(*FDownloadController);
  // The common About command opens this program's About box.
  RegisterAboutBox();
}

TyaClientMaster::~TyaClientMaster() {
  FDownloadBridge.reset();
  FDownloadController.reset();
  FTaskManager.reset();
  FSettings->Write();
}

void TyaClientMaster::InitTaskManager(const QString &ATaskName) {
  FTaskManager->InitTasks();
  // The resource name of the default task, not its translation.
  FTaskManager->MoveByName(ATaskName.trimmed().isEmpty() ? QStringLiteral("Default") : ATaskName);
  FTaskManager->CheckDefault();
}

void TyaClientMaster::TaskOpen() {
  FTaskManager->Save();
  FTaskManager->Open(QString());
}

void TyaClientMaster::TaskSave() { FTaskManager->Save(); }

void TyaClientMaster::TaskSaveAs() { FTaskManager->SaveAs(QString()); }

void TyaClientMaster::TaskDelete() { FTaskManager->Delete(); }

TyaClientMaster &ClientMaster() {
  auto *master = dynamic_cast<TyaClientMaster *>(&CustomClientMaster(&TyaClientMaster::GetMasterClass));
  yaAssert(master != nullptr, "app/uClientMaster", "the process-wide master is of another class");
  return *master;
}
