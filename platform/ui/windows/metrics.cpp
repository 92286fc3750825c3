// System metrics and the few system settings the program reads or changes.
#include <QApplication>
#include <QScreen>

#include <cstring>

#include "platform/ui/wallpaper.h"
#include "platform/ui/windows/private/window.h"

namespace {

// Qt knows its screens only once its application object exists, so InitWindowing comes before the
// query. With no primary screen the answer is a fixed 1024 by 768 rectangle at the origin, which
// spares callers a null check.
QRect PrimaryGeometry() {
  gtui::InitWindowing();
  QScreen* S = QGuiApplication::primaryScreen();
  return S ? S->geometry() : QRect(0, 0, 1024, 768);
}

// availableGeometry leaves out what panels and docks reserve. The fallback equals the one in
// PrimaryGeometry, so without a screen the work area is the whole screen.
QRect WorkArea() {
  gtui::InitWindowing();
  QScreen* S = QGuiApplication::primaryScreen();
  return S ? S->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Spans the screens that form one desktop with the primary one. Its x and y can be negative, when
// a screen lies left of or above the primary.
QRect VirtualGeometry() {
  gtui::InitWindowing();
  QScreen* S = QGuiApplication::primaryScreen();
  return S ? S->virtualGeometry() : QRect(0, 0, 1024, 768);
}

// Desktop window dragging shows the contents; the setting is kept for the
// program that turns it off and back on (the window manager decides here).
bool g_DragFullWindows = true;
// Captions drawn as a gradient: off, as on the classic desktop, unless a
// program turns them on (SPI_SETGRADIENTCAPTIONS, 0x1009, Param TRUE).
bool g_GradientCaptions = false;
constexpr UINT SpiSetGradientCaptions = 0x1009;
// The program's own menu settings: menus slide by default, and fade (which
// needs a compositing window manager to be seen) only when chosen.
bool g_MenuAnimation = true;
bool g_MenuFade = false;

// Sizes in pixels. kBorder and kCaption feed both GetSystemMetrics and SPI_GETNONCLIENTMETRICS, so
// a change here moves both answers together.
constexpr Integer kBorder = 1, kEdge = 2, kCaption = 18, kFrame = 4, kFixedFrame = 3;

// Sets the whole of Font on either path. The stock font is read into a local first, so a failed or
// short GetObjectW leaves nothing half-copied in the caller's structure.
void DefaultGuiFont(LOGFONTW& Font) {
  LOGFONTW F;
  if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(F), &F) == sizeof(F)) {
    Font = F;
    return;
  }
  // Clears the fields that the lines below do not set. The negative height asks for an 11 pixel
  // character height rather than a cell height.
  Font = LOGFONTW();
  Font.lfHeight = -11;
  Font.lfWeight = FW_NORMAL;
  const char16_t Face[] = u"Tahoma";
  // sizeof counts the terminating zero too: seven char16_t, 14 bytes.
  std::memcpy(Font.lfFaceName, Face, sizeof(Face));
}

}  // namespace

// Screen, work area and desktop sizes are asked of Qt on each call, so they follow a change of
// resolution; nothing is cached. An unknown index gives 0, which a caller cannot tell from a real
// 0 such as SM_SWAPBUTTON.
Integer GetSystemMetrics(Integer Index) {
  switch (Index) {
    case SM_CXSCREEN: return PrimaryGeometry().width();
    case SM_CYSCREEN: return PrimaryGeometry().height();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return gtui::ScrollBarThickness;
    // 18 + 1 = 19. SM_CYFULLSCREEN takes off the same sum, so the two must change together.
    case SM_CYCAPTION: return kCaption + 1;
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER: return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kFixedFrame;
    case SM_CXFRAME:
    case SM_CYFRAME: return kFrame;
    case SM_CXEDGE:
    case SM_CYEDGE: return kEdge;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return kCaption + 1;
    case SM_CYSMCAPTION: return 15;
    case SM_CXSIZE:
    case SM_CYSIZE:
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE: return kCaption;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXMINTRACK: return 112;
    case SM_CYMINTRACK: return 27;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING: return 75;
    case SM_CXFULLSCREEN: return WorkArea().width();
    // Client height of a maximized window: a work area 768 high gives 768 - 18 - 1 = 749.
    case SM_CYFULLSCREEN: return WorkArea().height() - kCaption - 1;
    // A maximized window's frame hangs over the work area on both sides: 1024 wide gives 1024 + 2
    // * 4 = 1032.
    case SM_CXMAXIMIZED: return WorkArea().width() + 2 * kFrame;
    case SM_CYMAXIMIZED: return WorkArea().height() + 2 * kFrame;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return 13;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT: return 1;
    case SM_SWAPBUTTON:
    case SM_MENUDROPALIGNMENT:
    case SM_REMOTESESSION: return 0;
    case SM_XVIRTUALSCREEN: return VirtualGeometry().x();
    case SM_YVIRTUALSCREEN: return VirtualGeometry().y();
    case SM_CXVIRTUALSCREEN: return VirtualGeometry().width();
    case SM_CYVIRTUALSCREEN: return VirtualGeometry().height();
    case SM_CMONITORS:
      gtui::InitWindowing();
      return static_cast<Integer>(QGuiApplication::screens().size());
    default: return 0;
  }
}

// PvParam is untyped, so the caller must pass the type that the action's case casts to. A null
// pointer where a result is to be written gives FALSE. The last argument is ignored.
BOOL SystemParametersInfo(UINT Action, UINT Param, void* PvParam, UINT) {
  switch (Action) {
    case SPI_GETWORKAREA: {
      if (!PvParam) return FALSE;
      // TRect's right and bottom lie one past the last pixel, while QRect::right() is x + width -
      // 1; hence the sums below. A width of 1024 at x 0 gives 1024, not 1023.
      QRect R = WorkArea();
      *static_cast<TRect*>(PvParam) = TRect(R.x(), R.y(), R.x() + R.width(), R.y() + R.height());
      return TRUE;
    }
    case SPI_GETWHEELSCROLLLINES:
      if (!PvParam) return FALSE;
      gtui::InitWindowing();
      *static_cast<UINT*>(PvParam) = static_cast<UINT>(QApplication::wheelScrollLines());
      return TRUE;
    case SPI_GETDRAGFULLWINDOWS:
      if (!PvParam) return FALSE;
      *static_cast<BOOL*>(PvParam) = g_DragFullWindows ? TRUE : FALSE;
      return TRUE;
    // The values the caller wrote into "Control Panel\\Desktop" take effect.
    case SPI_SETDESKWALLPAPER: return GtApplyDesktopWallpaper() ? TRUE : FALSE;
    case SPI_SETDRAGFULLWINDOWS: g_DragFullWindows = Param != 0; return TRUE;
    case SPI_GETFONTSMOOTHING:
      if (!PvParam) return FALSE;
      *static_cast<BOOL*>(PvParam) = GtFontSmoothing() ? TRUE : FALSE;
      return TRUE;
    case SPI_SETFONTSMOOTHING: GtSetFontSmoothing(Param != 0); return TRUE;
    case SPI_GETNONCLIENTMETRICS: {
      auto* M = static_cast<NONCLIENTMETRICSW*>(PvParam);
      // The caller must fill in cbSize beforehand. A smaller structure is refused, since the
      // writes below would run past its end.
      if (!M || M->cbSize < sizeof(NONCLIENTMETRICSW)) return FALSE;
      M->iBorderWidth = kBorder;
      M->iScrollWidth = M->iScrollHeight = gtui::ScrollBarThickness;
      M->iCaptionWidth = M->iCaptionHeight = kCaption;
      M->iSmCaptionWidth = 12;
      M->iSmCaptionHeight = 15;
      M->iMenuWidth = kCaption;
      M->iMenuHeight = kCaption;
      DefaultGuiFont(M->lfCaptionFont);
      // Must follow the call above, which overwrites the weight along with the rest.
      M->lfCaptionFont.lfWeight = FW_BOLD;
      DefaultGuiFont(M->lfSmCaptionFont);
      DefaultGuiFont(M->lfMenuFont);
      DefaultGuiFont(M->lfStatusFont);
      DefaultGuiFont(M->lfMessageFont);
      return TRUE;
    }
    case SPI_GETKEYBOARDCUES:
      // Accelerators are always underlined, as on the classic desktop.
      if (!PvParam) return FALSE;
      *static_cast<BOOL*>(PvParam) = TRUE;
      return TRUE;
    case SPI_GETMENUANIMATION:
    case SPI_GETMENUFADE:
      if (!PvParam) return FALSE;
      *static_cast<BOOL*>(PvParam) = (Action == SPI_GETMENUFADE ? g_MenuFade : g_MenuAnimation) ? TRUE : FALSE;
      return TRUE;
    // As on Windows, the value travels in PvParam.
    case SPI_SETMENUANIMATION: g_MenuAnimation = PvParam != nullptr; return TRUE;
    // The pointer itself is the value and is not read through: the address of a BOOL holding FALSE
    // would still turn fading on.
    case SPI_SETMENUFADE: g_MenuFade = PvParam != nullptr; return TRUE;
    case SPI_GETGRADIENTCAPTIONS:
      if (!PvParam) return FALSE;
      *static_cast<BOOL*>(PvParam) = g_GradientCaptions ? TRUE : FALSE;
      return TRUE;
    case SpiSetGradientCaptions: g_GradientCaptions = Param != 0; return TRUE;
    // A fixed answer: no case sets it, so a request to change it ends in the default and returns
    // FALSE.
    case SPI_GETFLATMENU:
      if (!PvParam) return FALSE;
      *static_cast<BOOL*>(PvParam) = FALSE;
      return TRUE;
    case SPI_GETBEEP:
      if (!PvParam) return FALSE;
      *static_cast<BOOL*>(PvParam) = TRUE;
      return TRUE;
    case SPI_GETMENUSHOWDELAY:
    case SPI_GETMOUSEHOVERTIME:
      if (!PvParam) return FALSE;
      *static_cast<DWORD*>(PvParam) = 400;
      return TRUE;
    case SPI_GETMOUSEHOVERWIDTH:
    case SPI_GETMOUSEHOVERHEIGHT:
      if (!PvParam) return FALSE;
      *static_cast<UINT*>(PvParam) = 4;
      return TRUE;
    case SPI_GETKEYBOARDDELAY:
      if (!PvParam) return FALSE;
      *static_cast<Integer*>(PvParam) = 1;
      return TRUE;
    case SPI_GETKEYBOARDSPEED:
      if (!PvParam) return FALSE;
      *static_cast<DWORD*>(PvParam) = 31;
      return TRUE;
    // PvParam is left untouched, so a caller's preset value survives an unknown action.
    default: return FALSE;
  }
}
