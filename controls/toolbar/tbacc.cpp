// Accessibility objects of views and item viewers. The objects may outlive
// what they speak for (a screen reader keeps its reference): the view or
// viewer detaches itself when it goes, and from then on the object answers
// E_FAIL. Detaching and the object's own end both run under the list lock,
// so neither side reaches the other half-destroyed.
#include "controls/toolbar/tbacc.h"

#include <mutex>

#include "controls/toolbar/tbcommon.h"
#include "controls/toolbar/tbmodal.h"
#include "controls/toolbar/tbview.h"
#include "platform/ui/windows/controls.h"
#include "platform/ui/menus/menus.h"
#include "platform/ui/windows/winuser.h"

namespace {

// The mutex is allocated once and not deleted, so objects released late in shutdown can still lock
// it. It is recursive because CoDisconnectObject may drop an object's last reference while
// DisconnectAccObjects holds the lock, and the destructor then locks again on the same thread.
std::recursive_mutex& AccListLock() {
  static auto* L = new std::recursive_mutex;
  return *L;
}

TTBCustomAccObject* AccObjectList = nullptr;  // the newest live object
std::atomic<Integer> ViewAccObjectCount{0};
std::atomic<Integer> ViewerAccObjectCount{0};

std::atomic<bool> OleAccBound{false};
bool OleAccAvailable = false;

bool IsSelf(const VARIANT& Child) { return Child.vt == VT_I4 && Child.lVal == CHILDID_SELF; }

// Every operation answers E_UNEXPECTED when answering raises.
template <class F>
HRESULT Guarded(F&& Body) {
  // The calls come from outside through COM-style methods that report by HRESULT, so an exception
  // must not leave them. Out parameters are cleared before the guarded body starts, but one that
  // was already filled keeps its value.
  try {
    return Body();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HWND ViewWnd(const TTBView* View) {
  TWinControl* W = View->Window();
  return W && W->HandleAllocated() ? W->Handle() : nullptr;
}

bool IsChildWindow(HWND Parent, HWND Wnd) {
  // The walk starts at the parent, so a window does not count as its own child, and a null window
  // gives false.
  for (HWND P = Wnd ? GetParent(Wnd) : nullptr; P; P = GetParent(P))
    if (P == Parent) return true;
  return false;
}

bool WindowChainEnabled(HWND Wnd) {
  for (HWND W = Wnd; W; W = GetParent(W))
    if (!IsWindowEnabled(W)) return false;
  return true;
}

bool ItemEnabledAndSelectable(TTBItemViewer* V) {
  return V->Item()->Enabled() && V->Item()->ItemStyle().Contains(tisSelectable);
}

// Input needs a window that is visible, enabled along its whole parent chain and not in design
// mode. A modal view then qualifies at once; another one also needs the active window to be its
// own window or one above it.
bool ViewAcceptsInput(TTBView* View) {
  TWinControl* W = View->Window();
  if (!W || W->ComponentState().Contains(csDesigning)) return false;
  HWND Wnd = ViewWnd(View);
  if (!Wnd || !IsWindowVisible(Wnd) || !WindowChainEnabled(Wnd)) return false;
  if (View->State().Contains(vsModal)) return true;
  HWND Active = GetActiveWindow();
  return Active && (Active == Wnd || IsChildWindow(Active, Wnd));
}

// Viewers a screen reader sees: shown, off the edge or clipped.
std::vector<TTBItemViewer*> AccessibleViewers(TTBView* View) {
  std::vector<TTBItemViewer*> Out;
  // The order is that of the view's viewers, and child ids are positions in this list counted from
  // 1. With three viewers of which the second is unreachable, child 2 is the third viewer.
  // ReportFocus counts the same way, so the two must change together.
  for (Integer I = 0; I < View->ViewerCount(); ++I)
    if (View->Viewers(I)->IsReachable()) Out.push_back(View->Viewers(I));
  return Out;
}

TAccRef ObjectOf(TTBItemViewer* V) { return TAccRef(V->AccessibleObject()); }
TAccRef ObjectOf(TTBView* V) { return TAccRef(V->AccessibleObject()); }

// The view whose popup a viewer opened, when its submenu is open.
TTBView* OpenSubmenuOf(TTBItemViewer* V) {
  TTBView* View = V->View();
  return View->OpenViewer() == V ? View->OpenViewerView() : nullptr;
}

// Runs when a queued viewer message arrives. The flag becomes the 1 or 0 that
// QueueAccessibleAction was given, and goes on to PerformQueuedAccAction.
void PerformViewerAction(TTBItemViewer* Viewer, bool Invoke) { Viewer->PerformAccessibleAction(Invoke ? 1 : 0); }

}  // namespace

// ---------------------------------------------------------------- module services

bool BindOleAcc() {
  // The flag is set last, so a thread that sees it set also finds the availability value and the
  // handlers in place. Until then NotifyAccEvent stays silent, which spares the event calls while
  // nobody has asked for an accessible object.
  if (!OleAccBound.load()) {
    OleAccAvailable = true;
    TBSetQueuedViewerActionHandler(PerformViewerAction);
    AccAtShutdown(DisconnectAccObjects);
    OleAccBound.exchange(true);
  }
  return OleAccAvailable;
}

void NotifyAccEvent(DWORD Event, HWND Wnd, LONG ObjectId, LONG ChildId) {
  if (OleAccBound.load()) NotifyWinEvent(Event, Wnd, ObjectId, ChildId);
}

HRESULT AccObjectOfWindow(HWND Wnd, TAccRef& Obj) {
  Obj.reset();
  return AccessibleObjectFromWindow(Wnd, OBJID_WINDOW, Obj);
}

WideString AltKeyName() {
  // GetKeyNameText expects the scan code where a key message has it, from bit 16 up: scan code
  // 0x38 is passed as 0x380000. If there is no scan code or no name, the plain text below is used.
  const UINT Scan = MapVirtualKey(VK_MENU, MAPVK_VK_TO_VSC);
  if (Scan != 0) {
    WideChar Buf[256] = {};
    const Integer N = GetKeyNameText(static_cast<LPARAM>(Scan) << 16, Buf, 256);
    if (N > 0) return WideString(Buf, static_cast<size_t>(N));
  }
  return u"Alt";
}

void DisconnectAccObjects() {
  std::lock_guard<std::recursive_mutex> L(AccListLock());
  TTBCustomAccObject* Obj = AccObjectList;
  while (Obj) {
    // The link is read first, because disconnecting may release the last reference and delete the
    // object.
    TTBCustomAccObject* Older = Obj->FOlderObject;
    CoDisconnectObject(Obj);
    Obj = Older;
  }
}

Integer TBLiveViewAccObjects() { return ViewAccObjectCount.load(); }
Integer TBLiveViewerAccObjects() { return ViewerAccObjectCount.load(); }

void DetachAccObjectOf(TTBView* View) {
  // The view's own reference keeps the object alive until released here.
  TTBViewAccObject* Obj = View->AccObject();
  if (!Obj) return;
  // Detaching also clears the view's pointer through ForgetOwnerLocked, so the object has to be
  // fetched before this. The Release that follows gives back the reference taken in
  // TTBView::AccessibleObject.
  Obj->DetachOwner();
  Obj->Release();
}

void DetachAccObjectOf(TTBItemViewer* Viewer) {
  TTBItemViewerAccObject* Obj;
  {
    // The lock covers both reading the pointer and trying to keep the object. The object's
    // destructor needs the same lock to clear that pointer, so it cannot finish in between and
    // leave a dangling one here.
    std::lock_guard<std::recursive_mutex> L(AccListLock());
    Obj = Viewer->AccObject();
    if (!Obj) return;
    // The viewer holds no reference: the last client may be releasing the
    // object at this moment. Then the links are cut here and the object's
    // end finds no owner.
    if (!Obj->TryKeep()) {
      Obj->ForgetOwnerLocked();
      return;
    }
  }
  // The reference gained by TryKeep holds the object through the disconnect, which runs after the
  // lock is released and may drop the clients' references.
  Obj->DetachOwner();
  Obj->Release();
}

// ---------------------------------------------------------------- base objects

ULONG TTBBaseAccObject::AddRef() { return ++FRefCount; }

ULONG TTBBaseAccObject::Release() {
  // The new count is kept in a local, since the object and its counter may be gone by the return.
  const ULONG N = --FRefCount;
  if (N == 0) delete this;
  return N;
}

// Takes a reference only if one still exists. A count of 2 becomes 3, but 0 means that Release is
// already deleting the object, and a plain increment would hand out a dying one. A failed exchange
// reloads C, so the zero test is repeated with the current count.
bool TTBBaseAccObject::TryKeep() {
  ULONG C = FRefCount.load();
  while (C != 0)
    if (FRefCount.compare_exchange_weak(C, C + 1)) return true;
  return false;
}

// Late binding by name or type information is not offered; these four methods clear their results
// and refuse, leaving clients the typed methods.
HRESULT TTBBaseAccObject::GetTypeInfoCount(UINT& Count) {
  Count = 0;
  return E_NOTIMPL;
}
HRESULT TTBBaseAccObject::GetTypeInfo(UINT, void*& TypeInfo) {
  TypeInfo = nullptr;
  return E_NOTIMPL;
}
HRESULT TTBBaseAccObject::GetIDsOfNames(const WideString&, LONG& DispId) {
  DispId = -1;
  return E_NOTIMPL;
}
HRESULT TTBBaseAccObject::Invoke(LONG) { return E_NOTIMPL; }

// New objects go to the front of a doubly linked list, which lets DisconnectAccObjects reach each
// live one and lets the destructor unlink itself without a search.
TTBCustomAccObject::TTBCustomAccObject() {
  std::lock_guard<std::recursive_mutex> L(AccListLock());
  FOlderObject = AccObjectList;
  if (AccObjectList) AccObjectList->FNewerObject = this;
  AccObjectList = this;
}

TTBCustomAccObject::~TTBCustomAccObject() {
  std::lock_guard<std::recursive_mutex> L(AccListLock());
  if (AccObjectList == this) AccObjectList = FOlderObject;
  if (FOlderObject) FOlderObject->FNewerObject = FNewerObject;
  if (FNewerObject) FNewerObject->FOlderObject = FOlderObject;
}

void TTBCustomAccObject::DetachOwner() {
  {
    // The owner is cut off under the lock, but the disconnect runs outside it, as it may release
    // references. The caller must hold a reference of its own, or the object could be deleted
    // during this call.
    std::lock_guard<std::recursive_mutex> L(AccListLock());
    ForgetOwnerLocked();
  }
  // Tools asking through the bridge have nothing left to read.
  CoDisconnectObject(this);
}

// ---------------------------------------------------------------- view object

TTBViewAccObject::TTBViewAccObject(TTBView* AOwner) : FOwnerView(AOwner) { ++ViewAccObjectCount; }

TTBViewAccObject::~TTBViewAccObject() {
  --ViewAccObjectCount;
  std::lock_guard<std::recursive_mutex> L(AccListLock());
  // This has to happen in the derived destructor: by the time the base destructor runs, a virtual
  // call no longer reaches this class's version.
  ForgetOwnerLocked();
}

void TTBViewAccObject::ForgetOwnerLocked() {
  // The owner's pointer is cleared only if it still names this object, so a successor is not lost.
  // The caller must hold the list lock. A second call finds no owner and does nothing.
  if (FOwnerView && FOwnerView->AccObject() == this) FOwnerView->SetAccObject(nullptr);
  FOwnerView = nullptr;
}

// The shared entry test of the methods that take a child id. A lost owner is reported before a bad
// id, and callers may use the owner without a further check once this returns true. Ids other than
// self are refused because the children are objects of their own, fetched through get_accChild.
bool TTBViewAccObject::CheckSelfChild(const VARIANT& Child, HRESULT& Result) const {
  if (!FOwnerView) {
    Result = E_FAIL;
    return false;
  }
  if (!IsSelf(Child)) {
    Result = E_INVALIDARG;
    return false;
  }
  return true;
}

HRESULT TTBViewAccObject::GetWindow(HWND& Wnd) {
  Wnd = FOwnerView ? ViewWnd(FOwnerView) : nullptr;
  return Wnd ? S_OK : E_FAIL;
}

HRESULT TTBViewAccObject::get_accParent(TAccRef& Parent) {
  Parent.reset();
  return Guarded([&]() -> HRESULT {
    if (!FOwnerView) return E_FAIL;
    // A popup hangs under the viewer that opened it, which mirrors get_accChild of the viewer
    // object, so a client can walk down and back up. Other views report the object of their
    // window.
    if (TTBView* P = FOwnerView->ParentView(); P && P->OpenViewer()) {
      Parent = ObjectOf(P->OpenViewer());
      return S_OK;
    }
    return AccObjectOfWindow(ViewWnd(FOwnerView), Parent);
  });
}

HRESULT TTBViewAccObject::get_accChildCount(LONG& Count) {
  Count = 0;
  return Guarded([&]() -> HRESULT {
    if (!FOwnerView) return E_FAIL;
    Count = static_cast<LONG>(AccessibleViewers(FOwnerView).size());
    return S_OK;
  });
}

HRESULT TTBViewAccObject::get_accChild(const VARIANT& Child, TAccRef& Disp) {
  Disp.reset();
  return Guarded([&]() -> HRESULT {
    if (!FOwnerView) return E_FAIL;
    if (Child.vt != VT_I4 || Child.lVal < 0) return E_INVALIDARG;
    if (Child.lVal == CHILDID_SELF) {
      Disp = TAccRef(this);
      return S_OK;
    }
    const std::vector<TTBItemViewer*> List = AccessibleViewers(FOwnerView);
    // Ids run from 1 to the list size: with three accessible viewers 3 is the last valid id and 4
    // is refused. The list is built anew on each call, so an id can mean another viewer once items
    // are shown or hidden.
    if (static_cast<size_t>(Child.lVal) > List.size()) return E_INVALIDARG;
    TTBItemViewer* V = List[static_cast<size_t>(Child.lVal) - 1];
    // An item that hosts a window control is represented by that window's own object, so the
    // client sees the real control instead of the viewer around it.
    if (auto* CI = dynamic_cast<TTBControlItem*>(V->Item())) {
      if (auto* W = dynamic_cast<TWinControl*>(CI->Control()); W && W->HandleAllocated())
        return AccObjectOfWindow(W->Handle(), Disp);
    }
    Disp = ObjectOf(V);
    return S_OK;
  });
}

HRESULT TTBViewAccObject::get_accName(const VARIANT& Child, WideString& Name) {
  Name.clear();
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Child, R)) return R;
    if (TTBView* P = FOwnerView->ParentView(); P && P->OpenViewer())
      Name = StripAmpersands(P->OpenViewer()->CaptionText());
    // The window text serves only when no opener gave a caption; with neither, the name stays
    // empty and the call still succeeds.
    if (Name.empty()) {
      if (HWND Wnd = ViewWnd(FOwnerView)) Name = GtGetWindowText(Wnd);
    }
    return S_OK;
  });
}

HRESULT TTBViewAccObject::get_accValue(const VARIANT&, WideString& Value) {
  Value.clear();
  return S_FALSE;
}

HRESULT TTBViewAccObject::get_accDescription(const VARIANT&, WideString& Description) {
  Description.clear();
  return S_FALSE;
}

HRESULT TTBViewAccObject::get_accRole(const VARIANT& Child, VARIANT& Role) {
  Role.Clear();
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Child, R)) return R;
    // The popup test comes first, so a popup is reported as such even if its style also contains
    // the menu bar flag.
    if (FOwnerView->IsPopup())
      Role = VARIANT::I4(ROLE_SYSTEM_MENUPOPUP);
    else if (FOwnerView->Style().Contains(vstMenuBar))
      Role = VARIANT::I4(ROLE_SYSTEM_MENUBAR);
    else
      Role = VARIANT::I4(ROLE_SYSTEM_TOOLBAR);
    return S_OK;
  });
}

HRESULT TTBViewAccObject::get_accState(const VARIANT& Child, VARIANT& State) {
  State.Clear();
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Child, R)) return R;
    State = VARIANT::I4(0);
    return S_OK;
  });
}

HRESULT TTBViewAccObject::get_accHelp(const VARIANT&, WideString& Help) {
  Help.clear();
  return S_FALSE;
}

HRESULT TTBViewAccObject::get_accHelpTopic(WideString& HelpFile, const VARIANT&, LONG& Topic) {
  HelpFile.clear();
  Topic = 0;
  return S_FALSE;
}

HRESULT TTBViewAccObject::get_accKeyboardShortcut(const VARIANT& Child, WideString& Shortcut) {
  Shortcut.clear();
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Child, R)) return R;
    // Only a menu bar has a key of its own, the one that activates it; other views report none.
    if (!FOwnerView->Style().Contains(vstMenuBar)) return S_FALSE;
    Shortcut = AltKeyName();
    return S_OK;
  });
}

HRESULT TTBViewAccObject::get_accFocus(VARIANT& Child) {
  Child.Clear();
  return S_FALSE;
}

HRESULT TTBViewAccObject::get_accSelection(VARIANT& Children) {
  Children.Clear();
  return S_FALSE;
}

HRESULT TTBViewAccObject::get_accDefaultAction(const VARIANT&, WideString& Action) {
  Action.clear();
  return S_FALSE;
}

HRESULT TTBViewAccObject::accSelect(LONG, const VARIANT&) { return DISP_E_MEMBERNOTFOUND; }

HRESULT TTBViewAccObject::accLocation(LONG& Left, LONG& Top, LONG& Width, LONG& Height, const VARIANT& Child) {
  Left = Top = Width = Height = 0;
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Child, R)) return R;
    TRect W;
    HWND Wnd = ViewWnd(FOwnerView);
    if (!Wnd || !GetWindowRect(Wnd, &W)) return E_FAIL;
    Left = W.Left;
    Top = W.Top;
    Width = W.Width();
    Height = W.Height();
    return S_OK;
  });
}

HRESULT TTBViewAccObject::accNavigate(LONG NavDir, const VARIANT& Start, VARIANT& End) {
  End.Clear();
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Start, R)) return R;
    // A view answers only for the way down to its first or last accessible viewer; sideways moves
    // from it find nothing.
    if (NavDir != NAVDIR_FIRSTCHILD && NavDir != NAVDIR_LASTCHILD) return S_FALSE;
    const std::vector<TTBItemViewer*> List = AccessibleViewers(FOwnerView);
    if (List.empty()) return S_FALSE;
    End = VARIANT::Dispatch(ObjectOf(NavDir == NAVDIR_FIRSTCHILD ? List.front() : List.back()));
    return S_OK;
  });
}

HRESULT TTBViewAccObject::accHitTest(LONG Left, LONG Top, VARIANT& Child) {
  Child.Clear();
  return Guarded([&]() -> HRESULT {
    if (!FOwnerView) return E_FAIL;
    HWND Wnd = ViewWnd(FOwnerView);
    TRect W;
    if (!Wnd || !GetWindowRect(Wnd, &W)) return S_FALSE;
    // Right and bottom edges lie outside: for a window from 100 to 200, 199 hits and 200 does not.
    if (Left < W.Left || Left >= W.Right || Top < W.Top || Top >= W.Bottom) return S_FALSE;
    TPoint P(Left, Top);
    ScreenToClient(Wnd, &P);
    HWND Under = ChildWindowFromPointEx(Wnd, P, CWP_SKIPINVISIBLE);
    // Child windows are tried before viewers, since a hosted control covers the area of its
    // viewer. The call returns the window itself when no child lies under the point, hence the
    // second test.
    if (Under && Under != Wnd) {
      TAccRef Obj;
      const HRESULT Res = AccObjectOfWindow(Under, Obj);
      if (Obj) Child = VARIANT::Dispatch(Obj);
      return Res;
    }
    if (TTBItemViewer* V = FOwnerView->ViewerAt(P)) {
      Child = VARIANT::Dispatch(ObjectOf(V));
      return S_OK;
    }
    // A point inside the window but on no viewer belongs to the view itself.
    Child = VARIANT::I4(CHILDID_SELF);
    return S_OK;
  });
}

HRESULT TTBViewAccObject::accDoDefaultAction(const VARIANT&) { return S_FALSE; }
HRESULT TTBViewAccObject::put_accName(const VARIANT&, const WideString&) { return S_FALSE; }
HRESULT TTBViewAccObject::put_accValue(const VARIANT&, const WideString&) { return S_FALSE; }

// ---------------------------------------------------------------- item viewer object

TTBItemViewerAccObject::TTBItemViewerAccObject(TTBItemViewer* AOwner) : FOwnerViewer(AOwner) {
  ++ViewerAccObjectCount;
}

TTBItemViewerAccObject::~TTBItemViewerAccObject() {
  --ViewerAccObjectCount;
  std::lock_guard<std::recursive_mutex> L(AccListLock());
  ForgetOwnerLocked();
}

void TTBItemViewerAccObject::ForgetOwnerLocked() {
  if (FOwnerViewer && FOwnerViewer->AccObject() == this) FOwnerViewer->SetAccObject(nullptr);
  FOwnerViewer = nullptr;
}

bool TTBItemViewerAccObject::CheckSelfChild(const VARIANT& Child, HRESULT& Result) const {
  if (!FOwnerViewer) {
    Result = E_FAIL;
    return false;
  }
  if (!IsSelf(Child)) {
    Result = E_INVALIDARG;
    return false;
  }
  return true;
}

// Tells whether the item could be invoked now: reachable, enabled, selectable, and in a view that
// takes input. It uses the owner unchecked, so callers must have made sure there is one.
bool TTBItemViewerAccObject::ViewerAvailable() const {
  return FOwnerViewer->IsReachable() && ItemEnabledAndSelectable(FOwnerViewer) &&
         ViewAcceptsInput(FOwnerViewer->View());
}

HRESULT TTBItemViewerAccObject::get_accParent(TAccRef& Parent) {
  Parent.reset();
  return Guarded([&]() -> HRESULT {
    if (!FOwnerViewer) return E_FAIL;
    Parent = ObjectOf(FOwnerViewer->View());
    return S_OK;
  });
}

HRESULT TTBItemViewerAccObject::get_accChildCount(LONG& Count) {
  Count = 0;
  return Guarded([&]() -> HRESULT {
    if (!FOwnerViewer) return E_FAIL;
    // The only child a viewer can have is the view of its open submenu, so the count changes as
    // the submenu opens and closes.
    Count = OpenSubmenuOf(FOwnerViewer) ? 1 : 0;
    return S_OK;
  });
}

HRESULT TTBItemViewerAccObject::get_accChild(const VARIANT& Child, TAccRef& Disp) {
  Disp.reset();
  return Guarded([&]() -> HRESULT {
    if (!FOwnerViewer) return E_FAIL;
    if (Child.vt != VT_I4) return E_INVALIDARG;
    if (Child.lVal == CHILDID_SELF) {
      Disp = TAccRef(this);
      return S_OK;
    }
    if (Child.lVal == 1) {
      if (TTBView* Sub = OpenSubmenuOf(FOwnerViewer)) {
        Disp = ObjectOf(Sub);
        return S_OK;
      }
    }
    return E_INVALIDARG;
  });
}

HRESULT TTBItemViewerAccObject::get_accName(const VARIANT& Child, WideString& Name) {
  Name.clear();
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Child, R)) return R;
    Name = StripAmpersands(FOwnerViewer->CaptionText());
    // Outside toolbar style the shortcut text is appended after a tab, for example Save, tab,
    // Ctrl+S.
    if (!FOwnerViewer->IsToolbarStyle()) {
      const WideString Key = FOwnerViewer->Item()->ShortCutText();
      if (!Key.empty()) Name += u'\t' + Key;
    }
    return S_OK;
  });
}

HRESULT TTBItemViewerAccObject::get_accValue(const VARIANT& Child, WideString& Value) {
  Value.clear();
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Child, R)) return R;
    if (!FOwnerViewer->AccessibleValue(Value)) {
      // A viewer that reports no value may have written to the string already, so it is emptied
      // again.
      Value.clear();
      return S_FALSE;
    }
    return S_OK;
  });
}

HRESULT TTBItemViewerAccObject::get_accDescription(const VARIANT&, WideString& Description) {
  Description.clear();
  return S_FALSE;
}

HRESULT TTBItemViewerAccObject::get_accRole(const VARIANT& Child, VARIANT& Role) {
  Role.Clear();
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Child, R)) return R;
    Role = VARIANT::I4(FOwnerViewer->AccessibleRole());
    return S_OK;
  });
}

HRESULT TTBItemViewerAccObject::get_accState(const VARIANT& Child, VARIANT& State) {
  State.Clear();
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Child, R)) return R;
    TTBItemViewer* V = FOwnerViewer;
    TTBView* View = V->View();
    LONG S = 0;
    // Selection alone counts as hot tracking; focus needs a modal view as well, and pressed needs
    // the mouse over the selected item with the capture held. A selected, enabled, unchecked
    // submenu item shown in a modal view that accepts input, without capture, reports hot-tracked,
    // focused, has-popup and focusable.
    if (View->Selected() == V) {
      S |= STATE_SYSTEM_HOTTRACKED;
      if (View->State().Contains(vsModal)) S |= STATE_SYSTEM_FOCUSED;
      if (View->MouseOverSelected() && View->Capture()) S |= STATE_SYSTEM_PRESSED;
    }
    if (V->Item()->ItemStyle().Contains(tisSubmenu)) S |= STATE_SYSTEM_HASPOPUP;
    // A clipped item is not called invisible, as it can still be reached by selecting and
    // scrolling to it.
    if (V->Show || V->Clipped) {
      if (ViewAcceptsInput(View)) S |= STATE_SYSTEM_FOCUSABLE;
    } else {
      S |= STATE_SYSTEM_INVISIBLE;
    }
    if (!ItemEnabledAndSelectable(V)) S |= STATE_SYSTEM_UNAVAILABLE;
    if (V->Item()->Checked()) S |= STATE_SYSTEM_CHECKED;
    State = VARIANT::I4(S);
    return S_OK;
  });
}

HRESULT TTBItemViewerAccObject::get_accHelp(const VARIANT&, WideString& Help) {
  Help.clear();
  return S_FALSE;
}

HRESULT TTBItemViewerAccObject::get_accHelpTopic(WideString& HelpFile, const VARIANT&, LONG& Topic) {
  HelpFile.clear();
  Topic = 0;
  return S_FALSE;
}

HRESULT TTBItemViewerAccObject::get_accKeyboardShortcut(const VARIANT& Child, WideString& Shortcut) {
  Shortcut.clear();
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Child, R)) return R;
    if (!FOwnerViewer->CaptionShown()) return S_FALSE;
    const WideChar Accel = AcceleratorOf(FOwnerViewer->CaptionText());
    if (Accel == 0) return S_FALSE;
    const WideChar Lower = LowerChar(Accel);
    // In a popup the letter alone works, while elsewhere the Alt key goes with it: accelerator F
    // gives f in a popup and, where the key is named Alt, Alt+f on a bar.
    if (FOwnerViewer->View()->IsPopup())
      Shortcut = WideString(1, Lower);
    else
      Shortcut = AltKeyName() + u"+" + WideString(1, Lower);
    return S_OK;
  });
}

HRESULT TTBItemViewerAccObject::get_accFocus(VARIANT& Child) {
  Child.Clear();
  return Guarded([&]() -> HRESULT {
    if (!FOwnerViewer) return E_FAIL;
    TTBView* View = FOwnerViewer->View();
    // The same pair of conditions sets the focused state in get_accState, so both answers agree.
    if (View->State().Contains(vsModal) && View->Selected() == FOwnerViewer) {
      Child = VARIANT::I4(CHILDID_SELF);
      return S_OK;
    }
    return S_FALSE;
  });
}

HRESULT TTBItemViewerAccObject::get_accSelection(VARIANT& Children) {
  Children.Clear();
  return S_FALSE;
}

HRESULT TTBItemViewerAccObject::get_accDefaultAction(const VARIANT& Child, WideString& Action) {
  Action.clear();
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Child, R)) return R;
    if (!ViewerAvailable()) return S_FALSE;
    TTBView* View = FOwnerViewer->View();
    // The open submenu is tested before the submenu style, because an item with an open submenu
    // has that style too and would otherwise always read as Open. The order matches
    // accDoDefaultAction, which closes in the same case.
    if (OpenSubmenuOf(FOwnerViewer))
      Action = u"Close";
    else if (FOwnerViewer->Item()->ItemStyle().Contains(tisSubmenu))
      Action = u"Open";
    else if (View->IsPopup() || View->Style().Contains(vstMenuBar))
      Action = u"Execute";
    else
      Action = u"Press";
    return S_OK;
  });
}

HRESULT TTBItemViewerAccObject::accSelect(LONG Flags, const VARIANT& Child) {
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Child, R)) return R;
    // The flag must stand alone; any combination with other selection flags is refused.
    if (Flags != SELFLAG_TAKEFOCUS) return E_INVALIDARG;
    TTBItemViewer* V = FOwnerViewer;
    TTBView* View = V->View();
    if (!ViewAcceptsInput(View) || !(V->Show || V->Clipped)) return E_FAIL;
    View->Select(V, false);
    View->ScrollSelectedIntoView();
    // Outside a modal run, a root view still has to enter one to hold the focus. That is posted
    // with action 0, so this call returns to the client before RunModal starts.
    if (!View->State().Contains(vsModal) && !View->ParentView()) V->QueueAccessibleAction(0);
    return S_OK;
  });
}

HRESULT TTBItemViewerAccObject::accLocation(LONG& Left, LONG& Top, LONG& Width, LONG& Height,
                                            const VARIANT& Child) {
  Left = Top = Width = Height = 0;
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Child, R)) return R;
    HWND Wnd = ViewWnd(FOwnerViewer->View());
    if (!Wnd) return E_FAIL;
    TPoint Origin;
    // The viewer's bounds are relative to the client area, so the screen position of its origin is
    // added: bounds left 30 with the origin at 400 give 430.
    ClientToScreen(Wnd, &Origin);
    const TRect& B = FOwnerViewer->BoundsRect;
    Left = B.Left + Origin.X;
    Top = B.Top + Origin.Y;
    Width = B.Width();
    Height = B.Height();
    return S_OK;
  });
}

HRESULT TTBItemViewerAccObject::accNavigate(LONG NavDir, const VARIANT& Start, VARIANT& End) {
  End.Clear();
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Start, R)) return R;
    TTBView* View = FOwnerViewer->View();
    if (NavDir == NAVDIR_FIRSTCHILD || NavDir == NAVDIR_LASTCHILD) {
      if (TTBView* Sub = OpenSubmenuOf(FOwnerViewer)) {
        End = VARIANT::Dispatch(ObjectOf(Sub));
        return S_OK;
      }
      return S_FALSE;
    }
    // From here on the search is for siblings. The three backward directions are treated alike, as
    // are the three forward ones, whatever the layout. Unreachable viewers are skipped and there
    // is no wrap: with viewer 2 unreachable, next from 1 gives 3, and next from the last one finds
    // nothing.
    const Integer Index = View->IndexOfViewer(FOwnerViewer);
    if (Index < 0) return S_FALSE;
    TTBItemViewer* Found = nullptr;
    switch (NavDir) {
      case NAVDIR_UP:
      case NAVDIR_LEFT:
      case NAVDIR_PREVIOUS:
        for (Integer I = Index - 1; I >= 0 && !Found; --I)
          if (View->Viewers(I)->IsReachable()) Found = View->Viewers(I);
        break;
      case NAVDIR_DOWN:
      case NAVDIR_RIGHT:
      case NAVDIR_NEXT:
        for (Integer I = Index + 1; I < View->ViewerCount() && !Found; ++I)
          if (View->Viewers(I)->IsReachable()) Found = View->Viewers(I);
        break;
      default: break;
    }
    if (!Found) return S_FALSE;
    End = VARIANT::Dispatch(ObjectOf(Found));
    return S_OK;
  });
}

HRESULT TTBItemViewerAccObject::accHitTest(LONG Left, LONG Top, VARIANT& Child) {
  Child.Clear();
  return Guarded([&]() -> HRESULT {
    if (!FOwnerViewer) return E_FAIL;
    HWND Wnd = ViewWnd(FOwnerViewer->View());
    if (!Wnd) return S_FALSE;
    TPoint P(Left, Top);
    // The point arrives in screen coordinates and is brought into the client area, where
    // BoundsRect is measured.
    ScreenToClient(Wnd, &P);
    const TRect& B = FOwnerViewer->BoundsRect;
    if (P.X < B.Left || P.X >= B.Right || P.Y < B.Top || P.Y >= B.Bottom) return S_FALSE;
    Child = VARIANT::I4(CHILDID_SELF);
    return S_OK;
  });
}

HRESULT TTBItemViewerAccObject::accDoDefaultAction(const VARIANT& Child) {
  return Guarded([&]() -> HRESULT {
    HRESULT R;
    if (!CheckSelfChild(Child, R)) return R;
    if (!ViewerAvailable()) return E_FAIL;
    TTBItemViewer* V = FOwnerViewer;
    TTBView* View = V->View();
    if (OpenSubmenuOf(V)) {
      View->CancelPopups();
      // Closing a submenu opened from a bar also ends the bar's modal state; within a popup the
      // menu stays open for further choices.
      if (View->State().Contains(vsModal) && !View->IsPopup()) View->EndModal();
    } else {
      View->Select(V, false);
      View->ScrollSelectedIntoView();
      // Only the selection happens at once. The action itself is posted, so the client's call is
      // not held up by whatever the item does.
      V->QueueAccessibleAction(1);
    }
    return S_OK;
  });
}

HRESULT TTBItemViewerAccObject::put_accName(const VARIANT&, const WideString&) { return S_FALSE; }
HRESULT TTBItemViewerAccObject::put_accValue(const VARIANT&, const WideString&) { return S_FALSE; }

void TTBItemViewerAccObject::PerformQueuedAccAction(bool Invoke) {
  TTBItemViewer* V = FOwnerViewer;
  if (!V) return;
  // Conditions are tested again because the view or item may have changed since the message was
  // posted. Invoking needs an available item, while a plain selection needs only a view that
  // accepts input.
  if (Invoke ? !ViewerAvailable() : !ViewAcceptsInput(V->View())) return;
  TTBView* View = V->View();
  View->Select(V, false);
  View->ScrollSelectedIntoView();
  // In a view that is already modal the selected item is executed directly, and without Invoke the
  // selection above is all. Otherwise a modal run begins, but only from a root view and only while
  // no window of the thread has the mouse captured.
  if (View->State().Contains(vsModal)) {
    if (Invoke) View->ExecuteSelected(true);
  } else if (!View->ParentView() && !GetCapture()) {
    View->RunModal(Invoke ? 6 : 4);
  }
}

// ---------------------------------------------------------------- views and viewers

TTBViewAccObject* TTBView::AccessibleObject() {
  // The view takes a reference of its own, so the object stays the same until DetachAccObjectOf
  // releases it, even when no client holds it.
  if (!FAccObject && BindOleAcc()) {
    FAccObject = new TTBViewAccObject(this);
    FAccObject->AddRef();
  }
  return FAccObject;
}

bool TTBView::HandleGetObject(TMessage& Message) {
  // The cast to LONG matters where LParam is wider: OBJID_CLIENT is negative, and a zero-extended
  // value would not compare equal. Binding is tested last, so unrelated messages do not trigger
  // it.
  if (Message.Msg != WM_GETOBJECT || static_cast<LONG>(Message.LParam) != OBJID_CLIENT || !BindOleAcc())
    return false;
  Message.Result = LresultFromObject(Message.WParam, AccessibleObject());
  return true;
}

void TTBView::ReportFocus() {
  if (!FState.Contains(vsModal) || !RootView()->FState.Contains(vsModal) || ModalEnding()) return;
  HWND Wnd = ViewWnd(this);
  if (!Wnd || !IsWindowVisible(Wnd)) return;
  if (FSelected && FSelected->IsReachable()) {
    // Counts the reachable viewers before the selected one to get its id: if one of two viewers in
    // front is unreachable, the result is 2.
    LONG Child = 1;
    for (TTBItemViewer* V : FViewers) {
      if (V == FSelected) break;
      if (V->IsReachable()) ++Child;
    }
    NotifyAccEvent(EVENT_OBJECT_FOCUS, Wnd, OBJID_CLIENT, Child);
  } else if (FParentView) {
    // A popup without a reachable selection leaves the report to its parent, so focus stays on the
    // viewer there; only a root view names itself.
    FParentView->ReportFocus();
  } else {
    NotifyAccEvent(EVENT_OBJECT_FOCUS, Wnd, OBJID_CLIENT, CHILDID_SELF);
  }
}

TTBItemViewerAccObject* TTBItemViewer::AccessibleObject() {
  // Unlike the view, the viewer takes no reference. When the last client lets go, the object's
  // destructor clears FAccObject, and the next request creates a new one.
  if (!FAccObject && BindOleAcc()) FAccObject = new TTBItemViewerAccObject(this);
  return FAccObject;
}

void TTBItemViewer::QueueAccessibleAction(Integer Action) { QueueClick(this, static_cast<WPARAM>(Action)); }

void TTBItemViewer::PerformAccessibleAction(Integer Action) {
  // The object may have been released between posting and arrival; then the action is dropped.
  if (FAccObject) FAccObject->PerformQueuedAccAction(Action != 0);
}
