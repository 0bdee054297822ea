#pragma once
// The main program's client master: owns the task manager, the settings (read when the master is
// made, written when it is freed), the download controller and the controller's bridge, which the
// windows connect to. Reached through ClientMaster(); main thread only.

#include "Lib/UI/yClientMaster.h"

#include <memory>

class TyaDownloadBridge;
class TyaDownloadController;
class TyaDownloadSettings;
class TyaTaskManager;

class TyaClientMaster : public TyaCustomClientMaster {
public:
  static TyaCustomClientMaster *GetMasterClass() { return new TyaClientMaster; }

  TyaClientMaster();
  // Frees the bridge and the controller, then the task manager; writes and frees the settings.
  ~TyaClientMaster() override;

  // Loads the task folder and selects ATaskName, or the task "Default" when ATaskName is blank;
  // falls back to the default task when the name is unknown.
  void InitTaskManager(const QString &ATaskName);
  // Saves the current task, then asks for a task to open.
  void TaskOpen();
  // The task operations throw ETaskWriteError when a file cannot be written.
  void TaskSave();
  void TaskSaveAs();
  void TaskDelete();

  TyaTaskManager &TaskManager() const { return *FTaskManager; }
  TyaDownloadSettings &Settings() const { return *FSettings; }
  TyaDownloadController &DownloadController() const { return *FDownloadController; }
  TyaDownloadBridge &DownloadBridge() const { return *FDownloadBridge; }

private:
  std::unique_ptr<TyaTaskManager> FTaskManager;
  std::unique_ptr<TyaDownloadSettings> FSettings;
  std::unique_ptr<TyaDownloadController> FDownloadController;
  std::unique_ptr<TyaDownloadBridge> FDownloadBridge;
};

// The process-wide client master of the main program, made at the first call.
TyaClientMaster &ClientMaster();
