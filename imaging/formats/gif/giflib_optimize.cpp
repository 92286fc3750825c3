// Making a GIF smaller without changing what it shows: frames lose their
// transparent borders (Crop) and the pixels that repeat what the frame
// underneath already shows (Merge), colour tables are sorted and trimmed,
// and settings and blocks without a visible effect are dropped.
#include <algorithm>

#include "imaging/formats/gif/giflib.h"

namespace giflib_optimize {
namespace {

// Trims GIF frames in place, working on palette indices rather than rendered pixels. Optimize runs
// its passes in a fixed order: colour tables, a first cleanup of flags and disposals, merging,
// cropping, and a last cleanup of blocks. Merge writes the transparent index over pixels that
// repeat the frame underneath, and Crop then cuts off borders that have become transparent, so
// merging has to come first. Both change PixelData directly and therefore drop the frame's cached
// bitmap and mask. Rectangles have an exclusive right and bottom, so frames that merely touch do
// not overlap.
bool Overlap(const TRect& A, const TRect& B, TRect& R) {
  R = TRect(std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom));
  return R.Left < R.Right && R.Top < R.Bottom;
}

bool SameRect(const TRect& A, const TRect& B) {
  return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
}

Integer Disposal(TGIFSubImage* F) { return F->ControlExtension ? F->ControlExtension->GetDisposal() : 0; }

// True when index P of map A and index Q of map B show the same colour.
bool SameColour(TGIFColorMap* A, Integer P, TGIFColorMap* B, Integer Q) {
  if (A == B && P == Q) return true;
  if (P >= A->Count() || Q >= B->Count()) return false;
  const Byte* a = A->Entry(P);
  const Byte* b = B->Entry(Q);
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace
}  // namespace giflib_optimize

using namespace giflib_optimize;

void TGIFSubImage::Crop() {
  if (IsEmpty() || !HasTransparency) return;
  const Byte t = TransparentIndex();
  const Integer w = Width(), h = Height();
  auto opaqueColumn = [&](Integer x) {
    for (Integer y = 0; y < h; ++y)
      if (PixelData[size_t(int64_t(y) * w + x)] != t) return true;
    return false;
  };
  Integer c0 = 0;
  while (c0 < w && !opaqueColumn(c0)) ++c0;
  // No opaque column means the frame is wholly transparent. Leaving here also guarantees the row
  // scans below an opaque pixel, which is why the search for r0 needs no bound.
  if (c0 == w) {
    Clear();
    return;
  }
  Integer c1 = w - 1;
  while (c1 > c0 && !opaqueColumn(c1)) --c1;
  auto opaqueRow = [&](Integer y) {
    const Byte* row = PixelData.data() + int64_t(y) * w;
    for (Integer x = c0; x <= c1; ++x)
      if (row[x] != t) return true;
    return false;
  };
  Integer r0 = 0;
  while (!opaqueRow(r0)) ++r0;
  Integer r1 = h - 1;
  while (r1 > r0 && !opaqueRow(r1)) --r1;
  const Integer nw = c1 - c0 + 1, nh = r1 - r0 + 1;
  std::vector<Byte> cropped(size_t(int64_t(nw) * nh));
  for (Integer y = 0; y < nh; ++y)
    std::copy_n(PixelData.begin() + (int64_t(r0 + y) * w + c0), nw, cropped.begin() + int64_t(y) * nw);
  PixelData = std::move(cropped);
  Descriptor.Left = Word(Descriptor.Left + c0);
  Descriptor.Top = Word(Descriptor.Top + r0);
  Descriptor.Width = Word(nw);
  Descriptor.Height = Word(nh);
  FreeBitmap();
  FreeMask();
}

void TGIFSubImage::Merge(TGIFSubImage* Previous) {
  if (IsEmpty() || !Previous || Previous->IsEmpty()) return;
  const Integer pd = Disposal(Previous);
  // After disposal 2 or 3 the previous frame's pixels are gone before this frame is drawn, so
  // making a pixel transparent would reveal something else.
  if (pd == 2 || pd == 3) return;
  TRect r;
  if (!Overlap(BoundsRect(), Previous->BoundsRect(), r)) return;
  Integer t = 0;
  bool needIndex = !HasTransparency;
  if (HasTransparency) {
    t = TransparentIndex();
  } else {
    const Integer local = FLocalColorMap.Count();
    const Integer global = FImage ? FImage->GetGlobalColorMap()->Count() : 0;
    // A new transparent index needs one free entry, and indices are bytes: a local table with 256
    // entries, or without one a global table that is empty or full, rules merging out.
    if (local > 0 ? local >= 256 : (global < 1 || global > 255)) return;
  }
  const bool hadTransparency = HasTransparency;
  bool chose = false;
  TGIFColorMap* mine = ActiveColorMap();
  TGIFColorMap* theirs = Previous->ActiveColorMap();
  const bool prevTransparent = Previous->HasTransparency;
  const Integer prevT = Previous->TransparentIndex();
  for (Integer y = r.Top; y < r.Bottom; ++y) {
    // Biased by Left so that row can be indexed with image coordinates: with Left 10, row[10] is
    // the frame's first pixel of that line. prow does the same for the other frame, which may have
    // another size and position.
    Byte* row = PixelData.data() + int64_t(y - Top()) * Width() - Left();
    const Byte* prow = Previous->PixelData.data() + int64_t(y - Previous->Top()) * Previous->Width() - Previous->Left();
    for (Integer x = r.Left; x < r.Right; ++x) {
      const Integer p = row[x], q = prow[x];
      if (!needIndex && p == t) continue;
      // Where the previous frame is transparent, what shows comes from further down, so its index
      // says nothing about the visible colour.
      if (prevTransparent && q == prevT) continue;
      if (!SameColour(mine, p, theirs, q)) continue;
      // The transparent index is picked at the first repeated pixel, so a frame without repeats
      // gains neither a table entry nor a transparent flag.
      if (needIndex) {
        // Frames on the global table share one transparent colour.
        bool found = false;
        if (FLocalColorMap.Count() == 0 && FImage)
          for (Integer i = 0; i < FImage->Images()->GetCount() && !found; ++i) {
            TGIFSubImage* f = FImage->Images()->GetFrame(i);
            if (f != this && f->HasTransparency && f->LocalColorMap()->Count() == 0) {
              t = f->TransparentIndex();
              found = true;
            }
          }
        if (!found) t = FLocalColorMap.Count() > 0 ? FLocalColorMap.Add(0) : FImage->GetGlobalColorMap()->Add(0);
        needIndex = false;
        chose = true;
        mine = ActiveColorMap();
      }
      row[x] = Byte(t);
    }
  }
  if (!hadTransparency && chose) {
    if (!ControlExtension) FExtensions.Add(new TGIFGraphicControlExtension(this));
    ControlExtension->SetTransparent(true);
    ControlExtension->SetTransparentColorIndex(Byte(t));
  }
  FreeBitmap();
  FreeMask();
}

void TGIFImage::Optimize(Word Options, Byte ReductionMethod, Byte DitherKind, Integer ReductionColorBits) {
  (void)DitherKind;
  (void)ReductionColorBits;
  if (Empty()) return;
  auto frame = [&](Integer i) { return FFrames.GetFrame(i); };
  // A trimmed table may have the spare entry that Merge needs for a transparent index; a full one
  // makes Merge give up.
  if (Options & goptColorMaps) {
    if (GetGlobalColorMap()->Count() > 0) GetGlobalColorMap()->Optimize();
    for (Integer i = 0; i < FFrames.GetCount(); ++i)
      if (frame(i)->LocalColorMap()->Count() > 0) frame(i)->LocalColorMap()->Optimize();
  }
  if (Options & goptCleanup) {
    for (Integer i = 0; i < FFrames.GetCount(); ++i) {
      TGIFSubImage* f = frame(i);
      if (!f->HasTransparency || !f->ControlExtension) continue;
      const Byte t = f->TransparentIndex();
      if (std::find(f->PixelData.begin(), f->PixelData.end(), t) == f->PixelData.end())
        f->ControlExtension->SetTransparent(false);
    }
    // A disposal matters only where the next frame leaves the disposed
    // area visible: an opaque next frame that covers this one entirely
    // makes it needless.
    for (Integer i = 0; i + 1 < FFrames.GetCount(); ++i) {
      TGIFSubImage* f = frame(i);
      TGIFSubImage* n = frame(i + 1);
      const Integer d = Disposal(f);
      TRect r;
      if ((d == 2 || d == 3) && !n->HasTransparency && !n->IsEmpty() && Overlap(f->BoundsRect(), n->BoundsRect(), r) &&
          SameRect(r, f->BoundsRect()))
        f->ControlExtension->SetDisposal(0);
    }
  }
  if (Options & goptMerge) {
    // Backwards, so that frame j still has its own pixels when frame i is compared with it; going
    // forwards, pixels already merged in j would be transparent and match nothing.
    for (Integer i = FFrames.GetCount() - 1; i >= 1; --i) {
      // A frame with disposal 3 is undone before the next one is drawn, so the frame underneath is
      // the nearest earlier one with another disposal. If frame 1 has disposal 3, frame 2 is
      // compared with frame 0.
      Integer j = i - 1;
      while (j > 0 && Disposal(frame(j)) == 3) --j;
      frame(i)->Merge(frame(j));
    }
  }
  if (Options & goptCrop) {
    for (Integer i = FFrames.GetCount() - 1; i >= 0; --i) {
      TGIFSubImage* f = frame(i);
      if (f->IsEmpty() || !f->HasTransparency || !f->ControlExtension) continue;
      const Integer delay = f->ControlExtension->GetDelay();
      f->Crop();
      if (!f->IsEmpty()) continue;
      if (i > 0 && frame(i - 1)->HasTransparency && frame(i - 1)->ControlExtension) {
        // Delays are 16-bit; a longer wait is kept as the longest one.
        TGIFGraphicControlExtension* c = frame(i - 1)->ControlExtension;
        c->SetDelay(Word(std::min<Integer>(65535, c->GetDelay() + delay)));
      }
      FFrames.Delete(i);
    }
  }
  if (Options & goptCleanup) {
    for (Integer i = FFrames.GetCount() - 1; i >= 0; --i) {
      TGIFSubImage* f = frame(i);
      const bool single = FFrames.GetCount() == 1;
      TGIFExtensionList* ext = f->Extensions();
      for (Integer k = ext->GetCount() - 1; k >= 0; --k) {
        TGIFExtension* e = ext->GetExtension(k);
        const TGIFExtensionClass c = e->ClassType();
        bool drop = c == &TGIFCommentExtension::Class || c == &TGIFTextExtension::Class ||
                    c == &TGIFUnknownAppExtension::Class || (c == &TGIFAppExtNSLoop::Class && !(i == 0 && !single));
        if (c == &TGIFGraphicControlExtension::Class) {
          auto* g = static_cast<TGIFGraphicControlExtension*>(e);
          // In a still image delay and disposal have no effect, so there a block with delay 50 and
          // disposal 2 goes, unless it marks transparency or asks for user input.
          drop = (g->GetDelay() == 0 || single) && !g->GetTransparent() && !g->GetUserInput() &&
                 (g->GetDisposal() <= 1 || single);
        }
        if (drop) ext->Delete(k);
      }
      // An empty frame that still carries a block, such as the loop block on frame 0, is kept for
      // the block's sake.
      if (f->IsEmpty() && ext->GetCount() == 0) FFrames.Delete(i);
    }
  }
  if (!(Options & goptCleanup) && (Options & goptReduceColors) && ReductionMethod == 9) GIFError("Invalid reduction method");
  Changed(this);
}
