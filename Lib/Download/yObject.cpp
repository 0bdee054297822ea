#include "Lib/Download/yObject.h"

bool IsEndState(TyaPersistentState AState) { return AState == ypsFinished || AState == ypsFailed; }

QString TyaErrorRecord::Text() const {
  return Url.isEmpty() && Message.isEmpty() ? QString() : Url + QLatin1Char('#') + Message;
}

EHttpStatusError::EHttpStatusError(int AStatus, const QString &AStatusLine)
    : std::runtime_error(AStatusLine.toStdString()), FStatus(AStatus) {}

TyaErrorRecord ErrorRecordOf(const std::exception &AError, const QString &AUrl, TyaObjectErrorType AKind) {
  TyaErrorRecord record;
  record.Kind = AKind;
  if (const auto *status = dynamic_cast<const EHttpStatusError *>(&AError))
    record.HttpStatus = status->Status();
  record.Url = AUrl;
  record.Message = QString::fromUtf8(AError.what());
  return record;
}
