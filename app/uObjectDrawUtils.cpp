#include "app/uObjectDrawUtils.h"

#include "app/uObjectDraw.h"

#include <QGuiApplication>

TyaObjectDrawHelper::TyaObjectDrawHelper(std::unique_ptr<TyaAccessibleService> AService, QObject *AParent)
    : QObject(AParent), FService(std::move(AService)) {
  FTimer.SetInterval(DefaultDelay);
  FTimer.SetOnTimer([this] { Tick(); });
}

TyaObjectDrawHelper::~TyaObjectDrawHelper() { FService->SetActive(false); }

void TyaObjectDrawHelper::SetEnabled(bool AValue) {
  if (AValue == FEnabled)
    return;
  if (AValue) {
    const QString problem = FService->Problem();
    if (!problem.isEmpty()) {
      emit captureUnavailable(problem);
      return;
    }
  }
  FEnabled = AValue;
  FService->SetActive(AValue);
  // A new capture looks at once at where the pointer rests.
  FHasOldPoint = false;
  FTimer.SetEnabled(AValue);
  if (!AValue && FObjectDrawForm)
    FObjectDrawForm->HideObject();
  emit enabledChanged(AValue);
}

void TyaObjectDrawHelper::SetDelay(int AValue) { FTimer.SetInterval(qMax(AValue, MinDelay)); }

TfrmObjectDraw *TyaObjectDrawHelper::ObjectDrawForm() {
  if (!FObjectDrawForm) {
    FObjectDrawForm = std::make_unique<TfrmObjectDraw>();
    FObjectDrawForm->SetOnDrawObjectAcceptEvent([this](QObject *, bool &AAccept) { AcceptCapture(AAccept); });
    FObjectDrawForm->SetOnDrawObjectKeyDownEvent(
        [this](QObject *, int &AKey, Qt::KeyboardModifiers AShift) { CaptureKeyDown(AKey, AShift); });
  }
  return FObjectDrawForm.get();
}

void TyaObjectDrawHelper::Tick() {
  QPoint pos;
  if (!FService->PointerPos(pos))
    return;
  if (FHasOldPoint && pos == FOldPoint)
    return;
  FOldPoint = pos;
  FHasOldPoint = true;
  ObjectDrawForm()->HideObject();
  TyaAccessibleObject object;
  if (!FService->ObjectAt(pos, object))
    return;
  FObjectName = object.Name;
  FObjectValue = object.Value;
  if (FObjectValue.isEmpty())
    FObjectValue = FService->WindowTextAt(pos);
  ObjectDrawForm()->DrawObject(object.Location);
}

void TyaObjectDrawHelper::ToggleUrlCapture() {
  if (FObjectDrawForm && FObjectDrawForm->isVisible())
    AcceptCapture(true);
  else
    SetEnabled(!FEnabled);
}

void TyaObjectDrawHelper::AcceptCapture(bool AAccept) {
  if (AAccept) {
    const QString url = FObjectValue.trimmed();
    if (!url.isEmpty())
      emit urlCaptured(url);
  }
  if (!(QGuiApplication::keyboardModifiers() & Qt::ControlModifier))
    SetEnabled(false);
}

void TyaObjectDrawHelper::CaptureKeyDown(int &AKey, Qt::KeyboardModifiers AShift) {
  if (AKey == Qt::Key_Escape)
    AcceptCapture(false);
  else if (!FShortCut.isEmpty() && QKeySequence(QKeyCombination(AShift, Qt::Key(AKey))) == FShortCut)
    ToggleUrlCapture();
}

TyaObjectDrawHelper *ObjectDrawHelper() {
  static TyaObjectDrawHelper *instance = nullptr;
  if (!instance) {
    instance = new TyaObjectDrawHelper();
    // Post routines run while the application still has its windows and display.
    qAddPostRoutine([] {
      delete instance;
      instance = nullptr;
    });
  }
  return instance;
}
