#pragma once
// The desktop's accessibility service as URL capture sees it: the pointer position, the deepest
// accessible object at a screen point (its name, value and screen rectangle) and the title of the
// top-level window there. CreateAccessibleService gives the desktop's own (AT-SPI on the session's
// accessibility bus, X11 for pointer and windows); tests hand the capture controller a stand-in.
// Main thread only.

#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>

struct TyaAccessibleObject {
  QString Name;
  // A link's URI; otherwise the object's accessible value or its text.
  QString Value;
  QRect Location;
};

class TyaAccessibleService {
public:
  virtual ~TyaAccessibleService() = default;
  // Why capturing cannot work in this session (no X11 desktop, no accessibility service), as a
  // text for the user; empty when it can.
  virtual QString Problem() { return QString(); }
  // True while capturing: makes sure the session's accessibility is on; false turns it back to
  // what it was before.
  virtual void SetActive(bool AValue) = 0;
  virtual bool PointerPos(QPoint &APos) = 0;
  // False when there is no service, no object or the service fails; AObject is then untouched.
  virtual bool ObjectAt(const QPoint &APos, TyaAccessibleObject &AObject) = 0;
  // Title of the top-level window at APos; empty when there is none.
  virtual QString WindowTextAt(const QPoint &APos) = 0;
};

// The service of the running desktop. Without X11 or an accessibility bus it finds nothing.
std::unique_ptr<TyaAccessibleService> CreateAccessibleService();
