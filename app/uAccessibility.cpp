// GLib's headers use "signals" as a name: they come before any Qt header.
#include <atspi/atspi.h>

#include "app/uAccessibility.h"

#include "Lib/platform/yLangStr.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// Every D-Bus question of a capture tick waits at most this long, so a hanging program cannot
// freeze the window for long.
constexpr int CallTimeoutMs = 500;
// Longer patience for a program that has just started (AT-SPI's own distinction).
constexpr int StartupTimeoutMs = 2000;
// Guards against endless or huge trees.
constexpr int MaxDepth = 64;
constexpr int MaxChildren = 512;
constexpr int MaxLinkAncestors = 4;
constexpr int MaxTextLength = 4096;

const QString A11yService = QStringLiteral("org.a11y.Bus");
const QString A11yPath = QStringLiteral("/org/a11y/bus");

struct TyaGObjectUnref {
  void operator()(gpointer AObject) const {
    if (AObject)
      g_object_unref(AObject);
  }
};
template <class T>
using TyaGPtr = std::unique_ptr<T, TyaGObjectUnref>;
using TyaAccessiblePtr = TyaGPtr<AtspiAccessible>;

// Receives the error of one AT-SPI call and drops it when the statement ends: a failed call reads
// as an empty or zero result.
struct TyaIgnoredError {
  GError *Error = nullptr;
  ~TyaIgnoredError() { g_clear_error(&Error); }
  operator GError **() { return &Error; }
};

QString TakeText(gchar *AText) {
  const QString text = QString::fromUtf8(AText);
  g_free(AText);
  return text;
}

QRect TakeRect(AtspiRect *ARect) {
  if (!ARect)
    return QRect();
  const QRect rect(ARect->x, ARect->y, ARect->width, ARect->height);
  g_free(ARect);
  return rect;
}

QRect Extents(AtspiAccessible *AObject) {
  TyaGPtr<AtspiComponent> component(atspi_accessible_get_component_iface(AObject));
  return component ? TakeRect(atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, TyaIgnoredError()))
                   : QRect();
}

QString Name(AtspiAccessible *AObject) { return TakeText(atspi_accessible_get_name(AObject, TyaIgnoredError())); }

TyaAccessiblePtr Child(AtspiAccessible *AObject, int AIndex) {
  return TyaAccessiblePtr(atspi_accessible_get_child_at_index(AObject, AIndex, TyaIgnoredError()));
}

int ChildCount(AtspiAccessible *AObject) {
  return qMin(int(atspi_accessible_get_child_count(AObject, TyaIgnoredError())), MaxChildren);
}

TyaAccessiblePtr ChildAt(AtspiComponent *AComponent, const QPoint &APos) {
  return TyaAccessiblePtr(atspi_component_get_accessible_at_point(AComponent, APos.x(), APos.y(),
                                                                  ATSPI_COORD_TYPE_SCREEN, TyaIgnoredError()));
}

// The deepest object below AObject that covers APos.
TyaAccessiblePtr DeepestAt(TyaAccessiblePtr AObject, const QPoint &APos) {
  for (int depth = 0; depth < MaxDepth; ++depth) {
    TyaGPtr<AtspiComponent> component(atspi_accessible_get_component_iface(AObject.get()));
    if (!component)
      break;
    TyaAccessiblePtr child = ChildAt(component.get(), APos);
    // A browser builds the page's objects on the first question about them and answers it empty.
    if (!child && depth == 0)
      child = ChildAt(component.get(), APos);
    if (!child || child.get() == AObject.get())
      break;
    AObject = std::move(child);
  }
  return AObject;
}

// A text with links (a label holding a link): the link at the character under APos.
bool LinkInText(AtspiAccessible *AObject, const QPoint &APos, QString &AUri, QRect &ALocation) {
  TyaGPtr<AtspiHypertext> hypertext(atspi_accessible_get_hypertext_iface(AObject));
  TyaGPtr<AtspiText> text(atspi_accessible_get_text_iface(AObject));
  if (!hypertext || !text)
    return false;
  const int offset =
      atspi_text_get_offset_at_point(text.get(), APos.x(), APos.y(), ATSPI_COORD_TYPE_SCREEN, TyaIgnoredError());
  if (offset < 0)
    return false;
  const int index = atspi_hypertext_get_link_index(hypertext.get(), offset, TyaIgnoredError());
  if (index < 0)
    return false;
  TyaGPtr<AtspiHyperlink> link(atspi_hypertext_get_link(hypertext.get(), index, TyaIgnoredError()));
  if (!link)
    return false;
  AUri = TakeText(atspi_hyperlink_get_uri(link.get(), 0, TyaIgnoredError()));
  ALocation = TakeRect(atspi_text_get_range_extents(
      text.get(), atspi_hyperlink_get_start_index(link.get(), TyaIgnoredError()),
      atspi_hyperlink_get_end_index(link.get(), TyaIgnoredError()), ATSPI_COORD_TYPE_SCREEN, TyaIgnoredError()));
  return !AUri.isEmpty();
}

// A link role whose action follows it, for toolkits that give the link object no hyperlink.
bool IsActionLink(AtspiAccessible *AObject) {
  if (atspi_accessible_get_role(AObject, TyaIgnoredError()) != ATSPI_ROLE_LINK)
    return false;
  TyaGPtr<AtspiAction> action(atspi_accessible_get_action_iface(AObject));
  if (!action)
    return false;
  const int count = qMin(atspi_action_get_n_actions(action.get(), TyaIgnoredError()), MaxChildren);
  for (int i = 0; i < count; ++i) {
    const QString name = TakeText(atspi_action_get_action_name(action.get(), i, TyaIgnoredError()));
    if (name == QLatin1String("jump") || name == QLatin1String("click"))
      return true;
  }
  return false;
}

// The URI of a link object: its own hyperlink, or the parent's hyperlink that names it.
QString LinkUri(AtspiAccessible *AObject) {
  TyaGPtr<AtspiHyperlink> own(atspi_accessible_get_hyperlink(AObject));
  if (own)
    return TakeText(atspi_hyperlink_get_uri(own.get(), 0, TyaIgnoredError()));
  if (!IsActionLink(AObject))
    return QString();
  TyaAccessiblePtr parent(atspi_accessible_get_parent(AObject, TyaIgnoredError()));
  TyaGPtr<AtspiHypertext> hypertext(parent ? atspi_accessible_get_hypertext_iface(parent.get()) : nullptr);
  if (!hypertext)
    return QString();
  const int count = qMin(atspi_hypertext_get_n_links(hypertext.get(), TyaIgnoredError()), MaxChildren);
  for (int i = 0; i < count; ++i) {
    TyaGPtr<AtspiHyperlink> link(atspi_hypertext_get_link(hypertext.get(), i, TyaIgnoredError()));
    if (!link)
      continue;
    TyaAccessiblePtr target(atspi_hyperlink_get_object(link.get(), 0, TyaIgnoredError()));
    if (target.get() == AObject)
      return TakeText(atspi_hyperlink_get_uri(link.get(), 0, TyaIgnoredError()));
  }
  return QString();
}

QString ValueOrText(AtspiAccessible *AObject) {
  TyaGPtr<AtspiValue> value(atspi_accessible_get_value_iface(AObject));
  if (value)
    return QString::number(atspi_value_get_current_value(value.get(), TyaIgnoredError()));
  TyaGPtr<AtspiText> text(atspi_accessible_get_text_iface(AObject));
  if (!text)
    return QString();
  const int length = qMin(atspi_text_get_character_count(text.get(), TyaIgnoredError()), MaxTextLength);
  return length > 0 ? TakeText(atspi_text_get_text(text.get(), 0, length, TyaIgnoredError())) : QString();
}

// Name, value and rectangle of the object at APos, AObject being the deepest one there. A link
// counts when it is the object itself or one of its nearest ancestors (the text inside a link).
TyaAccessibleObject Describe(AtspiAccessible *AObject, const QPoint &APos) {
  TyaAccessibleObject result{Name(AObject), QString(), Extents(AObject)};
  if (LinkInText(AObject, APos, result.Value, result.Location))
    return result;
  TyaAccessiblePtr candidate(static_cast<AtspiAccessible *>(g_object_ref(AObject)));
  for (int depth = 0; candidate && depth <= MaxLinkAncestors; ++depth) {
    const QString uri = LinkUri(candidate.get());
    if (!uri.isEmpty()) {
      result.Value = uri;
      result.Location = Extents(candidate.get());
      if (candidate.get() != AObject)
        result.Name = Name(candidate.get());
      return result;
    }
    candidate.reset(atspi_accessible_get_parent(candidate.get(), TyaIgnoredError()));
  }
  result.Value = ValueOrText(AObject);
  return result;
}

// The X server behind the application's own connection: the pointer and the top-level windows.
class TyaX11Desktop {
public:
  bool Open() {
    if (FConnection)
      return true;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
      return false;
    FConnection = x11->connection();
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
    FNetWmName = Atom("_NET_WM_NAME");
    FUtf8String = Atom("UTF8_STRING");
    FWmState = Atom("WM_STATE");
    FNetWmPid = Atom("_NET_WM_PID");
    return true;
  }

  bool PointerPos(QPoint &APos) {
    if (!FConnection)
      return false;
    xcb_query_pointer_reply_t *reply =
        xcb_query_pointer_reply(FConnection, xcb_query_pointer(FConnection, FRoot), nullptr);
    if (!reply)
      return false;
    const bool onScreen = reply->same_screen;
    APos = QPoint(reply->root_x, reply->root_y);
    free(reply);
    return onScreen;
  }

  // The program's window (not the window manager's frame) of the top-level window at APos.
  xcb_window_t WindowAt(const QPoint &APos) {
    if (!FConnection)
      return 0;
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        FConnection, xcb_translate_coordinates(FConnection, FRoot, FRoot, qint16(APos.x()), qint16(APos.y())), nullptr);
    if (!reply)
      return 0;
    const xcb_window_t topLevel = reply->child;
    free(reply);
    return topLevel ? ClientWindow(topLevel) : 0;
  }

  QString Title(xcb_window_t AWindow) {
    const QString title = QString::fromUtf8(Property(AWindow, FNetWmName, FUtf8String));
    return title.isEmpty() ? QString::fromLatin1(Property(AWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)) : title;
  }

  quint32 Pid(xcb_window_t AWindow) {
    const QByteArray value = Property(AWindow, FNetWmPid, XCB_ATOM_CARDINAL);
    return value.size() == 4 ? *reinterpret_cast<const quint32 *>(value.constData()) : 0;
  }

private:
  xcb_atom_t Atom(const char *AName) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 0, uint16_t(strlen(AName)), AName), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
  }

  QByteArray Property(xcb_window_t AWindow, xcb_atom_t AProperty, xcb_atom_t AType) {
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, AWindow, AProperty, AType, 0, MaxTextLength / 4), nullptr);
    if (!reply)
      return QByteArray();
    const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    free(reply);
    return value;
  }

  bool HasState(xcb_window_t AWindow) {
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        FConnection, xcb_get_property(FConnection, 0, AWindow, FWmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
    const bool has = reply && reply->type != XCB_ATOM_NONE;
    free(reply);
    return has;
  }

  // A window manager puts the program's window inside its frame; the program's window is the one
  // with WM_STATE. Without a window manager the top-level window is the program's own.
  xcb_window_t ClientWindow(xcb_window_t ATopLevel) {
    QList<xcb_window_t> level{ATopLevel};
    for (int depth = 0; depth < 3 && !level.isEmpty(); ++depth) {
      QList<xcb_window_t> next;
      for (xcb_window_t window : level) {
        if (HasState(window))
          return window;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, window), nullptr);
        if (!tree)
          continue;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
          next.append(children[i]);
        free(tree);
      }
      level = next;
    }
    return ATopLevel;
  }

  xcb_connection_t *FConnection = nullptr;
  xcb_window_t FRoot = 0;
  xcb_atom_t FNetWmName = XCB_ATOM_NONE;
  xcb_atom_t FUtf8String = XCB_ATOM_NONE;
  xcb_atom_t FWmState = XCB_ATOM_NONE;
  xcb_atom_t FNetWmPid = XCB_ATOM_NONE;
};

// The session's accessibility switch: org.a11y.Status.IsEnabled of the accessibility bus launcher.
QDBusMessage StatusCall(const QString &AMethod, const QVariantList &AArguments) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(A11yService, A11yPath, QStringLiteral("org.freedesktop.DBus.Properties"), AMethod);
  call.setArguments(AArguments);
  return QDBusConnection::sessionBus().call(call, QDBus::Block, CallTimeoutMs);
}

bool IsEnabled() {
  const QDBusMessage reply =
      StatusCall(QStringLiteral("Get"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

bool SetIsEnabled(bool AValue) {
  const QDBusMessage reply =
      StatusCall(QStringLiteral("Set"), {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                                         QVariant::fromValue(QDBusVariant(AValue))});
  return reply.type() == QDBusMessage::ReplyMessage;
}

// True when the session bus has an accessibility bus to offer (starting its launcher if the
// session can): the only safe moment to let AT-SPI connect.
bool HasAccessibilityBus() {
  QDBusConnection session = QDBusConnection::sessionBus();
  if (!session.isConnected())
    return false;
  const QDBusMessage reply =
      session.call(QDBusMessage::createMethodCall(A11yService, A11yPath, A11yService, QStringLiteral("GetAddress")),
                   QDBus::Block, StartupTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         !reply.arguments().constFirst().toString().isEmpty();
}

// AT-SPI on the session's accessibility bus, X11 for the pointer and the top-level windows.
// Inactive (no X11, no accessibility bus) it finds nothing. Objects of this very process are
// never asked: the main thread would be asking itself and wait for its own answer.
class TyaDesktopAccessibleService : public TyaAccessibleService {
public:
  QString Problem() override {
    if (!FX11.Open())
      return GetLangStr(QStringLiteral("rsCaptureNeedsX11"),
                        QStringLiteral("URL capture needs an X11 desktop, and this session has none."));
    if (!HasAccessibilityBus())
      return GetLangStr(QStringLiteral("rsCaptureNeedsAccessibility"),
                        QStringLiteral("URL capture needs the desktop's accessibility service (AT-SPI), and it "
                                       "is not running."));
    return QString();
  }

  void SetActive(bool AValue) override {
    if (!AValue) {
      if (FRestoreDisabled)
        SetIsEnabled(false);
      FRestoreDisabled = false;
      FActive = false;
      return;
    }
    if (FActive || !FX11.Open() || !HasAccessibilityBus())
      return;
    if (!IsEnabled())
      FRestoreDisabled = SetIsEnabled(true);
    if (!FAtspiReady) {
      FAtspiReady = atspi_init() >= 0;
      atspi_set_timeout(CallTimeoutMs, StartupTimeoutMs);
    }
    FActive = FAtspiReady;
  }

  bool PointerPos(QPoint &APos) override { return FX11.Open() && FX11.PointerPos(APos); }

  bool ObjectAt(const QPoint &APos, TyaAccessibleObject &AObject) override {
    if (!FActive)
      return false;
    const xcb_window_t window = FX11.WindowAt(APos);
    if (!window)
      return false;
    const quint32 pid = FX11.Pid(window);
    if (pid == quint32(::getpid()))
      return false;
    TyaAccessiblePtr frame = FrameAt(APos, pid, FX11.Title(window));
    if (!frame)
      return false;
    AObject = Describe(DeepestAt(std::move(frame), APos).get(), APos);
    return true;
  }

  QString WindowTextAt(const QPoint &APos) override {
    const xcb_window_t window = FActive ? FX11.WindowAt(APos) : 0;
    return window ? FX11.Title(window) : QString();
  }

private:
  // The top-level accessible of the window at APos: one of the program APid's frames (any
  // program's when the window names none) that covers APos, the one titled ATitle first.
  static TyaAccessiblePtr FrameAt(const QPoint &APos, quint32 APid, const QString &ATitle) {
    TyaAccessiblePtr desktop(atspi_get_desktop(0));
    if (!desktop)
      return nullptr;
    TyaAccessiblePtr covering;
    const int apps = ChildCount(desktop.get());
    for (int i = 0; i < apps; ++i) {
      TyaAccessiblePtr app = Child(desktop.get(), i);
      if (!app)
        continue;
      const quint32 appPid = atspi_accessible_get_process_id(app.get(), TyaIgnoredError());
      if (appPid == quint32(::getpid()) || (APid != 0 && appPid != APid))
        continue;
      const int frames = ChildCount(app.get());
      for (int j = 0; j < frames; ++j) {
        TyaAccessiblePtr frame = Child(app.get(), j);
        if (!frame || !Extents(frame.get()).contains(APos))
          continue;
        if (Name(frame.get()) == ATitle)
          return frame;
        if (!covering)
          covering = std::move(frame);
      }
    }
    return covering;
  }

  TyaX11Desktop FX11;
  bool FActive = false;
  bool FAtspiReady = false;
  // Accessibility was off before the capture turned it on.
  bool FRestoreDisabled = false;
};

} // namespace

std::unique_ptr<TyaAccessibleService> CreateAccessibleService() {
  return std::make_unique<TyaDesktopAccessibleService>();
}
