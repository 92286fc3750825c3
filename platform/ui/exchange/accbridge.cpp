// The accessibility bridge: objects that windows hand out through
// WM_GETOBJECT become Qt accessibility interfaces, and through Qt the
// desktop's accessibility bus (AT-SPI) reaches them. A window whose frame
// answers WM_GETOBJECT for its client area is shown as that object; objects
// without a window of their own (the items of a bar) get an interface of
// their own, kept until the object is disconnected. Everything here runs on
// the GUI thread, and says so loudly when it does not.
#include "platform/ui/exchange/accbridge.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <map>

#include "platform/ui/windows/private/window.h"
#include "platform/ui/windows/winuser.h"

namespace {

// Passes without a check while no application object exists, since there is then no GUI thread to
// compare with. A call from another thread ends the program through qFatal; the maps and the token
// counter below have no lock and rely on this.
void AssertGuiThread() {
  QCoreApplication* App = QCoreApplication::instance();
  if (App && QThread::currentThread() != App->thread())
    qFatal("accessibility objects are used on the GUI thread only");
}

// ---------------------------------------------------------------- tokens of WM_GETOBJECT

std::map<LRESULT, TAccRef>& Tokens() {
  // Allocated once and not deleted, so the references held by uncollected tokens are not released
  // during static destruction, when the objects' code may no longer be able to run.
  static auto* M = new std::map<LRESULT, TAccRef>;
  return *M;
}
// Incremented before use, so the first token is 1 and 0 stays free to mean "no object".
LRESULT g_NextToken = 0;

// ---------------------------------------------------------------- the standard window object

// A window's frame (OBJID_WINDOW) or, when the window gives none of its
// own, its client area: name, location and state from the window.
class TWindowAccObject : public IAccessible {
 public:
  // The count starts at 0: the object belongs to nobody until a TAccRef takes it. Each request in
  // AccessibleObjectFromWindow makes a new one, so two of these for the same window are different
  // pointers.
  TWindowAccObject(HWND Wnd, bool Client) : FWnd(Wnd), FClient(Client) {}
  ULONG AddRef() override { return ++FRefs; }
  ULONG Release() override {
    // The new count is kept in a local because FRefs is gone once the object has deleted itself.
    const ULONG N = --FRefs;
    if (N == 0) delete this;
    return N;
  }
  HRESULT GetTypeInfoCount(UINT& Count) override {
    Count = 0;
    return E_NOTIMPL;
  }
  HRESULT GetTypeInfo(UINT, void*& Info) override {
    Info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(const WideString&, LONG& Id) override {
    Id = -1;
    return E_NOTIMPL;
  }
  HRESULT Invoke(LONG) override { return E_NOTIMPL; }

  HRESULT get_accParent(TAccRef& Parent) override {
    Parent.reset();
    if (!IsWindow(FWnd)) return E_FAIL;
    // The chain climbs from client to frame, then to the parent window's client. For a child
    // window C in P: client C, window C, client P, window P, and then S_FALSE, as P has no parent.
    if (FClient) return AccessibleObjectFromWindow(FWnd, OBJID_WINDOW, Parent);
    HWND P = GetParent(FWnd);
    return P ? AccessibleObjectFromWindow(P, OBJID_CLIENT, Parent) : S_FALSE;
  }
  HRESULT get_accChildCount(LONG& Count) override {
    Count = 0;
    return IsWindow(FWnd) ? S_OK : E_FAIL;
  }
  HRESULT get_accChild(const VARIANT& Child, TAccRef& Disp) override {
    Disp.reset();
    if (!IsWindow(FWnd)) return E_FAIL;
    // The object has no children, so the only identifier accepted is CHILDID_SELF, answered with a
    // new counted reference to the object itself.
    if (!Self(Child)) return E_INVALIDARG;
    Disp = TAccRef(this);
    return S_OK;
  }
  HRESULT get_accName(const VARIANT& Child, WideString& Name) override {
    Name.clear();
    HRESULT R;
    if (!Check(Child, R)) return R;
    Name = GtGetWindowText(FWnd);
    return S_OK;
  }
  HRESULT get_accValue(const VARIANT&, WideString& Value) override {
    Value.clear();
    return S_FALSE;
  }
  HRESULT get_accDescription(const VARIANT&, WideString& Text) override {
    Text.clear();
    return S_FALSE;
  }
  HRESULT get_accRole(const VARIANT& Child, VARIANT& Role) override {
    Role.Clear();
    HRESULT R;
    if (!Check(Child, R)) return R;
    Role = VARIANT::I4(FClient ? ROLE_SYSTEM_CLIENT : ROLE_SYSTEM_WINDOW);
    return S_OK;
  }
  HRESULT get_accState(const VARIANT& Child, VARIANT& State) override {
    State.Clear();
    HRESULT R;
    if (!Check(Child, R)) return R;
    // The flags add up: a window both hidden and disabled gives 0x8000 | 0x1 = 0x8001.
    LONG S = 0;
    if (!IsWindowVisible(FWnd)) S |= STATE_SYSTEM_INVISIBLE;
    if (!IsWindowEnabled(FWnd)) S |= STATE_SYSTEM_UNAVAILABLE;
    if (GetFocus() == FWnd) S |= STATE_SYSTEM_FOCUSED;
    State = VARIANT::I4(S);
    return S_OK;
  }
  HRESULT get_accHelp(const VARIANT&, WideString& Help) override {
    Help.clear();
    return S_FALSE;
  }
  HRESULT get_accHelpTopic(WideString& File, const VARIANT&, LONG& Topic) override {
    File.clear();
    Topic = 0;
    return S_FALSE;
  }
  HRESULT get_accKeyboardShortcut(const VARIANT&, WideString& Key) override {
    Key.clear();
    return S_FALSE;
  }
  HRESULT get_accFocus(VARIANT& Child) override {
    Child.Clear();
    return S_FALSE;
  }
  HRESULT get_accSelection(VARIANT& Children) override {
    Children.Clear();
    return S_FALSE;
  }
  HRESULT get_accDefaultAction(const VARIANT&, WideString& Action) override {
    Action.clear();
    return S_FALSE;
  }
  HRESULT accSelect(LONG, const VARIANT&) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT accLocation(LONG& Left, LONG& Top, LONG& Width, LONG& Height, const VARIANT& Child) override {
    Left = Top = Width = Height = 0;
    HRESULT R;
    if (!Check(Child, R)) return R;
    TRect Rect;
    // The client rectangle is relative to the client area, so it is moved to the area's screen
    // origin; the frame's rectangle is in screen coordinates already. A 200 by 100 client area
    // whose origin is at (50, 80) gives Left 50, Top 80, Width 200, Height 100.
    if (FClient) {
      GetClientRect(FWnd, &Rect);
      TPoint Origin;
      ClientToScreen(FWnd, &Origin);
      OffsetRect(Rect, Origin.X, Origin.Y);
    } else {
      GetWindowRect(FWnd, &Rect);
    }
    Left = Rect.Left;
    Top = Rect.Top;
    Width = Rect.Width();
    Height = Rect.Height();
    return S_OK;
  }
  HRESULT accNavigate(LONG, const VARIANT&, VARIANT& End) override {
    End.Clear();
    return S_FALSE;
  }
  HRESULT accHitTest(LONG, LONG, VARIANT& Child) override {
    Child.Clear();
    return S_FALSE;
  }
  HRESULT accDoDefaultAction(const VARIANT&) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT put_accName(const VARIANT&, const WideString&) override { return S_FALSE; }
  HRESULT put_accValue(const VARIANT&, const WideString&) override { return S_FALSE; }
  HRESULT GetWindow(HWND& Wnd) override {
    Wnd = FWnd;
    return S_OK;
  }

 private:
  // Private, so that the object cannot be put on the stack or deleted from outside; Release is the
  // way it ends.
  ~TWindowAccObject() override = default;
  static bool Self(const VARIANT& Child) { return Child.vt == VT_I4 && Child.lVal == CHILDID_SELF; }
  // Sets R for the caller to return. A dead window is reported first, as E_FAIL, whatever the
  // child identifier; isValid on Qt's side relies on that code to tell that the object is gone.
  bool Check(const VARIANT& Child, HRESULT& R) const {
    R = !IsWindow(FWnd) ? E_FAIL : !Self(Child) ? E_INVALIDARG : S_OK;
    return R == S_OK;
  }
  std::atomic<ULONG> FRefs{0};
  HWND FWnd;
  bool FClient;
};

// ---------------------------------------------------------------- Qt's side

QWidget* FrameWidgetOf(HWND Wnd) {
  // A window marked Dead counts as having no widget, even while its handle can still be looked up.
  gtui::TWindow* W = Wnd ? gtui::Lookup(Wnd) : nullptr;
  return W && !W->Dead ? W->Frame : nullptr;
}

class TAccInterface;
// The interface shown for each object the bridge has met.
std::map<IAccessible*, TAccInterface*>& Interfaces() {
  // The map holds plain pointers and no references. Each interface keeps its object alive through
  // FObj, so a key cannot be freed and its address reused while its interface exists; the
  // interface's destructor removes the entry.
  static auto* M = new std::map<IAccessible*, TAccInterface*>;
  return *M;
}

// Declared ahead because TAccInterface reaches its parent and children through it, while it
// creates TAccInterface objects itself.
QAccessibleInterface* InterfaceFor(const TAccRef& Obj);

QAccessible::Role RoleOf(LONG Role) {
  switch (Role) {
    case ROLE_SYSTEM_MENUBAR: return QAccessible::MenuBar;
    case ROLE_SYSTEM_WINDOW: return QAccessible::Window;
    case ROLE_SYSTEM_CLIENT: return QAccessible::Client;
    case ROLE_SYSTEM_MENUPOPUP: return QAccessible::PopupMenu;
    case ROLE_SYSTEM_MENUITEM: return QAccessible::MenuItem;
    case ROLE_SYSTEM_SEPARATOR: return QAccessible::Separator;
    case ROLE_SYSTEM_TOOLBAR: return QAccessible::ToolBar;
    case ROLE_SYSTEM_PUSHBUTTON: return QAccessible::Button;
    case ROLE_SYSTEM_BUTTONMENU: return QAccessible::ButtonMenu;
    default: return QAccessible::Client;
  }
}

// The length is passed along, so the text is not cut at a zero character inside it.
QString ToQ(const WideString& S) { return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size())); }

VARIANT SelfChild() { return VARIANT::I4(CHILDID_SELF); }

// Translates Qt's questions into IAccessible calls about CHILDID_SELF, asking the object anew each
// time and caching no answers. FWidget is set for an interface made by WindowFactory and null for
// one made by InterfaceFor; window() and parent() take different ways accordingly.
class TAccInterface : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  TAccInterface(const TAccRef& Obj, QWidget* Widget) : FObj(Obj), FWidget(Widget) {}
  ~TAccInterface() override {
    // The entry is erased only if it still points here: CoDisconnectObject removes it beforehand,
    // and an entry that belongs to another interface for the same object must stay.
    auto It = Interfaces().find(FObj.get());
    if (It != Interfaces().end() && It->second == this) Interfaces().erase(It);
  }
  IAccessible* Object() const { return FObj.get(); }

  bool isValid() const override {
    VARIANT Role;
    // Only E_FAIL makes the interface invalid; an object that answers the role question with
    // another code still counts as present.
    return FObj && FObj->get_accRole(SelfChild(), Role) != E_FAIL;
  }
  QObject* object() const override { return FWidget; }
  QWindow* window() const override {
    // The native window belongs to the top-level widget, so that one is asked. An object without a
    // widget climbs through its parents until one has an answer.
    if (FWidget) return FWidget->window()->windowHandle();
    QAccessibleInterface* P = parent();
    return P ? P->window() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    AssertGuiThread();
    if (FWidget) {
      QWidget* P = FWidget->parentWidget();
      // A top-level widget has no parent widget and is placed under the application object, the
      // root of Qt's accessibility tree.
      return QAccessible::queryAccessibleInterface(P ? static_cast<QObject*>(P) : QCoreApplication::instance());
    }
    TAccRef Parent;
    if (!FObj || FObj->get_accParent(Parent) != S_OK) return nullptr;
    return InterfaceFor(Parent);
  }
  QAccessibleInterface* child(int Index) const override {
    AssertGuiThread();
    TAccRef Child;
    // Qt counts children from 0, the object from 1, since 0 is CHILDID_SELF: index 0 asks for
    // child 1. An answer other than S_OK gives no child.
    if (Index < 0 || !FObj || FObj->get_accChild(VARIANT::I4(Index + 1), Child) != S_OK) return nullptr;
    return InterfaceFor(Child);
  }
  int childCount() const override {
    LONG N = 0;
    return FObj && FObj->get_accChildCount(N) == S_OK ? static_cast<int>(N) : 0;
  }
  int indexOfChild(const QAccessibleInterface* Child) const override {
    const int N = childCount();
    // Comparing pointers works because InterfaceFor returns the registered interface when it meets
    // the same object again.
    for (int I = 0; I < N; ++I)
      if (child(I) == Child) return I;
    return -1;
  }
  QAccessibleInterface* childAt(int X, int Y) const override {
    VARIANT Hit;
    if (!FObj || FObj->accHitTest(X, Y, Hit) != S_OK) return nullptr;
    // A hit comes back either as an object or as a child number counted from 1: 3 leads to
    // child(2). CHILDID_SELF is not above 0 and gives null, meaning that no child lies at the
    // point.
    if (Hit.vt == VT_DISPATCH) return InterfaceFor(Hit.pdispVal);
    if (Hit.vt == VT_I4 && Hit.lVal > 0) return child(Hit.lVal - 1);
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    VARIANT Focus;
    if (!FObj || FObj->get_accFocus(Focus) != S_OK) return nullptr;
    if (Focus.vt == VT_DISPATCH) return InterfaceFor(Focus.pdispVal);
    if (Focus.vt == VT_I4 && Focus.lVal > 0) return child(Focus.lVal - 1);
    return nullptr;
  }
  QString text(QAccessible::Text T) const override {
    if (!FObj) return {};
    WideString S;
    // The result codes are not looked at: strings out are cleared first, so a refused question
    // ends as empty text, as does a kind of text not listed here.
    switch (T) {
      case QAccessible::Name: FObj->get_accName(SelfChild(), S); break;
      case QAccessible::Description: FObj->get_accDescription(SelfChild(), S); break;
      case QAccessible::Value: FObj->get_accValue(SelfChild(), S); break;
      case QAccessible::Help: FObj->get_accHelp(SelfChild(), S); break;
      case QAccessible::Accelerator: FObj->get_accKeyboardShortcut(SelfChild(), S); break;
      default: break;
    }
    return ToQ(S);
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    LONG L, T, W, H;
    if (!FObj || FObj->accLocation(L, T, W, H, SelfChild()) != S_OK) return {};
    return QRect(L, T, W, H);
  }
  QAccessible::Role role() const override {
    VARIANT R;
    if (!FObj || FObj->get_accRole(SelfChild(), R) != S_OK || R.vt != VT_I4) return QAccessible::NoRole;
    return RoleOf(R.lVal);
  }
  QAccessible::State state() const override {
    QAccessible::State S;
    VARIANT V;
    if (!FObj || FObj->get_accState(SelfChild(), V) != S_OK || V.vt != VT_I4) {
      S.invalid = true;
      return S;
    }
    const LONG B = V.lVal;
    // The flags in State are one-bit fields, so each mask result is reduced to true or false
    // first; 0x100000 stored directly in one bit would become 0. A value of 0x100004 sets focused
    // and focusable.
    S.disabled = (B & STATE_SYSTEM_UNAVAILABLE) != 0;
    S.focused = (B & STATE_SYSTEM_FOCUSED) != 0;
    S.pressed = (B & STATE_SYSTEM_PRESSED) != 0;
    S.checked = (B & STATE_SYSTEM_CHECKED) != 0;
    S.hotTracked = (B & STATE_SYSTEM_HOTTRACKED) != 0;
    S.invisible = (B & STATE_SYSTEM_INVISIBLE) != 0;
    S.focusable = (B & STATE_SYSTEM_FOCUSABLE) != 0;
    S.hasPopup = (B & STATE_SYSTEM_HASPOPUP) != 0;
    return S;
  }
  void* interface_cast(QAccessible::InterfaceType T) override {
    // The pointer travels as void*, so the cast to the action base has to be made here: that base
    // lies at another address than the start of the object.
    return T == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override {
    WideString A;
    if (!FObj || FObj->get_accDefaultAction(SelfChild(), A) != S_OK || A.empty()) return {};
    return {ToQ(A)};
  }
  void doAction(const QString& Name) override {
    AssertGuiThread();
    // The name is compared with the object's present default action, so a request made under a
    // name that has since changed does nothing. A match also implies that FObj is set.
    if (actionNames().contains(Name)) FObj->accDoDefaultAction(SelfChild());
  }
  QStringList keyBindingsForAction(const QString& Name) const override {
    WideString K;
    if (!actionNames().contains(Name) || FObj->get_accKeyboardShortcut(SelfChild(), K) != S_OK) return {};
    return {ToQ(K)};
  }

 private:
  TAccRef FObj;
  QWidget* FWidget;
};

// Finds or makes the one interface for an object: a known one first, then the one of the object's
// window, and last a new one without a widget. Standard window objects are never entered in the
// map here, as they are made anew for each request.
QAccessibleInterface* InterfaceFor(const TAccRef& Obj) {
  if (!Obj) return nullptr;
  if (auto It = Interfaces().find(Obj.get()); It != Interfaces().end()) return It->second;
  HWND Wnd = nullptr;
  if (Obj->GetWindow(Wnd) == S_OK) {
    if (QWidget* Frame = FrameWidgetOf(Wnd)) {
      // Asking Qt for the window's interface asks the window for its object.
      QAccessibleInterface* I = QAccessible::queryAccessibleInterface(Frame);
      // The query may have run WindowFactory, which enters the window's own client object in the
      // map. If that is Obj, its interface is now found; if the window hands out some other
      // object, Obj goes on to get an interface of its own.
      if (auto It = Interfaces().find(Obj.get()); It != Interfaces().end()) return It->second;
      // The standard object of a window stands for whatever Qt shows for it.
      if (dynamic_cast<TWindowAccObject*>(Obj.get())) return I;
    }
  }
  // A window Qt does not show (a message window) has nothing to stand for.
  if (dynamic_cast<TWindowAccObject*>(Obj.get())) return nullptr;
  auto* I = new TAccInterface(Obj, nullptr);
  // Registration hands the interface to Qt, which deletes it through deleteAccessibleInterface.
  // WindowFactory leaves this step out because Qt registers what a factory returns.
  QAccessible::registerAccessibleInterface(I);
  Interfaces()[Obj.get()] = I;
  return I;
}

// Called by Qt for each object whose interface it needs, once per class
// name up its hierarchy: the most derived name decides.
QAccessibleInterface* WindowFactory(const QString& ClassName, QObject* Obj) {
  if (!Obj || !Obj->isWidgetType() || ClassName != QLatin1String(Obj->metaObject()->className())) return nullptr;
  AssertGuiThread();
  auto* Widget = static_cast<QWidget*>(Obj);
  gtui::TWindow* W = gtui::WindowOfWidget(Widget);
  // Only the frame widget stands for the window. For other widgets null lets Qt go on to its
  // remaining factories.
  if (!W || W->Dead || W->Frame != Widget) return nullptr;
  TAccRef Client;
  // The message is sent directly rather than through AccessibleObjectFromWindow, whose fallback
  // would always supply a standard object; a window that answers 0 is to keep the interface Qt
  // gives its widget.
  const LRESULT R = SendMessage(W->Handle, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
  if (!R || ObjectFromLresult(R, 0, Client) != S_OK || !Client) return nullptr;
  // An interface made before the window was asked gives way to this one.
  if (auto It = Interfaces().find(Client.get()); It != Interfaces().end())
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(It->second));
  // Client has held the object since before the older interface was deleted, so it survives the
  // change even if that interface had the last other reference.
  auto* I = new TAccInterface(Client, Widget);
  Interfaces()[Client.get()] = I;
  return I;
}

}  // namespace

namespace gtui {

void InstallAccessibilityFactory() {
  // Factories installed later are asked first: this one must come after the
  // widget application's own, which answers for every plain widget.
  QAccessible::installFactory(WindowFactory);
}

}  // namespace gtui

// ---------------------------------------------------------------- references

TAccRef::TAccRef(IAccessible* Obj) : FObj(Obj) {
  if (FObj) FObj->AddRef();
}
TAccRef::TAccRef(const TAccRef& Other) : TAccRef(Other.FObj) {}
TAccRef& TAccRef::operator=(const TAccRef& Other) {
  // The new object is counted before the old one is released. On self-assignment a count of 1 goes
  // to 2 and back to 1, and never touches 0, which would delete the object.
  if (Other.FObj) Other.FObj->AddRef();
  IAccessible* Old = FObj;
  FObj = Other.FObj;
  if (Old) Old->Release();
  return *this;
}
TAccRef& TAccRef::operator=(TAccRef&& Other) noexcept {
  if (this != &Other) {
    // The release comes last, when both references have their final values, because it can run a
    // destructor that leads back to them.
    IAccessible* Old = FObj;
    FObj = Other.FObj;
    Other.FObj = nullptr;
    if (Old) Old->Release();
  }
  return *this;
}
TAccRef::~TAccRef() { reset(); }
TAccRef TAccRef::Adopt(IAccessible* Obj) {
  TAccRef R;
  // The count is left alone: an object handed over at 1 stays at 1, and this reference's
  // destructor releases it. The ordinary constructor would raise it to 2.
  R.FObj = Obj;
  return R;
}
void TAccRef::reset() {
  IAccessible* Old = FObj;
  // Emptied before the release, so code run by the object's destructor finds no pointer to it
  // here.
  FObj = nullptr;
  if (Old) Old->Release();
}

// ---------------------------------------------------------------- services

LRESULT LresultFromObject(WPARAM, IAccessible* Obj) {
  if (!Obj) return 0;
  AssertGuiThread();
  const LRESULT Token = ++g_NextToken;
  // The stored reference keeps the object alive after the window procedure has returned and
  // dropped its own.
  Tokens()[Token] = TAccRef(Obj);
  return Token;
}

HRESULT ObjectFromLresult(LRESULT Result, WPARAM, TAccRef& Obj) {
  Obj.reset();
  auto It = Tokens().find(Result);
  if (It == Tokens().end()) return E_INVALIDARG;
  // The reference moves out without a change of count and the token is erased, so a token works
  // once; a second try gives E_INVALIDARG.
  Obj = std::move(It->second);
  Tokens().erase(It);
  return S_OK;
}

HRESULT AccessibleObjectFromWindow(HWND Wnd, LONG ObjectId, TAccRef& Obj) {
  Obj.reset();
  if (!Wnd || !IsWindow(Wnd)) return E_INVALIDARG;
  AssertGuiThread();
  if (ObjectId == OBJID_CLIENT) {
    const LRESULT R = SendMessage(Wnd, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_CLIENT));
    // An answer that is 0 or not a known token falls through to the standard client object, so a
    // live window always yields an object here.
    if (R && ObjectFromLresult(R, 0, Obj) == S_OK && Obj) return S_OK;
    Obj = TAccRef(new TWindowAccObject(Wnd, true));
    return S_OK;
  }
  if (ObjectId == OBJID_WINDOW) {
    Obj = TAccRef(new TWindowAccObject(Wnd, false));
    return S_OK;
  }
  return E_INVALIDARG;
}

void NotifyWinEvent(DWORD Event, HWND Wnd, LONG ObjectId, LONG ChildId) {
  // Tested first, so that without a listening tool no message is sent to the window and no object
  // is made.
  if (!QAccessible::isActive() || !Wnd || !IsWindow(Wnd)) return;
  AssertGuiThread();
  QAccessible::Event Type;
  switch (Event) {
    case EVENT_SYSTEM_MENUSTART: Type = QAccessible::MenuStart; break;
    case EVENT_SYSTEM_MENUEND: Type = QAccessible::MenuEnd; break;
    case EVENT_SYSTEM_MENUPOPUPSTART: Type = QAccessible::PopupMenuStart; break;
    case EVENT_SYSTEM_MENUPOPUPEND: Type = QAccessible::PopupMenuEnd; break;
    case EVENT_OBJECT_FOCUS: Type = QAccessible::Focus; break;
    default: return;
  }
  TAccRef Obj;
  if (AccessibleObjectFromWindow(Wnd, ObjectId, Obj) != S_OK) return;
  QAccessibleInterface* I = InterfaceFor(Obj);
  // ChildId 0 is the object itself; ChildId 2 is Qt's child 1. If that child has no interface, the
  // event is dropped rather than reported for the parent.
  if (I && ChildId > 0) I = I->child(ChildId - 1);
  if (!I) return;
  QAccessibleEvent E(I, Type);
  QAccessible::updateAccessibility(&E);
}

HRESULT CoDisconnectObject(IAccessible* Obj) {
  if (!Obj) return E_INVALIDARG;
  AssertGuiThread();
  // An object that was never shown has no interface, and disconnecting it, or doing so twice,
  // succeeds without effect.
  auto It = Interfaces().find(Obj);
  if (It == Interfaces().end()) return S_OK;
  TAccInterface* I = It->second;
  // Erased before the deletion, while the iterator is valid. Deleting the interface releases its
  // reference, which may be the last, so Obj must not be used after this unless the caller holds
  // one.
  Interfaces().erase(It);
  if (QAccessible::Id Id = QAccessible::uniqueId(I))
    QAccessible::deleteAccessibleInterface(Id);
  else
    delete I;
  return S_OK;
}

void AccAtShutdown(void (*Proc)()) {
  // Qt runs these routines when the application object is destroyed, the last one added first.
  if (Proc) qAddPostRoutine(Proc);
}
