// Painting: window surfaces, device contexts of windows, update regions and WM_PAINT.
#include <QPainter>

#include <map>

#include "platform/ui/windows/private/window.h"

namespace gtui {
namespace {

// Backs the DC of a window that has no surface. LockPixels refuses, so the caller still gets a
// usable DC but there are no pixels to draw into.
class TNullSurface : public TGdiSurface {
 public:
  bool LockPixels(TGdiPixels&) override { return false; }
  void UnlockPixels(const TRect&) override {}
};

// What must be remembered for a DC until ReleaseDC. The DC itself is created from a raw surface
// pointer, so the shared pointer here keeps that surface alive even if the window drops it first.
struct TDCEntry {
  std::shared_ptr<TGdiSurface> Surface;
  HWND Wnd = nullptr;
};
// Held for the whole run (never destroyed): DCs may be released at any time.
auto& g_DCs = *new std::map<HDC, TDCEntry>;

QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }
// Right and Bottom are exclusive, so they come from x + width and not from QRect::right(), which
// is one less: x 10 with width 5 gives Right 15.
TRect ToTRect(const QRect& R) { return TRect(R.x(), R.y(), R.x() + R.width(), R.y() + R.height()); }

// The client area in its own coordinates: the size comes from the frame layout, the corner is
// moved to 0, 0.
QRect ClientQRect(TWindow* W) { return QRect(QPoint(0, 0), W->ClientInFrame().size()); }

// The caller owns the returned region and must call DeleteObject on it. An empty QRegion gives an
// empty region, not null.
HRGN MakeHRGN(const QRegion& R) {
  HRGN Result = CreateRectRgn(0, 0, 0, 0);
  for (const QRect& Q : R) {
    HRGN Part = CreateRectRgn(Q.x(), Q.y(), Q.x() + Q.width(), Q.y() + Q.height());
    CombineRgn(Result, Result, Part, RGN_OR);
    DeleteObject(Part);
  }
  return Result;
}

// A region handed to the window calls. Complex regions are read row by row
// (the GDI layer has no span export); window calls rarely get them.
QRegion FromHRGN(HRGN R) {
  TRect Box;
  Integer Kind = GetRgnBox(R, &Box);
  if (Kind == NULLREGION || Kind == ERROR) return QRegion();
  if (Kind == SIMPLEREGION) return QRegion(ToQRect(Box));
  QRegion Out;
  // Each row is split into runs one pixel high. If pixels 0 to 2 and 6 to 7 of a row are inside,
  // it adds a run of 3 at 0 and a run of 2 at 6.
  for (Integer Y = Box.Top; Y < Box.Bottom; ++Y) {
    Integer X = Box.Left;
    while (X < Box.Right) {
      while (X < Box.Right && !PtInRegion(R, X, Y)) ++X;
      Integer Start = X;
      while (X < Box.Right && PtInRegion(R, X, Y)) ++X;
      if (X > Start) Out += QRect(Start, Y, X - Start, 1);
    }
  }
  return Out;
}

HDC NewWindowDC(TWindow* W) {
  std::shared_ptr<TGdiSurface> S;
  if (W && W->Surface)
    S = W->Surface;
  else
    S = std::make_shared<TNullSurface>();
  HDC DC = GtCreateSurfaceDC(S.get());
  if (DC) g_DCs[DC] = TDCEntry{S, W ? W->Handle : nullptr};
  return DC;
}

// Sends WM_PAINT when the update region is not empty; the region that was
// drawn outside Served is scheduled for the next platform paint.
void SendPaint(TWindow* W, const QRegion& Served) {
  // InPaint blocks a nested WM_PAINT when the handler itself asks for an update.
  if (W->Dead || W->InPaint || W->UpdateRgn.isEmpty()) return;
  W->InPaint = true;
  W->Began = false;
  W->PaintDirty = QRegion();
  // The handler may destroy the window, hence the second look at Dead before more state is
  // touched.
  Perform(W, WM_PAINT, 0, 0);
  if (W->Dead) return;
  W->InPaint = false;
  // A procedure that never began painting would be asked again and again.
  if (!W->Began) {
    W->UpdateRgn = QRegion();
    W->EraseBkgnd = false;
  }
  // PaintClient passes the region it is about to copy to the widget, so that part needs no further
  // update. If rows 0 to 49 are served and the handler drew rows 0 to 79, rows 50 to 79 are
  // scheduled.
  QRegion Extra = W->PaintDirty - Served;
  W->PaintDirty = QRegion();
  if (W->Client && !Extra.isEmpty()) W->Client->update(Extra);
  // InvalidateRegion schedules nothing while InPaint is set, so areas invalidated by the handler
  // are scheduled here.
  if (W->Client && !W->UpdateRgn.isEmpty()) W->Client->update(W->UpdateRgn);
}

// The 32-bit pixels of a surface's image, for drawing straight into them.
bool LockImagePixels(QImage& Image, TGdiPixels& Pixels) {
  if (Image.isNull()) return false;
  Pixels.Row0 = Image.bits();
  Pixels.Stride = Image.bytesPerLine();
  Pixels.Width = Image.width();
  Pixels.Height = Image.height();
  Pixels.BitCount = 32;
  return true;
}

}  // namespace

bool TWindowSurface::LockPixels(TGdiPixels& Pixels) { return Owner && LockImagePixels(Image, Pixels); }

// Drawing during WM_PAINT is collected in PaintDirty for SendPaint to sort out; drawing at other
// times schedules a widget update at once.
void TWindowSurface::UnlockPixels(const TRect& Changed) {
  if (!Owner || !Owner->Client || Changed.Width() <= 0 || Changed.Height() <= 0) return;
  QRect R = ToQRect(Changed) & Image.rect();
  if (R.isEmpty()) return;
  if (Owner->InPaint)
    Owner->PaintDirty += R;
  else
    Owner->Client->update(R);
}

bool TFrameSurface::LockPixels(TGdiPixels& Pixels) { return Owner && LockImagePixels(Image, Pixels); }

void TFrameSurface::UnlockPixels(const TRect& Changed) {
  if (!Owner || !Owner->Frame || Changed.Width() <= 0 || Changed.Height() <= 0) return;
  // Only the margins show from here; the client area shows its own surface.
  QRegion R = QRegion(ToQRect(Changed) & Image.rect()) - QRegion(Owner->ClientInFrame());
  if (R.isEmpty()) return;
  // Showing what was drawn needs no new WM_NCPAINT.
  Owner->NcDrawn += R;
  Owner->Frame->update(R);
}

// Creates the frame image on first use and fits it to the window's current size. Old pixels are
// kept at the top left and new space is white. A zero width or height leaves a null image, which
// LockPixels refuses.
TFrameSurface* FrameSurfaceOf(TWindow* W) {
  if (!W->FrameSurface) W->FrameSurface = std::make_shared<TFrameSurface>(W);
  QImage& Img = W->FrameSurface->Image;
  QSize Size(std::max(0, W->Rect.Width()), std::max(0, W->Rect.Height()));
  if (Img.size() != Size) {
    QImage New(Size, QImage::Format_RGB32);
    if (!New.isNull()) {
      New.fill(Qt::white);
      if (!Img.isNull()) {
        QPainter P(&New);
        P.setCompositionMode(QPainter::CompositionMode_Source);
        P.drawImage(0, 0, Img);
      }
    }
    Img = New;
  }
  return W->FrameSurface.get();
}

// Native windows repaint whole, whatever Region says, because Qt paints them. For surface windows
// the region is clipped to the client area and added to what is pending. Erase can set EraseBkgnd
// but not clear it, so one erasing call holds until the next paint or validation.
void InvalidateRegion(TWindow* W, const QRegion& Region, bool Erase) {
  if (!W || W->Dead) return;
  if (W->Kind == wkNative) {
    if (W->Client) W->Client->update();
    return;
  }
  if (W->Kind != wkSurface) return;
  QRegion R = Region & ClientQRect(W);
  if (R.isEmpty()) return;
  W->UpdateRgn += R;
  if (Erase) W->EraseBkgnd = true;
  if (W->Client && !W->InPaint) W->Client->update(R);
}

void PaintClient(TWindow* W, QWidget* Target, const QRegion& Region) {
  TQtEntry Entry;
  // The window procedure draws into the surface image first, and the painter on Target opens
  // afterwards to copy the finished pixels.
  SendPaint(W, Region);
  QPainter P(Target);
  if (W->Dead || !W->Surface || W->Surface->Image.isNull()) {
    P.fillRect(Region.boundingRect(), Qt::white);
    return;
  }
  P.setCompositionMode(QPainter::CompositionMode_Source);
  const QImage& Img = W->Surface->Image;
  for (const QRect& R : Region) P.drawImage(R, Img, R);
}

void DCsWindowGone(TWindow* W) {
  if (W->FrameSurface) W->FrameSurface->Owner = nullptr;
  // DCs handed out stay valid objects; their surface no longer has an owner,
  // so they draw nothing until they are released.
}

}  // namespace gtui

using namespace gtui;

// Setting Began tells SendPaint that the procedure took over the update region; otherwise
// SendPaint discards it. The DC stays registered until EndPaint releases it.
HDC BeginPaint(HWND Wnd, PAINTSTRUCT* Paint) {
  TWindow* W = Lookup(Wnd);
  if (!W || !Paint) return nullptr;
  CaretBeforePaint(W);
  HDC DC = NewWindowDC(W);
  if (!DC) return nullptr;
  W->Began = true;
  QRegion R = W->UpdateRgn;
  HRGN Clip = MakeHRGN(R);
  // The DC keeps its own copy of the clip region, so Clip can be deleted right away.
  SelectClipRgn(DC, Clip);
  DeleteObject(Clip);
  Paint->hdc = DC;
  Paint->rcPaint = ToTRect(R.boundingRect());
  Paint->fErase = FALSE;
  bool Erase = W->EraseBkgnd;
  // Cleared before WM_ERASEBKGND goes out, so anything the erase handler invalidates stays pending
  // instead of being wiped.
  W->UpdateRgn = QRegion();
  W->EraseBkgnd = false;
  // A zero answer means the handler did not erase, and fErase then tells the painting code to do
  // it.
  if (Erase && !R.isEmpty()) Paint->fErase = Perform(W, WM_ERASEBKGND, reinterpret_cast<WPARAM>(DC), 0) == 0;
  return DC;
}

BOOL EndPaint(HWND Wnd, const PAINTSTRUCT* Paint) {
  if (!Paint) return FALSE;
  ReleaseDC(Wnd, Paint->hdc);
  if (TWindow* W = Lookup(Wnd)) CaretAfterPaint(W);
  return TRUE;
}

namespace {
HDC NewOverlayDC(HWND Wnd) {
  TPoint Origin;
  std::shared_ptr<TGdiSurface> S = OverlaySurface(Wnd, Origin);
  if (!S) return nullptr;
  HDC DC = GtCreateSurfaceDC(S.get());
  if (!DC) return nullptr;
  g_DCs[DC] = TDCEntry{S, Wnd};
  // Shifts screen coordinates to overlay pixels. If the overlay starts at x = -1920, Origin.X is
  // 1920 and screen x -1920 lands on pixel 0.
  if (Origin.X || Origin.Y) SetViewportOrgEx(DC, Origin.X, Origin.Y, nullptr);
  return DC;
}
}  // namespace

// A null handle means the screen: the overlay while LockWindowUpdate holds a window, otherwise a
// screen DC.
HDC GetDC(HWND Wnd) {
  if (!Wnd && ScreenOverlayActive()) return NewOverlayDC(nullptr);
  if (!Wnd) {
    // The static initializer registers the reader once, before the first screen DC is created.
    static const bool Reader = (GtSetScreenReader(&ReadScreenPixels), true);
    (void)Reader;
    HDC DC = GtCreateScreenDC();
    // Registered without a surface so that ReleaseDC recognises the DC.
    if (DC) g_DCs[DC] = TDCEntry{nullptr, nullptr};
    return DC;
  }
  TWindow* W = Lookup(Wnd);
  return W ? NewWindowDC(W) : nullptr;
}

// DCX_LOCKWINDOWUPDATE wins over DCX_WINDOW. Clip has no effect without one of the two region
// flags, and exclusion wins if both are set.
HDC GetDCEx(HWND Wnd, HRGN Clip, DWORD Flags) {
  HDC DC = (Flags & DCX_LOCKWINDOWUPDATE) ? NewOverlayDC(Wnd) : (Flags & DCX_WINDOW) ? GetWindowDC(Wnd) : GetDC(Wnd);
  if (DC && Clip && (Flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN)))
    ExtSelectClipRgn(DC, Clip, (Flags & DCX_EXCLUDERGN) ? RGN_DIFF : RGN_AND);
  return DC;
}

// The whole window from its corner: it draws the margins (WM_NCPAINT).
// Windows without a surface of their own get their client DC.
HDC GetWindowDC(HWND Wnd) {
  TWindow* W = Lookup(Wnd);
  if (!W || W->Kind != wkSurface) return GetDC(Wnd);
  // Called for its side effect: it creates or resizes the frame surface before the shared pointer
  // is taken.
  FrameSurfaceOf(W);
  std::shared_ptr<TGdiSurface> S = W->FrameSurface;
  HDC DC = GtCreateSurfaceDC(S.get());
  if (DC) g_DCs[DC] = TDCEntry{S, Wnd};
  return DC;
}

Integer ReleaseDC(HWND, HDC DC) {
  auto It = g_DCs.find(DC);
  if (It == g_DCs.end()) return 0;
  // The DC goes first, while the map entry still holds its surface; erasing the entry may free
  // that surface.
  DeleteDC(DC);
  g_DCs.erase(It);
  return 1;
}

HWND WindowFromDC(HDC DC) {
  auto It = g_DCs.find(DC);
  // Null is the answer for screen DCs as well as for unknown ones.
  return It == g_DCs.end() ? nullptr : It->second.Wnd;
}

BOOL InvalidateRect(HWND Wnd, const TRect* R, BOOL Erase) {
  TWindow* W = Lookup(Wnd);
  if (!W) return FALSE;
  if (W->Kind != wkSurface) {
    InvalidateRegion(W, QRegion(), Erase != FALSE);
    return TRUE;
  }
  // A null R means the whole client area. Reversed edges are swapped first.
  QRegion Reg = R ? QRegion(ToQRect(*R).normalized()) : QRegion(ClientQRect(W));
  InvalidateRegion(W, Reg, Erase != FALSE);
  return TRUE;
}

BOOL InvalidateRgn(HWND Wnd, HRGN Region, BOOL Erase) {
  if (!Region) return InvalidateRect(Wnd, nullptr, Erase);
  TWindow* W = Lookup(Wnd);
  if (!W) return FALSE;
  InvalidateRegion(W, FromHRGN(Region), Erase != FALSE);
  return TRUE;
}

BOOL ValidateRect(HWND Wnd, const TRect* R) {
  TWindow* W = Lookup(Wnd);
  if (!W) return FALSE;
  if (R)
    W->UpdateRgn -= QRegion(ToQRect(*R).normalized());
  else
    W->UpdateRgn = QRegion();
  // With nothing left to paint the erase request is dropped too, or a later invalidation without
  // Erase would inherit it.
  if (W->UpdateRgn.isEmpty()) W->EraseBkgnd = false;
  return TRUE;
}

BOOL ValidateRgn(HWND Wnd, HRGN Region) {
  if (!Region) return ValidateRect(Wnd, nullptr);
  TWindow* W = Lookup(Wnd);
  if (!W) return FALSE;
  W->UpdateRgn -= FromHRGN(Region);
  if (W->UpdateRgn.isEmpty()) W->EraseBkgnd = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND Wnd, TRect* R, BOOL) {
  TWindow* W = Lookup(Wnd);
  if (!W) return FALSE;
  // R is filled even when nothing is pending, with an empty rectangle at 0, 0.
  if (R) *R = ToTRect(W->UpdateRgn.boundingRect());
  return W->UpdateRgn.isEmpty() ? FALSE : TRUE;
}

Integer GetUpdateRgn(HWND Wnd, HRGN Region, BOOL) {
  TWindow* W = Lookup(Wnd);
  if (!W || !Region) return ERROR;
  HRGN R = MakeHRGN(W->UpdateRgn);
  // Region must already exist; its contents are replaced, and the kind of the copied region is the
  // result.
  Integer Kind = CombineRgn(Region, R, nullptr, RGN_COPY);
  DeleteObject(R);
  return Kind;
}

BOOL UpdateWindow(HWND Wnd) {
  TWindow* W = Lookup(Wnd);
  if (!W) return FALSE;
  if (W->Kind != wkSurface || W->UpdateRgn.isEmpty()) return TRUE;
  // Kept because BeginPaint empties UpdateRgn during SendPaint.
  QRegion Painted = W->UpdateRgn;
  // This runs outside a Qt paint event, so nothing counts as served: the drawing reaches the
  // surface image, and the updates scheduled afterwards bring it to the widget.
  SendPaint(W, QRegion());
  if (!W->Dead && W->Client) W->Client->update(Painted);
  return TRUE;
}

// Region takes precedence over Update; with neither, a surface window uses its whole client area.
// Invalidation comes first and painting last, so RDW_UPDATENOW covers what this call added.
BOOL RedrawWindow(HWND Wnd, const TRect* Update, HRGN Region, UINT Flags) {
  TWindow* W = Lookup(Wnd);
  if (!W) return FALSE;
  QRegion Reg;
  if (Region)
    Reg = FromHRGN(Region);
  else if (Update)
    Reg = QRegion(ToQRect(*Update).normalized());
  else if (W->Kind == wkSurface)
    Reg = QRegion(ClientQRect(W));
  if (Flags & RDW_INVALIDATE) InvalidateRegion(W, Reg, (Flags & RDW_ERASE) != 0);
  if (Flags & RDW_VALIDATE) {
    W->UpdateRgn -= Reg;
    if (W->UpdateRgn.isEmpty()) W->EraseBkgnd = false;
  }
  if ((Flags & RDW_FRAME) && W->Frame) W->Frame->update();
  if (Flags & RDW_ALLCHILDREN) {
    // Walks a copy, because painting a child can run handlers that change Children. Each child is
    // redrawn whole, as the rectangle and region belong to the parent's coordinates.
    std::vector<TWindow*> Kids = W->Children;
    for (TWindow* K : Kids) RedrawWindow(K->Handle, nullptr, nullptr, Flags);
  }
  if (Flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(Wnd);
  return TRUE;
}

BOOL ScrollWindow(HWND Wnd, Integer DX, Integer DY, const TRect* Scroll, const TRect* Clip) {
  TWindow* W = Lookup(Wnd);
  if (!W || W->Kind != wkSurface || !W->Surface) return FALSE;
  QImage& Img = W->Surface->Image;
  QRect Area = Scroll ? ToQRect(*Scroll) & Img.rect() : Img.rect();
  if (Clip) Area &= ToQRect(*Clip);
  if (!Area.isEmpty() && (DX || DY)) {
    // Src is the part whose pixels stay inside Area after the move. With rows 0 to 99 and DY =
    // -10, Src is rows 10 to 99, Dst is rows 0 to 89, and rows 90 to 99 are uncovered.
    QRect Src = Area.translated(-DX, -DY) & Area;
    QRect Dst = Src.translated(DX, DY);
    // Source and destination overlap in the same image, so the pixels are copied out before
    // drawing.
    QImage Copy = Img.copy(Src);
    QPainter P(&Img);
    P.setCompositionMode(QPainter::CompositionMode_Source);
    P.drawImage(Dst.topLeft(), Copy);
    P.end();
    QRegion Uncovered = QRegion(Area) - QRegion(Dst);
    // Pending invalid parts move with the pixels.
    QRegion Moved = W->UpdateRgn & QRegion(Area);
    W->UpdateRgn -= Moved;
    // With DY = -10 a pending row 15 becomes row 5, while a pending row 5 would leave Area and is
    // dropped.
    W->UpdateRgn += Moved.translated(DX, DY) & QRegion(Area);
    InvalidateRegion(W, Uncovered, true);
    if (W->Client) W->Client->update(Area);
  }
  // Without a Scroll rectangle the whole content moves, so the child windows shift by the same
  // distance.
  if (!Scroll) {
    std::vector<TWindow*> Kids = W->Children;
    for (TWindow* K : Kids) {
      TRect R = K->Rect;
      OffsetRect(R, DX, DY);
      ApplyRect(K, R, false);
    }
  }
  return TRUE;
}
