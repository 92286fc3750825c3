// Theme services over the widget toolkit's style. A part is drawn by reading
// the target's pixels under it, letting the style paint over them, and
// writing the result back through the DC, so that its clip, its mapping and
// whatever shows around rounded corners stay as they were.
#include "platform/ui/stdctrls/uxtheme.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <qdrawutil.h>
#include <QTimer>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/ui/windows/messages.h"
#include "platform/ui/windows/private/window.h"

namespace {

// Stands in for the theme services by mapping theme classes, parts and states onto Qt style
// elements, palette colours and pixel metrics. OpenThemeData turns a class list into a numeric
// handle in a shared table, and the drawing and query functions look that handle up, then check
// the part and state, before they ask the style for anything. Opening also depends on an
// application-wide flag, which starts off, and on a set of windows that opted out; handles already
// open do not consult either again. When the flag, a window's opt-out or the desktop style
// changes, WM_THEMECHANGED is sent so that windows can close and reopen their handles.
enum TThemeClass { tcButton, tcStatus, tcProgress, tcExplorerBar, tcToolbar, tcScrollBar, tcGlobals };

struct TThemeData {
  TThemeClass Class;
  HWND Window;
};

struct TClassName {
  const char* Name;
  TThemeClass Class;
};
// The names must be upper case, because SameName folds just the caller's string. SCROLLBAR and
// GLOBALS can be opened, but KnownPart accepts no part of theirs, so drawing or querying one of
// their parts gives E_INVALIDARG.
constexpr TClassName kClasses[] = {
    {"BUTTON", tcButton},           {"STATUS", tcStatus},       {"PROGRESS", tcProgress},
    {"EXPLORERBAR", tcExplorerBar}, {"TOOLBAR", tcToolbar},     {"SCROLLBAR", tcScrollBar},
    {"GLOBALS", tcGlobals},
};

// Handles are numbers that are never reused, so a handle closed by a theme
// change stays invalid even when a new one is opened at once.
std::map<uintptr_t, TThemeData>& Handles() {
  // The map is allocated once and never destroyed, so a handle closed during static destruction
  // still finds a live table.
  static auto& M = *new std::map<uintptr_t, TThemeData>;
  return M;
}
// Counting starts at 1 because a null HTHEME means that opening failed; id 0 is never in the
// table.
uintptr_t g_NextId = 1;
// While this is false OpenThemeData returns null. Handles opened earlier keep drawing, since the
// drawing functions do not look at it.
bool g_AppThemed = false;
std::set<HWND>& Unthemed() {
  static auto& S = *new std::set<HWND>;
  return S;
}

// Returns null for a handle that is unknown or closed. The pointer stays good while other handles
// are opened or closed, because map entries do not move, but it dies with its own entry.
const TThemeData* Find(HTHEME Theme) {
  auto It = Handles().find(reinterpret_cast<uintptr_t>(Theme));
  return It == Handles().end() ? nullptr : &It->second;
}

bool StyleReady() {
  // The theme services start the window layer like any window would.
  if (!QCoreApplication::instance()) gtui::InitWindowing();
  // The cast matters because a plain QCoreApplication may be running, and that has no widget style
  // to draw with.
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && QApplication::style() != nullptr;
}

// Names compare without regard to ASCII case, as class names do.
bool SameName(const std::u16string& A, const char* B) {
  // Equal lengths are required first, which also keeps B[i] in the loop within the name.
  if (A.size() != std::strlen(B)) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char16_t c = A[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != static_cast<char16_t>(B[i])) return false;
  }
  return true;
}

// The gate in front of PaintPart, PaletteFor and the queries, which rely on it to treat whatever
// they do not name as the remaining valid case. Status, progress and explorer bar parts ignore
// State, so a caller may pass whatever it has there.
bool KnownPart(TThemeClass Class, Integer Part, Integer State) {
  switch (Class) {
    case tcButton:
      if (Part == BP_PUSHBUTTON) return State >= PBS_NORMAL && State <= PBS_DEFAULTED;
      if (Part == BP_CHECKBOX) return State >= CBS_UNCHECKEDNORMAL && State <= CBS_MIXEDDISABLED;
      if (Part == BP_GROUPBOX) return State >= GBS_NORMAL && State <= GBS_DISABLED;
      return false;
    case tcStatus: return Part >= 0 && Part <= SP_GRIPPER;
    case tcProgress: return Part >= PP_BAR && Part <= PP_CHUNKVERT;
    case tcExplorerBar: return Part == 0;
    case tcToolbar: return (Part == TP_SEPARATOR || Part == TP_SEPARATORVERT) && State >= 0 && State <= 6;
    default: return false;
  }
}

// The four looks of a check box state: unchecked, checked, mixed; each
// normal, hot, pressed or disabled.
Integer CheckLook(Integer State) { return (State - CBS_UNCHECKEDNORMAL) / 4; }
// Phases run from 1 for normal to 4 for disabled. A state 6 above CBS_UNCHECKEDNORMAL has look 6 /
// 4 = 1 and phase 6 % 4 + 1 = 3: checked and pressed. Both helpers need a state not below
// CBS_UNCHECKEDNORMAL, which KnownPart ensures.
Integer CheckPhase(Integer State) { return (State - CBS_UNCHECKEDNORMAL) % 4 + 1; }

bool Disabled(TThemeClass Class, Integer Part, Integer State) {
  return Class == tcButton && ((Part == BP_PUSHBUTTON && State == PBS_DISABLED) ||
                               (Part == BP_CHECKBOX && CheckPhase(State) == 4) ||
                               (Part == BP_GROUPBOX && State == GBS_DISABLED));
}

// Sets the current colour group once, so later lookups that name just a role, such as Pal.window()
// or Pal.color(Role), give the disabled shade for a disabled part.
QPalette PaletteFor(TThemeClass Class, Integer Part, Integer State) {
  QPalette Pal = QApplication::palette();
  Pal.setCurrentColorGroup(Disabled(Class, Part, State) ? QPalette::Disabled : QPalette::Active);
  return Pal;
}

// Expects a part and state that KnownPart has accepted: the final else branches draw a group box,
// a status pane or a progress chunk without testing for it. R is in the coordinates of the copied
// image, so it starts at 0, 0.
void PaintPart(QPainter& P, const QRect& R, TThemeClass Class, Integer Part, Integer State) {
  QStyle* S = QApplication::style();
  const QPalette Pal = PaletteFor(Class, Part, State);
  const bool Enabled = !Disabled(Class, Part, State);
  switch (Class) {
    case tcButton:
      if (Part == BP_PUSHBUTTON) {
        QStyleOptionButton O;
        O.rect = R;
        O.palette = Pal;
        O.state = Enabled ? QStyle::State_Enabled : QStyle::State_None;
        O.state |= State == PBS_PRESSED ? QStyle::State_Sunken : QStyle::State_Raised;
        if (State == PBS_HOT) O.state |= QStyle::State_MouseOver;
        if (State == PBS_DEFAULTED) O.features |= QStyleOptionButton::DefaultButton;
        S->drawControl(QStyle::CE_PushButtonBevel, &O, &P, nullptr);
      } else if (Part == BP_CHECKBOX) {
        QStyleOptionButton O;
        O.rect = R;
        O.palette = Pal;
        O.state = Enabled ? QStyle::State_Enabled : QStyle::State_None;
        const Integer Look = CheckLook(State), Phase = CheckPhase(State);
        O.state |= Look == 0 ? QStyle::State_Off : Look == 1 ? QStyle::State_On : QStyle::State_NoChange;
        if (Phase == 2) O.state |= QStyle::State_MouseOver;
        if (Phase == 3) O.state |= QStyle::State_Sunken;
        S->drawPrimitive(QStyle::PE_IndicatorCheckBox, &O, &P, nullptr);
      } else {
        QStyleOptionFrame O;
        O.rect = R;
        O.palette = Pal;
        O.state = Enabled ? QStyle::State_Enabled : QStyle::State_None;
        O.lineWidth = 1;
        O.midLineWidth = 0;
        S->drawPrimitive(QStyle::PE_FrameGroupBox, &O, &P, nullptr);
      }
      break;
    case tcStatus: {
      QStyleOption O;
      O.rect = R;
      O.palette = Pal;
      O.state = QStyle::State_Enabled;
      if (Part == 0) {
        // The bar is the window colour under whatever the style adds.
        P.fillRect(R, Pal.window());
        S->drawPrimitive(QStyle::PE_PanelStatusBar, &O, &P, nullptr);
      } else if (Part == SP_GRIPPER) {
        QStyleOptionSizeGrip G;
        G.QStyleOption::operator=(O);
        G.corner = Qt::BottomRightCorner;
        S->drawControl(QStyle::CE_SizeGrip, &G, &P, nullptr);
      } else {
        // A sunken one-pixel pane frame, as status bar items have.
        qDrawShadeRect(&P, R, Pal, true, 1, 0, nullptr);
        S->drawPrimitive(QStyle::PE_FrameStatusBarItem, &O, &P, nullptr);
      }
      break;
    }
    case tcProgress: {
      QStyleOptionProgressBar O;
      O.rect = R;
      O.palette = Pal;
      O.state = QStyle::State_Enabled;
      // Without this flag the style lays the bar out vertically, so just the two horizontal parts
      // set it.
      if (Part == PP_BAR || Part == PP_CHUNK) O.state |= QStyle::State_Horizontal;
      O.minimum = 0;
      O.maximum = 100;
      O.textVisible = false;
      if (Part == PP_BAR || Part == PP_BARVERT) {
        O.progress = 0;
        S->drawControl(QStyle::CE_ProgressBarGroove, &O, &P, nullptr);
      } else {
        // A chunk is a full bar of its own size: the caller sizes it.
        O.progress = 100;
        S->drawControl(QStyle::CE_ProgressBarContents, &O, &P, nullptr);
      }
      break;
    }
    case tcToolbar: {
      QStyleOption O;
      O.rect = R;
      O.palette = Pal;
      O.state = QStyle::State_Enabled;
      // For Qt the flag describes the toolbar, not the line: a horizontal toolbar gets an upright
      // separator.
      if (Part == TP_SEPARATOR) O.state |= QStyle::State_Horizontal;
      S->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &O, &P, nullptr);
      break;
    }
    case tcExplorerBar: {
      QLinearGradient G(R.topLeft(), R.bottomLeft());
      G.setColorAt(0, Pal.color(QPalette::Midlight));
      G.setColorAt(1, Pal.color(QPalette::Mid));
      P.fillRect(R, G);
      break;
    }
    default: break;
  }
}

// Runs Paint over a copy of the DC's pixels under R and writes them back.
template <class F>
HRESULT PaintOver(HDC DC, const TRect& R, const TRect* Clip, F&& Paint) {
  // W and H are in the DC's logical units and size the bitmap one to one.
  const Integer W = R.Right - R.Left, H = R.Bottom - R.Top;
  // An empty or inverted rectangle counts as success with nothing drawn.
  if (W <= 0 || H <= 0) return S_OK;
  // The limit is 67,108,864 pixels, so 8192 by 8192 still passes. The product is taken in 64 bits
  // because two large 32-bit sides would overflow before the comparison.
  if (static_cast<int64_t>(W) * H > (int64_t(1) << 26)) return E_INVALIDARG;
  BITMAPINFO Info{};
  Info.bmiHeader.biWidth = W;
  // A negative height makes the rows run top down, the order in which QImage reads them.
  Info.bmiHeader.biHeight = -H;
  Info.bmiHeader.biPlanes = 1;
  Info.bmiHeader.biBitCount = 32;
  Info.bmiHeader.biCompression = BI_RGB;
  void* Bits = nullptr;
  HBITMAP Bmp = CreateDIBSection(DC, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
  if (!Bmp || !Bits) return E_FAIL;
  HDC Mem = CreateCompatibleDC(DC);
  if (!Mem) {
    DeleteObject(Bmp);
    return E_FAIL;
  }
  HGDIOBJ Old = SelectObject(Mem, Bmp);
  BitBlt(Mem, 0, 0, W, H, DC, R.Left, R.Top, SRCCOPY);
  {
    // The style paints on opaque pixels.
    auto* Px = static_cast<uint32_t*>(Bits);
    // Format_RGB32 expects 0xFF in the top byte, so a copied pixel 0x00336699 becomes 0xFF336699.
    for (size_t i = 0, n = size_t(W) * H; i < n; ++i) Px[i] |= 0xFF000000u;
    // The image wraps the bitmap's own memory instead of copying it, so what the style paints
    // lands in Bmp. The enclosing block ends the painter and then the image before the bitmap is
    // copied back or deleted.
    QImage Img(static_cast<uchar*>(Bits), W, H, W * 4, QImage::Format_RGB32);
    QPainter P(&Img);
    Paint(P, QRect(0, 0, W, H));
  }
  // The saved state confines the clip to this one copy; RestoreDC brings back the caller's clip
  // region.
  const Integer Saved = SaveDC(DC);
  if (Clip) IntersectClipRect(DC, Clip->Left, Clip->Top, Clip->Right, Clip->Bottom);
  BitBlt(DC, R.Left, R.Top, W, H, Mem, 0, 0, SRCCOPY);
  RestoreDC(DC, Saved);
  // The bitmap has to leave the memory DC before it can be deleted.
  SelectObject(Mem, Old);
  DeleteDC(Mem);
  DeleteObject(Bmp);
  return S_OK;
}

COLORREF ToColorRef(const QColor& C) { return RGB(C.red(), C.green(), C.blue()); }

// Sends the change to every window and repaints the visible ones.
void BroadcastThemeChange() {
  // Handling the message may destroy other windows, so each handle is tested just before it is
  // used. The repaint is a second pass, after the windows have had the chance to reopen their
  // themes.
  for (HWND Wnd : gtui::AllWindowHandles(true))
    if (IsWindow(Wnd)) SendMessage(Wnd, WM_THEMECHANGED, 0, 0);
  for (HWND Wnd : gtui::AllWindowHandles(false))
    if (IsWindow(Wnd)) InvalidateRect(Wnd, nullptr, TRUE);
}

bool g_ChangePending = false;

}  // namespace

namespace gtui {
// The desktop's style or palette changed under the program: every top-level
// window hears of it, the program's windows hear it once.
void DesktopThemeChanged() {
  // Several change notices arriving before the event loop runs again collapse into one broadcast.
  if (g_ChangePending) return;
  g_ChangePending = true;
  QTimer::singleShot(0, qApp, [] {
    // Cleared before the broadcast, so a change raised by a handler during it schedules another
    // round instead of being lost.
    g_ChangePending = false;
    BroadcastThemeChange();
  });
}
}  // namespace gtui

// Takes the first name in the semicolon-separated list that is known. For "Foo; button", "Foo"
// matches nothing, then " button" is trimmed and matches BUTTON. Each success makes a new handle,
// even for the same window and class, and needs its own CloseThemeData.
HTHEME OpenThemeData(HWND Window, const WCHAR* ClassList) {
  if (!ClassList || !g_AppThemed || !StyleReady()) return nullptr;
  if (Window && Unthemed().count(Window)) return nullptr;
  std::u16string List(ClassList);
  size_t Start = 0;
  while (Start <= List.size()) {
    size_t End = List.find(u';', Start);
    if (End == std::u16string::npos) End = List.size();
    std::u16string Name = List.substr(Start, End - Start);
    while (!Name.empty() && Name.front() == u' ') Name.erase(Name.begin());
    while (!Name.empty() && Name.back() == u' ') Name.pop_back();
    for (const TClassName& C : kClasses)
      if (SameName(Name, C.Name)) {
        const uintptr_t Id = g_NextId++;
        Handles().emplace(Id, TThemeData{C.Class, Window});
        return reinterpret_cast<HTHEME>(Id);
      }
    // After the last name End equals the list's size, so Start goes one past it and ends the loop.
    Start = End + 1;
  }
  return nullptr;
}

HRESULT CloseThemeData(HTHEME Theme) {
  // Erasing reports how many entries went, so closing a handle twice, or closing null, gives
  // E_HANDLE.
  return Handles().erase(reinterpret_cast<uintptr_t>(Theme)) ? S_OK : E_HANDLE;
}

HRESULT DrawThemeBackground(HTHEME Theme, HDC DC, Integer PartId, Integer StateId, const TRect* Rect,
                            const TRect* Clip) {
  const TThemeData* D = Find(Theme);
  if (!D) return E_HANDLE;
  if (!DC || !Rect || !KnownPart(D->Class, PartId, StateId)) return E_INVALIDARG;
  if (!StyleReady()) return E_FAIL;
  const TThemeClass Class = D->Class;
  return PaintOver(DC, *Rect, Clip,
                   [&](QPainter& P, const QRect& R) { PaintPart(P, R, Class, PartId, StateId); });
}

// Part and state are ignored; the handle just has to be open. DrawEdge works on a copy, so
// DestRect is left alone and the inner rectangle goes to ContentRect if the caller wants it.
HRESULT DrawThemeEdge(HTHEME Theme, HDC DC, Integer, Integer, const TRect* DestRect, UINT Edge, UINT Flags,
                      TRect* ContentRect) {
  if (!Find(Theme)) return E_HANDLE;
  if (!DC || !DestRect) return E_INVALIDARG;
  TRect R = *DestRect;
  // BF_ADJUST leaves the inside in R.
  if (!DrawEdge(DC, &R, Edge, Flags | BF_ADJUST)) return E_FAIL;
  if (ContentRect) *ContentRect = R;
  return S_OK;
}

HRESULT GetThemeColor(HTHEME Theme, Integer PartId, Integer StateId, Integer PropId, COLORREF* Color) {
  const TThemeData* D = Find(Theme);
  if (!D) return E_HANDLE;
  if (!Color || !KnownPart(D->Class, PartId, StateId)) return E_INVALIDARG;
  if (!StyleReady()) return E_FAIL;
  const QPalette Pal = PaletteFor(D->Class, PartId, StateId);
  QPalette::ColorRole Role;
  switch (PropId) {
    case TMT_TEXTCOLOR:
      Role = D->Class == tcButton && PartId == BP_PUSHBUTTON ? QPalette::ButtonText : QPalette::WindowText;
      break;
    case TMT_FILLCOLOR:
      Role = D->Class == tcProgress ? (PartId == PP_CHUNK || PartId == PP_CHUNKVERT ? QPalette::Highlight : QPalette::Base)
             : D->Class == tcButton && PartId == BP_PUSHBUTTON ? QPalette::Button
                                                                : QPalette::Window;
      break;
    case TMT_BORDERCOLOR: Role = QPalette::Mid; break;
    // Color is left untouched when the property is not supported.
    default: return E_PROP_ID_UNSUPPORTED;
  }
  *Color = ToColorRef(Pal.color(Role));
  return S_OK;
}

HRESULT GetThemeMetric(HTHEME Theme, HDC, Integer PartId, Integer StateId, Integer PropId, Integer* Value) {
  const TThemeData* D = Find(Theme);
  if (!D) return E_HANDLE;
  if (!Value || !KnownPart(D->Class, PartId, StateId)) return E_INVALIDARG;
  if (!StyleReady()) return E_FAIL;
  QStyle* S = QApplication::style();
  switch (PropId) {
    case TMT_BORDERSIZE: *Value = S->pixelMetric(QStyle::PM_DefaultFrameWidth); return S_OK;
    case TMT_PROGRESSCHUNKSIZE:
      if (D->Class != tcProgress) return E_PROP_ID_UNSUPPORTED;
      *Value = S->pixelMetric(QStyle::PM_ProgressBarChunkWidth);
      return S_OK;
    case TMT_PROGRESSSPACESIZE:
      if (D->Class != tcProgress) return E_PROP_ID_UNSUPPORTED;
      // The style draws its chunks as one continuous bar.
      *Value = 0;
      return S_OK;
    default: return E_PROP_ID_UNSUPPORTED;
  }
}

HRESULT GetThemeMargins(HTHEME Theme, HDC, Integer PartId, Integer StateId, Integer PropId, const TRect*,
                        MARGINS* Margins) {
  const TThemeData* D = Find(Theme);
  if (!D) return E_HANDLE;
  if (!Margins || !KnownPart(D->Class, PartId, StateId)) return E_INVALIDARG;
  if (!StyleReady()) return E_FAIL;
  if (PropId != TMT_CONTENTMARGINS) return E_PROP_ID_UNSUPPORTED;
  QStyle* S = QApplication::style();
  // A push button takes half the style's button margin on each side, so a metric of 6 gives 3; the
  // other parts use the frame width.
  const Integer M = D->Class == tcButton && PartId == BP_PUSHBUTTON ? S->pixelMetric(QStyle::PM_ButtonMargin) / 2
                                                                    : S->pixelMetric(QStyle::PM_DefaultFrameWidth);
  *Margins = MARGINS{M, M, M, M};
  return S_OK;
}

HRESULT GetThemePartSize(HTHEME Theme, HDC, Integer PartId, Integer StateId, const TRect* Rect, THEMESIZE Kind,
                         TSize* Size) {
  const TThemeData* D = Find(Theme);
  if (!D) return E_HANDLE;
  if (!Size || !KnownPart(D->Class, PartId, StateId)) return E_INVALIDARG;
  if (!StyleReady()) return E_FAIL;
  QStyle* S = QApplication::style();
  // The grip has one fixed size, whatever Kind asks for. A check box reports the indicator size
  // except for TS_DRAW, which takes the caller's rectangle when there is one and otherwise falls
  // through to the frame minimum.
  if (D->Class == tcStatus && PartId == SP_GRIPPER) {
    const Integer G = S->pixelMetric(QStyle::PM_SizeGripSize);
    *Size = TSize(G, G);
  } else if (D->Class == tcButton && PartId == BP_CHECKBOX && Kind != TS_DRAW) {
    *Size = TSize(S->pixelMetric(QStyle::PM_IndicatorWidth), S->pixelMetric(QStyle::PM_IndicatorHeight));
  } else if (Kind == TS_DRAW && Rect) {
    *Size = TSize(Rect->Right - Rect->Left, Rect->Bottom - Rect->Top);
  } else {
    // The parts stretch to any size; the smallest that shows their frame.
    const Integer F = 2 * S->pixelMetric(QStyle::PM_DefaultFrameWidth) + 1;
    *Size = TSize(F, F);
  }
  return S_OK;
}

HRESULT DrawThemeText(HTHEME Theme, HDC DC, Integer PartId, Integer StateId, const WCHAR* Text, Integer Count,
                      DWORD Flags, DWORD, const TRect* Rect) {
  COLORREF Color = 0;
  // This call also validates the handle, part and state, so a bad one is reported before the DC is
  // touched.
  const HRESULT Got = GetThemeColor(Theme, PartId, StateId, TMT_TEXTCOLOR, &Color);
  if (FAILED(Got)) return Got;
  if (!DC || !Text || !Rect) return E_INVALIDARG;
  TRect R = *Rect;
  const COLORREF OldColor = SetTextColor(DC, Color);
  // Transparent mode keeps the text from filling a box over the background already drawn. Mode and
  // colour are both put back afterwards.
  const Integer OldMode = SetBkMode(DC, TRANSPARENT);
  DrawTextW(DC, Text, Count, &R, Flags);
  SetBkMode(DC, OldMode);
  SetTextColor(DC, OldColor);
  return S_OK;
}

HRESULT GetThemeTextExtent(HTHEME Theme, HDC DC, Integer PartId, Integer StateId, const WCHAR* Text, Integer Count,
                           DWORD Flags, const TRect* Bounding, TRect* Extent) {
  const TThemeData* D = Find(Theme);
  if (!D) return E_HANDLE;
  if (!DC || !Text || !Extent || !KnownPart(D->Class, PartId, StateId)) return E_INVALIDARG;
  TRect R = Bounding ? *Bounding : TRect(0, 0, 0, 0);
  // DT_CALCRECT makes DrawTextW measure into R without drawing. Bounding supplies the origin and
  // the width for wrapping; without it the extent starts at 0, 0.
  DrawTextW(DC, Text, Count, &R, Flags | DT_CALCRECT);
  *Extent = R;
  return S_OK;
}

BOOL IsThemeBackgroundPartiallyTransparent(HTHEME Theme, Integer PartId, Integer StateId) {
  const TThemeData* D = Find(Theme);
  // An unknown handle, part or state answers FALSE, so the caller cannot tell it from an opaque
  // part.
  if (!D || !KnownPart(D->Class, PartId, StateId)) return FALSE;
  switch (D->Class) {
    case tcButton: return TRUE;  // rounded push buttons; the group box is only a frame
    case tcStatus: return PartId != 0;
    case tcProgress: return TRUE;  // rounded groove and chunk
    default: return FALSE;
  }
}

HRESULT SetWindowTheme(HWND Window, const WCHAR* SubAppName, const WCHAR* SubIdList) {
  if (!IsWindow(Window)) return E_HANDLE;
  // Turning themes off takes two strings that are both present and both empty; other combinations,
  // null included, turn them back on for the window.
  const bool Off = SubAppName && !*SubAppName && SubIdList && !*SubIdList;
  if (Off)
    Unthemed().insert(Window);
  else
    Unthemed().erase(Window);
  // Sent after the set is updated, so a handler that calls OpenThemeData gets the new answer.
  // Handles the window already holds stay open until it closes them.
  SendMessage(Window, WM_THEMECHANGED, 0, 0);
  return S_OK;
}

// Asks whether a style is available, and may start the window layer to find out; IsAppThemed just
// reads the program's own flag.
BOOL IsThemeActive() { return StyleReady() ? TRUE : FALSE; }

BOOL IsAppThemed() { return g_AppThemed ? TRUE : FALSE; }

HRESULT EnableTheming(BOOL Enable) {
  const bool Value = Enable != FALSE;
  if (Value == g_AppThemed) return S_OK;
  // The flag changes before the broadcast, because windows reopen their themes while handling it.
  // Setting the value it already has sends nothing.
  g_AppThemed = Value;
  BroadcastThemeChange();
  return S_OK;
}

// Counts handles opened and not yet closed, so a figure that keeps rising points to a missing
// CloseThemeData.
Integer GtOpenThemeDataCount() { return static_cast<Integer>(Handles().size()); }
