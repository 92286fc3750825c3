// The screen as other programs see it: its pixels, the active window and the
// window at a point whoever owns them, and the area a window covers with its
// window manager's frame. All of it is read from the X server through Qt's
// own connection, so requests keep their order with the program's windows
// (a window just hidden is gone for the next query). A pure Wayland session
// offers none of this.
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/sysutils.h"
#include "platform/ui/windows/private/window.h"
#include "platform/ui/windows/screen.h"

namespace {

// Other programs' windows: the X window id above the 32-bit range of the
// program's own handles.
constexpr uintptr_t ForeignTag = uintptr_t(1) << 40;

struct TFree {
  void operator()(void* P) const { std::free(P); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree>;

xcb_screen_t* RootScreen(xcb_connection_t* C) {
  xcb_screen_iterator_t It = xcb_setup_roots_iterator(xcb_get_setup(C));
  return It.rem > 0 ? It.data : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* C, const char* Name) {
  TReply<xcb_intern_atom_reply_t> R(
      xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, static_cast<uint16_t>(std::strlen(Name)), Name), nullptr));
  return R ? R->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Up to Count 32-bit values of a property; empty when it is missing.
std::vector<uint32_t> Property32(xcb_connection_t* C, xcb_window_t W, xcb_atom_t Name, xcb_atom_t Type,
                                 uint32_t Count) {
  std::vector<uint32_t> V;
  if (Name == XCB_ATOM_NONE) return V;
  TReply<xcb_get_property_reply_t> R(xcb_get_property_reply(C, xcb_get_property(C, 0, W, Name, Type, 0, Count), nullptr));
  if (!R || R->format != 32) return V;
  const int N = xcb_get_property_value_length(R.get()) / 4;
  const auto* P = static_cast<const uint32_t*>(xcb_get_property_value(R.get()));
  V.assign(P, P + N);
  return V;
}

bool HasProperty(xcb_connection_t* C, xcb_window_t W, xcb_atom_t Name) {
  if (Name == XCB_ATOM_NONE) return false;
  TReply<xcb_get_property_reply_t> R(
      xcb_get_property_reply(C, xcb_get_property(C, 0, W, Name, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
  return R && R->type != XCB_ATOM_NONE;
}

// The window's area in root coordinates, without its frame; false when it is gone.
bool XWindowRect(xcb_connection_t* C, xcb_window_t Root, xcb_window_t W, TRect& R) {
  TReply<xcb_get_geometry_reply_t> G(xcb_get_geometry_reply(C, xcb_get_geometry(C, W), nullptr));
  if (!G) return false;
  TReply<xcb_translate_coordinates_reply_t> T(
      xcb_translate_coordinates_reply(C, xcb_translate_coordinates(C, W, Root, 0, 0), nullptr));
  if (!T) return false;
  R = TRect(T->dst_x, T->dst_y, T->dst_x + G->width, T->dst_y + G->height);
  return true;
}

bool Viewable(xcb_connection_t* C, xcb_window_t W) {
  TReply<xcb_get_window_attributes_reply_t> A(
      xcb_get_window_attributes_reply(C, xcb_get_window_attributes(C, W), nullptr));
  return A && A->map_state == XCB_MAP_STATE_VIEWABLE && A->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
}

// The child of the root that holds W (the window manager's frame around a
// reparented window, else W itself); none when W is gone.
xcb_window_t TopLevelAncestor(xcb_connection_t* C, xcb_window_t W) {
  for (int Depth = 0; Depth < 16; ++Depth) {
    TReply<xcb_query_tree_reply_t> T(xcb_query_tree_reply(C, xcb_query_tree(C, W), nullptr));
    if (!T) return XCB_WINDOW_NONE;
    if (T->parent == T->root || T->parent == XCB_WINDOW_NONE) return W;
    W = T->parent;
  }
  return XCB_WINDOW_NONE;
}

// The children of W, bottom first.
std::vector<xcb_window_t> Children(xcb_connection_t* C, xcb_window_t W) {
  std::vector<xcb_window_t> V;
  TReply<xcb_query_tree_reply_t> T(xcb_query_tree_reply(C, xcb_query_tree(C, W), nullptr));
  if (!T) return V;
  const xcb_window_t* P = xcb_query_tree_children(T.get());
  V.assign(P, P + xcb_query_tree_children_length(T.get()));
  return V;
}

// The topmost viewable child of W that holds the point; none when no child does.
xcb_window_t ChildAt(xcb_connection_t* C, xcb_window_t Root, xcb_window_t W, TPoint P) {
  const std::vector<xcb_window_t> Kids = Children(C, W);
  for (auto It = Kids.rbegin(); It != Kids.rend(); ++It) {
    TRect R;
    if (Viewable(C, *It) && XWindowRect(C, Root, *It, R) && PtInRect(R, P)) return *It;
  }
  return XCB_WINDOW_NONE;
}

// The program's window that W (or the window manager's frame around W) is,
// when it is one of the program's top-level windows.
HWND OwnWindowOf(xcb_connection_t* C, xcb_window_t W) {
  for (HWND H : gtui::AllWindowHandles(false)) {
    gtui::TWindow* T = gtui::Lookup(H);
    if (!T || !T->TopLevel() || !T->Frame) continue;
    const WId Id = T->Frame->window()->internalWinId();
    if (!Id) continue;
    if (Id == W) return H;
    TReply<xcb_query_tree_reply_t> Tree(
        xcb_query_tree_reply(C, xcb_query_tree(C, static_cast<xcb_window_t>(Id)), nullptr));
    if (Tree && Tree->parent == W) return H;
  }
  return nullptr;
}

// The client window a window manager frame holds (the one carrying WM_STATE),
// searched a few levels deep; the frame itself when it holds none.
xcb_window_t ClientOf(xcb_connection_t* C, xcb_window_t Frame, xcb_atom_t WmState, int Depth = 3) {
  if (HasProperty(C, Frame, WmState)) return Frame;
  if (Depth == 0) return XCB_WINDOW_NONE;
  for (xcb_window_t K : Children(C, Frame)) {
    const xcb_window_t Found = ClientOf(C, K, WmState, Depth - 1);
    if (Found != XCB_WINDOW_NONE) return Found;
  }
  return XCB_WINDOW_NONE;
}

HWND ForeignHandle(xcb_window_t W) { return reinterpret_cast<HWND>(ForeignTag | W); }

}  // namespace

xcb_connection_t* gtui::XConnection() {
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* X = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return X ? X->connection() : nullptr;
}

namespace gtui {

bool IsForeignHandle(HWND Wnd) {
  const auto H = reinterpret_cast<uintptr_t>(Wnd);
  return (H & ~uintptr_t(0xFFFFFFFFu)) == ForeignTag;
}

bool ReadScreenPixels(std::vector<uint8_t>& Pixels, Integer& Width, Integer& Height) {
  xcb_connection_t* C = gtui::XConnection();
  xcb_screen_t* S = C ? RootScreen(C) : nullptr;
  if (!S) return false;
  // Only the common layout is read: 24 or 32 bits of depth stored in 32-bit
  // pixels, least significant byte first (B, G, R, X).
  const xcb_setup_t* Setup = xcb_get_setup(C);
  if (Setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (S->root_depth != 24 && S->root_depth != 32))
    return false;
  bool Bpp32 = false;
  for (xcb_format_iterator_t F = xcb_setup_pixmap_formats_iterator(Setup); F.rem; xcb_format_next(&F))
    if (F.data->depth == S->root_depth) Bpp32 = F.data->bits_per_pixel == 32;
  if (!Bpp32) return false;
  const Integer W = S->width_in_pixels, H = S->height_in_pixels;
  TReply<xcb_get_image_reply_t> Img(xcb_get_image_reply(
      C, xcb_get_image(C, XCB_IMAGE_FORMAT_Z_PIXMAP, S->root, 0, 0, static_cast<uint16_t>(W), static_cast<uint16_t>(H), ~0u),
      nullptr));
  if (!Img) return false;
  const size_t Size = static_cast<size_t>(W) * static_cast<size_t>(H) * 4;
  if (static_cast<size_t>(xcb_get_image_data_length(Img.get())) < Size) return false;
  const uint8_t* Data = xcb_get_image_data(Img.get());
  Pixels.assign(Data, Data + Size);
  for (size_t I = 3; I < Size; I += 4) Pixels[I] = 0;
  Width = W;
  Height = H;
  return true;
}

HWND ForeignActiveWindow() {
  xcb_connection_t* C = gtui::XConnection();
  xcb_screen_t* S = C ? RootScreen(C) : nullptr;
  if (!S) return nullptr;
  const std::vector<uint32_t> A = Property32(C, S->root, Atom(C, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
  if (A.empty() || A[0] == XCB_WINDOW_NONE) return nullptr;
  if (HWND Own = OwnWindowOf(C, A[0])) return Own;
  return ForeignHandle(A[0]);
}

HWND ForeignWindowFromPoint(TPoint P) {
  xcb_connection_t* C = gtui::XConnection();
  xcb_screen_t* S = C ? RootScreen(C) : nullptr;
  if (!S) return nullptr;
  const xcb_window_t Top = ChildAt(C, S->root, S->root, P);
  if (Top == XCB_WINDOW_NONE) return ForeignHandle(S->root);
  const xcb_window_t Client = ClientOf(C, Top, Atom(C, "WM_STATE"));
  if (Client == XCB_WINDOW_NONE) return ForeignHandle(Top);
  if (HWND Own = OwnWindowOf(C, Client)) return Own;
  // On the frame the point means the whole window; inside the client, the
  // deepest of its windows there, as a click would reach it.
  TRect R;
  if (!XWindowRect(C, S->root, Client, R) || !PtInRect(R, P)) return ForeignHandle(Client);
  xcb_window_t W = Client;
  for (xcb_window_t K; (K = ChildAt(C, S->root, W, P)) != XCB_WINDOW_NONE;) W = K;
  return ForeignHandle(W);
}

bool ScreenWindowRect(HWND Wnd, TRect* R) {
  xcb_connection_t* C = gtui::XConnection();
  xcb_screen_t* S = C ? RootScreen(C) : nullptr;
  if (!S || !R) return false;
  xcb_window_t W = XCB_WINDOW_NONE;
  if (IsForeignHandle(Wnd)) {
    W = static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(Wnd) & 0xFFFFFFFFu);
  } else if (TWindow* T = Lookup(Wnd); T && T->TopLevel() && T->Frame) {
    W = static_cast<xcb_window_t>(T->Frame->window()->internalWinId());
  }
  if (W == XCB_WINDOW_NONE || !XWindowRect(C, S->root, W, *R)) return false;
  // The window manager says how far its frame reaches around the window.
  const std::vector<uint32_t> E = Property32(C, W, Atom(C, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
  if (E.size() == 4) {
    R->Left -= static_cast<Integer>(E[0]);
    R->Right += static_cast<Integer>(E[1]);
    R->Top -= static_cast<Integer>(E[2]);
    R->Bottom += static_cast<Integer>(E[3]);
  }
  return true;
}

}  // namespace gtui

bool GtScreenReadable(WideString* Reason) {
  gtui::InitWindowing();
  if (gtui::XConnection()) return true;
  if (Reason)
    *Reason = u"The screen can be read only on an X11 display (XWayland included); this session's display is \"" +
              Utf8ToWide(QGuiApplication::platformName().toStdString()) + u"\".";
  return false;
}

bool GtWindowOnScreen(HWND Wnd) {
  gtui::TWindow* T = gtui::Lookup(Wnd);
  if (!T || !T->Frame) return false;
  xcb_connection_t* C = gtui::XConnection();
  const WId Id = T->TopLevel() ? T->Frame->window()->internalWinId() : 0;
  if (!C || !Id) return IsWindowVisible(Wnd) && !IsIconic(Wnd);
  const auto W = static_cast<xcb_window_t>(Id);
  if (Viewable(C, W)) return true;
  // A window manager unmaps the client first and its frame after; one that
  // animates minimising (openbox slides the title bar down the screen) keeps
  // the frame mapped all the while, and on a busy system for long.
  const xcb_window_t Frame = TopLevelAncestor(C, W);
  return Frame != W && Frame != XCB_WINDOW_NONE && Viewable(C, Frame);
}

BOOL GtGetWindowScreenRect(HWND Wnd, TRect* R) {
  if (!R) return FALSE;
  if (gtui::ScreenWindowRect(Wnd, R)) return TRUE;
  return gtui::IsForeignHandle(Wnd) ? FALSE : GetWindowRect(Wnd, R);
}
