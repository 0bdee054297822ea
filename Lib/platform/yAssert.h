#pragma once
// Internal consistency checks. A failed check throws EAssertionFailure, whose text begins
// "Assertion failure" and names the unit's source path; the worker's guard turns it into an
// ordinary error of the item it works on.

#include <QString>
#include <stdexcept>

class EAssertionFailure : public std::runtime_error {
public:
  explicit EAssertionFailure(const QString &AUnitPath, const QString &AWhat = QString());
};

// Throws EAssertionFailure naming AUnitPath (for example "Lib/Download/yTCPClient") when ACondition is false.
void yaAssert(bool ACondition, const char *AUnitPath, const char *AWhat = nullptr);
