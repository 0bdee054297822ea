/*
 * Throws EAssertionFailure when a condition does not hold, with a text such as "Assertion failure
 * (Lib/a): detail"; without a detail the colon is dropped too, and a null AWhat counts as none.
 */
#include "Lib/platform/yAssert.h"

namespace {
std::string AssertionText(const QString &AUnitPath, const QString &AWhat) {
  QString text = QStringLiteral("Assertion failure (%1)").arg(AUnitPath);
  if (!AWhat.isEmpty())
    text += QStringLiteral(": ") + AWhat;
  return text.toStdString();
}
} // namespace

EAssertionFailure::EAssertionFailure(const QString &AUnitPath, const QString &AWhat)
    : std::runtime_error(AssertionText(AUnitPath, AWhat)) {}

void yaAssert(bool ACondition, const char *AUnitPath, const char *AWhat) {
  if (!ACondition)
    throw EAssertionFailure(QString::fromUtf8(AUnitPath), AWhat ? QString::fromUtf8(AWhat) : QString());
}
