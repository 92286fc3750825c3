// How the grid paints: the whole client area into a back buffer (the area's
// background and wallpaper, then a walk over the slots that draws the visible
// cells and asks for their missing pictures), copied to the window in one
// blit. A cell's picture is scaled once and kept in "ICACHE".
#include <algorithm>
#include <cstdlib>

#include "browse/ziduzuvmview.h"
#include "imaging/core/geometry/ieresample.h"
#include "imaging/core/kernels/ievirtualimagelist.h"
#include "imaging/core/render/iegdiplus.h"
#include "imaging/core/render/iegeom.h"
#include "imaging/core/render/ierender.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/gdi.h"

namespace {

// A TColor keeps blue in its high byte, so this is pure blue; both background calls below pass it
// as their gradient's second colour.
constexpr TColor kGradientEnd = static_cast<TColor>(0xFF0000);

// Shortens Text until Fits answers true: Truncation 0 keeps the start and
// appends "...", 1 keeps the end and prepends it. A text of fewer than two
// characters, or one whose cut would leave nothing, stays as it is.
WideString Shorten(const WideString& Text, Byte Truncation, const std::function<bool(const WideString&)>& Fits) {
  WideString cur = Text;
  const size_t n = Text.size();
  // Each pass cuts Text afresh, so dots never pile up. "abcdef" becomes "abcd...", then "abc...",
  // down to "a..."; with Truncation 1 it goes from "...bcdef" to "...ef". The last form is
  // returned even if it still does not fit.
  for (size_t k = 2; !Fits(cur) && cur.size() >= 2; ++k) {
    if (k >= n) break;  // the cut part would be empty
    cur = Truncation == 0 ? Text.substr(0, n - k) + u"..." : u"..." + Text.substr(k - 1);
  }
  return cur;
}

}  // namespace

WideString IEMViewShortenCaption(const WideString& Text, Byte Truncation, TCanvas* Canvas, Integer Width,
                                 bool Bottom) {
  // A bottom caption keeps its end whatever Truncation says, and must leave 4 pixels of the width
  // free.
  if (Bottom)
    return Shorten(Text, 1, [&](const WideString& S) { return Canvas->TextWidth(S) + 4 <= Width; });
  return Shorten(Text, Truncation, [&](const WideString& S) { return Canvas->TextWidth(S) <= Width; });
}

// ---------------------------------------------------------------------------
// Paint

void TZiduzUvMView::Paint() {
  if (FLockPaint > 0 || !HandleAllocated()) return;
  const Integer cw = ClientWidth(), ch = ClientHeight();
  if (cw <= 0 || ch <= 0) return;
  // The buffer outlives the paint and is reallocated only when the client size or its storage kind
  // changes. It has to be held as a TBitmap, because the drawing and the blit both go through a
  // GDI canvas.
  if (FBackBuffer->Width() != cw || FBackBuffer->Height() != ch || FBackBuffer->Location() != ieTBitmap) {
    FBackBuffer->SetLocation(ieTBitmap);
    FBackBuffer->Allocate(cw, ch, ie24RGB);
  }
  TBitmap* bb = FBackBuffer->GetVclBitmap();
  PaintToBitmap(bb);
  // The screen is true colour: the plain copy.
  BitBlt(Canvas()->Handle(), 0, 0, cw, ch, bb->Canvas()->Handle(), 0, 0, SRCCOPY);
}

void TZiduzUvMView::PaintToBitmap(TBitmap* Dest) {
  if (!Dest) return;
  const Integer cw = ClientWidth(), ch = ClientHeight();
  // The caller's bitmap is itself resized and converted, so any bitmap may be passed in, but its
  // former size and format are lost.
  if (Dest->Width() != cw || Dest->Height() != ch || Dest->PixelFormat() != pf24bit) {
    Dest->SetPixelFormat(pf24bit);
    Dest->SetSize(cw, ch);
  }
  IEDrawBackground(ComponentState(), Dest->Canvas(), Dest, FBackgroundStyle, Background(), 0, 0, cw, ch, 0, 0, 0,
                   0, FChessboardSize, FChessboardBrushStyle, kGradientEnd, FWallPaper.get(), FWallPaperStyle);
  // Canvas calls and the picture renderer write to the same pixels through this wrapper, so it is
  // made only after Dest has its final size and format.
  TIEBitmap target;
  target.EncapsulateTBitmap(Dest, false);

  // drawn counts across restarts of the walk, so the queue keeps drawing order.
  Integer drawn = 0, first = -1, last = -1, steps = 0;
  bool oldAll = FAllDisplayed;
  for (bool restart = true; restart;) {
    restart = false;
    const Integer count = GetImageCount();
    const bool single = FDisplayMode == mdSingle || FPlaying;
    steps = FDisplayMode == mdSingle ? std::min(count, 1) : count;
    Integer i = 0;
    if (single && count > 0) {
      // Images may have been removed since the index was set, so it is brought back into range
      // before it picks the starting slot.
      FPlayIndex = std::clamp(FPlayIndex, 0, count - 1);
      i = FPlayIndex;
    }
    oldAll = FAllDisplayed;
    FAllDisplayed = true;
    first = -1;
    last = count - 1;
    // While playing in the grid the walk starts at FPlayIndex and wraps: 5 slots from 3 are
    // visited as 3, 4, 0, 1, 2. With no slots steps is 0, so the modulo by count is never reached.
    for (Integer k = 0; k < steps; ++k, i = (i + 1) % count) {
      if (OnDrawProgress && steps > 1) OnDrawProgress(this, static_cast<Integer>(double(k) / count * 100), i);
      if (!IsImageVisible(i)) {
        // last still equal to count - 1 means that no end was found yet. In a walk from slot 0
        // over 10 slots with 3 to 6 visible, slot 7 sets last to 6 and later slots leave it alone.
        if (first != -1 && last == count - 1) last = i - 1;
        continue;
      }
      if (first == -1) first = i;
      TIEImageSlot* s = FSlots[static_cast<size_t>(i)].get();
      if (!s->Image && !s->Thumbnail) {
        // Marks the view as incomplete before this paint, so OnAllDisplayed fires even when the
        // missing picture is loaded at once below.
        oldAll = false;
        // The selected image does not wait for the queue. The others are loaded here only if there
        // are no worker threads or the queue refuses them; drawn is passed as their place in the
        // order.
        if (i == FSelectedImage || FThreadPoolSize == 0 || !EnqueueLoad(i, drawn)) {
          if (!LoadImageNow(i) && FRemoveCorrupted) {
            RemoveImage(i);
            // Removal changes the slot list, so i, s and count are stale. The walk leaves before
            // using them again and starts over with a fresh count.
            restart = true;
            break;
          }
        }
      }
      const bool selected = (i == FSelectedImage || (FEnableMultiSelect && IsSelected(i))) && FVisibleSelection &&
                            FDisplayMode == mdGrid;
      // Tested again because a load just done may have filled the slot; a picture that is only
      // queued, or that failed to load, keeps the flag false.
      if (!s->Image && !s->Thumbnail) FAllDisplayed = false;
      DrawThumbnail(Dest, &target, i, selected);
      ++drawn;
    }
  }
  // If no cell was visible, first is still -1 and last is count - 1.
  TrimImageStore(first, last);
  if (OnDrawProgress && steps > 1) OnDrawProgress(this, 100, 0);
  if (FAllDisplayed && !oldAll && OnAllDisplayed) OnAllDisplayed(this);
}

// ---------------------------------------------------------------------------
// One cell

void TZiduzUvMView::DrawThumbnail(TBitmap* Dest, TIEBitmap* Target, Integer idx, bool Selected) {
  // Held until the cell is finished, so the draw events below run under the lock and a slow
  // handler delays other threads that want it.
  std::lock_guard lock(FLock);
  TIEImageSlot* s = Slot(idx);
  if (!s) return;
  TCanvas* c = Dest->Canvas();
  Integer x = s->Left - FViewX, y = s->Top - FViewY;
  Integer W = FThumbWidth, H = FThumbHeight;
  if (OnBeforeImageDraw) OnBeforeImageDraw(this, idx, x, y, c);
  // The handler may move and shrink the cell through r. For a 120 x 100 cell, an answer of (10, 5,
  // 110, 95) gives W = 100 and H = 90, with the origin moved by 10 and 5.
  if (OnBeforeImageDrawEx) {
    TRect r(0, 0, W, H);
    OnBeforeImageDrawEx(this, idx, x, y, Dest, r);
    W = r.Right - r.Left;
    H = r.Bottom - r.Top;
    x += r.Left;
    y += r.Top;
  }
  Integer infoH = 0;
  if (!s->InfoText->Caption().empty()) {
    c->Font()->Assign(s->InfoText->Font());
    infoH = c->TextHeight(s->InfoText->Caption());
  }
  // Height left for the picture: H = 120 with gaps of 20 below and 10 above and a 15-pixel info
  // line leaves 75. It can drop to zero or less, and then the scaling branch draws no picture.
  const Integer A = H - FBottomGap - FUpperGap - infoH;

  TColor cell = FThumbnailsBackground;
  if (Selected && FSelectionStyle == iessACD)
    cell = clHighlight;
  else if (FDrawImageBackground)
    cell = s->Background;
  if (FFillThumbnail)
    IEDrawBackground(ComponentState(), c, Dest, FThumbnailsBackgroundStyle, cell, x, y, W, H, 0, 0, 0, 0,
                     FChessboardSize, FChessboardBrushStyle, kGradientEnd, nullptr, iewoNormal);

  Integer px = x, py = y, w = 0, h = 0;
  // Reads w and h by reference, so both must be set before the call. A picture 60 wide in a cell
  // 100 wide starts 20 pixels in.
  auto place = [&] {
    px = x + std::abs(W - w) / 2;
    py = y + FUpperGap + std::abs(A - h) / 2;
  };
  // A cached thumbnail wins over the full image, so scaling happens only while the slot has none.
  if (s->Image && !s->Thumbnail) {
    const Integer iw = FImageList->GetImageWidth(s->Image), ih = FImageList->GetImageHeight(s->Image);
    if (iw >= 1 && ih >= 1 && W > 0 && A > 0) {
      IEFitSizeInBox(iw, ih, W, A, w, h);
      // A very long, thin image can fit to a side of less than one pixel: 2000 x 4 in a 100 x 100
      // box is about 100 x 0.2. Each side is kept at 1 or more so that the bitmap can be
      // allocated.
      w = std::max(w, 1);
      h = std::max(h, 1);
      place();
      if (TIEBitmap* src = FImageList->GetBitmap(s->Image)) {
        TIEBitmap scaled;
        scaled.SetLocation(ieMemory);
        // Shrinking a one-bit image needs in-between shades to keep thin lines readable, and two
        // colours cannot hold them, so the result becomes 24-bit and is filtered. Other formats,
        // and one-bit images that do not shrink, keep their format.
        const bool reduce1 = src->PixelFormat() == ie1g && (w < iw || h < ih);
        scaled.Allocate(w, h, reduce1 ? ie24RGB : src->PixelFormat());
        IEResample(src, &scaled, reduce1 ? rfFastLinear : rfNone);
        FImageList->ReleaseBitmap(src, false);
        // Relative to the picture's own corner; the border code adds px and py. The cached branch
        // below does not set it, so the stored value is used there.
        s->ImageRect = TRect(0, 0, w, h);
        std::unique_ptr<TIERowTable> rows;
        std::unique_ptr<TIEMapTable> xm, ym;
        RenderToTIEBitmapEx(scaled, Target, rows, xm, ym, nullptr, px, py, w, h, 0, 0, w, h, FEnableAlphaChannel,
                            false, 255, rfNone, true, 0);
        if (FThumbnailCaching) {
          // Later paints take the cached branch. If the cache returns nothing, the next paint
          // scales again. The original size is stored alongside because the scaled copy knows only
          // w and h.
          s->Thumbnail = FCacheList->AddBitmap(&scaled);
          if (s->Thumbnail) {
            FCacheList->SetOriginalWidth(s->Thumbnail, FImageList->GetOriginalWidth(s->Image));
            FCacheList->SetOriginalHeight(s->Thumbnail, FImageList->GetOriginalHeight(s->Image));
          }
        }
      }
    }
  } else if (s->Thumbnail) {
    // The thumbnail is drawn at its stored size and is not fitted again to the present W and A.
    w = FCacheList->GetImageWidth(s->Thumbnail);
    h = FCacheList->GetImageHeight(s->Thumbnail);
    place();
    if (TIEBitmap* t = FCacheList->GetBitmap(s->Thumbnail)) {
      std::unique_ptr<TIERowTable> rows;
      std::unique_ptr<TIEMapTable> xm, ym;
      RenderToTIEBitmapEx(*t, Target, rows, xm, ym, nullptr, px, py, w, h, 0, 0, w, h, FEnableAlphaChannel, false,
                          255, rfNone, true, 0);
      FCacheList->ReleaseBitmap(t, false);
    }
  }
  const bool hasPicture = (s->Image || s->Thumbnail) && w > 0 && h > 0;
  if (!hasPicture) s->ImageRect = TRect(0, 0, 0, 0);
  if (hasPicture) {
    if (FThumbnailsInternalBorder) {
      c->Pen()->SetStyle(psSolid);
      c->Pen()->SetWidth(1);
      c->Pen()->SetColor(FThumbnailsInternalBorderColor);
      c->Brush()->SetStyle(bsClear);
      c->Rectangle(px + s->ImageRect.Left, py + s->ImageRect.Top, px + s->ImageRect.Right, py + s->ImageRect.Bottom);
    }
    if (FFillThumbnail) {
      // Solid bands around the picture: a cell style shows only under it.
      c->Brush()->SetStyle(bsSolid);
      // For a 100 x 100 cell with a 60 x 70 picture at (20, 10), the bands are columns 0-20 and
      // 80-100 at full height, then rows 0-10 and 80-100 between them. They also cover the caption
      // areas, so captions must come later.
      c->Brush()->SetColor(cell);
      c->FillRect(TRect(x, y, px, y + H));
      c->FillRect(TRect(px + w, y, x + W, y + H));
      c->FillRect(TRect(px, y, px + w, py));
      c->FillRect(TRect(px, py + h, px + w, y + H));
    }
  }

  // Captions.
  auto prepare = [&](TIEMText* t) {
    // The font has to be set before a caption is shortened or measured, since TextWidth and
    // TextHeight use the canvas's current font.
    c->Font()->Assign(t->Font());
    c->Brush()->SetStyle(t->BrushStyle);
    if (Selected && FSelectionStyle == iessACD) {
      c->Font()->SetColor(clHighlightText);
      if (t->BrushStyle != bsClear) c->Brush()->SetColor(clHighlight);
    } else if (t->BrushStyle != bsClear) {
      c->Brush()->SetColor(t->Background);
    }
  };
  if (!s->TopText->Caption().empty()) {
    TIEMText* t = s->TopText.get();
    prepare(t);
    const WideString text = IEMViewShortenCaption(t->Caption(), t->Truncation, c, W, false);
    const Integer th = c->TextHeight(text);
    if (FStyle == iemsFlat && t->BrushStyle == bsSolid) c->FillRect(TRect(x, y, x + W, y + th));
    c->TextOut(x + (W - c->TextWidth(text)) / 2, y, text);
  }
  if (!s->InfoText->Caption().empty()) {
    TIEMText* t = s->InfoText.get();
    prepare(t);
    const WideString text = IEMViewShortenCaption(t->Caption(), t->Truncation, c, W, false);
    // The same gap and infoH were taken off the picture's area, so this line starts where that
    // area ends: 120 - 20 - 15 = 85.
    const Integer top = y + H - FBottomGap - infoH;
    if (FStyle == iemsFlat && t->BrushStyle == bsSolid) c->FillRect(TRect(x, top, x + W, y + H - FBottomGap));
    c->TextOut(x + (W - c->TextWidth(text)) / 2, top, text);
  }
  Integer b = 0;
  if (!s->BottomText->Caption().empty()) {
    TIEMText* t = s->BottomText.get();
    prepare(t);
    const WideString text = IEMViewShortenCaption(t->Caption(), t->Truncation, c, W, true);
    const Integer h2 = c->TextHeight(text);
    const bool solid = t->BrushStyle == bsSolid;
    if (solid) c->FillRect(TRect(x, y + H - h2 - 1, x + W, y + H));
    const Integer top = FStyle == iemsACD ? y + H - h2 - 2 : y + H - h2 - 1;
    if (solid) c->FillRect(TRect(x, top, x + W, y + H));
    c->TextOut(x + 1 + (W - c->TextWidth(text) - 2) / 2, top, text);
    // Height set aside for the bottom caption; it stays 0 without one, and the frames below then
    // use the full height.
    b = h2 + 3;
  }
  if (FStyle == iemsACD) {
    const TColor white = static_cast<TColor>(0xFFFFFF), black = static_cast<TColor>(0);
    // The upper frame stops above the bottom caption: with H = 120 and text 14 high, b is 17 and
    // the frame's lower edge is at y + 102.
    if (FUpperGap + FBottomGap > 0 || !s->InfoText->Caption().empty())
      IEDraw3DRect(c, x, y, x + W - 1, y + H - 1 - b, white, black);
    if (!s->BottomText->Caption().empty())
      IEDraw3DRect(c, x, y + FThumbHeight - b, x + FThumbWidth - 1, y + FThumbHeight - 1, white, black);
  }
  if (OnImageDraw) OnImageDraw(this, idx, x, y, c);
  // Runs before the border and the selection outline, which therefore lie over whatever a handler
  // draws. A cell without a picture passes an empty rectangle.
  if (OnImageDraw2) OnImageDraw2(this, idx, x, y, hasPicture ? TRect(px, py, px + w, py + h) : TRect(0, 0, 0, 0), c);

  if (FThumbnailsBorderWidth > 0) {
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetWidth(1);
    c->Pen()->SetColor(FThumbnailsBorderColor);
    c->Brush()->SetStyle(bsClear);
    // The border grows outwards, one single-pixel outline per step, so it lies outside the cell
    // and never covers its content.
    for (Integer r = 1; r <= FThumbnailsBorderWidth; ++r) c->Rectangle(x - r, y - r, x + W + r, y + H + r);
  }
  // An assigned OnBeforeImageDrawEx handler suppresses this outline, so such a handler has to show
  // the selection itself.
  if (Selected && FSelectionStyle == iessAround && !OnBeforeImageDrawEx) {
    TIECanvas ic(c, true, true);
    ic.Pen()->SetColor(FSelectionColor);
    ic.Pen()->SetWidth(static_cast<float>(Focused() ? FSelectionWidth : 1));
    ic.Brush()->SetStyle(bsClear);
    ic.RoundRect(x, y, x + W, y + H, 4, 4);
  }
}
