#include "Lib/UI/yClientMaster.h"

#include "Lib/platform/yAssert.h"

#include <QLayout>
#include <QVBoxLayout>

#include <memory>

namespace {
std::unique_ptr<TyaCustomClientMaster> &Instance() {
  static std::unique_ptr<TyaCustomClientMaster> instance;
  return instance;
}

// The form fills its parent: through the parent's layout, or a margin-free one made for it.
void FillParent(QWidget *AForm, QWidget *AParent) {
  QLayout *layout = AParent->layout();
  if (!layout) {
    layout = new QVBoxLayout(AParent);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  layout->addWidget(AForm);
}
} // namespace

QWidget *TyaCustomClientMaster::GetClientInstance(const QMetaObject *AClass, QWidget *AParent) {
  yaAssert(AClass != nullptr, "Lib/UI/yClientMaster");
  const QString name = QString::fromLatin1(AClass->className());
  if (QWidget *form = FClientList.value(name))
    return form;
  QObject *object = AClass->newInstance(Q_ARG(QWidget *, AParent));
  auto *form = qobject_cast<QWidget *>(object);
  yaAssert(form != nullptr, "Lib/UI/yClientMaster", "the class makes no widget from a parent");
  form->setWindowFlags(Qt::Widget);
  if (AParent)
    FillParent(form, AParent);
  FClientList.insert(name, form);
  return form;
}

TyaCustomClientMaster &CustomClientMaster(TyaClientMasterClass AClass) {
  std::unique_ptr<TyaCustomClientMaster> &instance = Instance();
  if (!instance)
    instance.reset(AClass());
  return *instance;
}

void FreeClientMaster() { Instance().reset(); }
