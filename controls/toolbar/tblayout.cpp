// Layout of a view: which viewers show, their sizes and their places, line
// wrapping, the chevron, and scrolling of tall popups.
#include <algorithm>
#include <memory>

#include "controls/toolbar/tbcommon.h"
#include "controls/toolbar/tbview.h"
#include "platform/ui/windows/controls.h"
#include "platform/ui/windows/forms.h"

namespace {

bool IsSep(const TTBItemViewer* V) { return V->Item()->ItemStyle().Contains(tisSeparator); }

// One viewer's share of a layout pass.
struct TLayoutRec {
  TRect R;
  bool Show = false;
  // Left out for lack of room, unlike an item that is simply invisible; a chevron popup picks its
  // items by this flag.
  bool OffEdge = false;
  // Marks a separator at which the line was broken and which now divides two lines.
  bool LineSep = false;
  bool Clipped = false;
  bool SameWidth = false;
};

// The shared menu font, made from the desktop's menu font on first use.
TFont* SharedMenuFont() {
  // Created once and shared by every view. If the metrics cannot be read, the font keeps the
  // settings it was constructed with.
  static std::unique_ptr<TFont> Font;
  if (!Font) {
    (void)static_cast<TApplication*>(Application);  // fonts come after the window layer
    Font = std::make_unique<TFont>();
    NONCLIENTMETRICSW M;
    if (ReadNonClientMetrics(M)) Font->SetHandle(CreateFontIndirectW(&M.lfMenuFont));
  }
  return Font.get();
}

}  // namespace

TFont* TTBView::ViewFont() { return SharedMenuFont(); }

Integer TTBView::ScreenPixelsPerInch() const { return Screen->PixelsPerInch(); }

void TTBView::LayoutMargins(Integer AOrientation, TRect& Margins) {
  Margins = AOrientation == tbvoFloating ? TRect(4, 2, 4, 1) : TRect(0, 0, 0, 0);
}

void TTBView::Relayout(TPoint& Size) {
  Size = TPoint(0, 0);
  UpdateLayout(Size);
}

void TTBView::UpdateLayout(TPoint& Size) {
  // Size comes in as the least the content may take (a toolbar's row
  // thickness); the layout grows it.
  TPoint Base, Total = Size;
  Integer Lines = 1;
  // Total goes in as the minimum and comes back as the full size, while Base receives the
  // unwrapped size without margins.
  ComputeLayout(true, FOrientation, FWrapOffset, FChevronOffset, FChevronSize, Base, Total, Lines);
  FBaseSize = Base;
  FValidated = true;
  const bool HasWindow = FWindow && FWindow->HandleAllocated();
  if (HasWindow) ValidateRect(FWindow->Handle(), nullptr);
  Size = Total;
  ApplyAutoSize(Total.X, Total.Y);
  if (HasWindow) RepaintBuffered(FWindow->Handle());
}

// With UpdateViewers false this is a trial run: no viewer is replaced or written to, no control is
// moved, and the result is false. The scroll offset and the arrow flags are members and are set in
// both modes.
bool TTBView::ComputeLayout(bool UpdateViewers, Integer AOrientation, Integer AWrapOffset, Integer AChevronOffset,
                            Integer AChevronSize, TPoint& ABaseSize, TPoint& TotalSize, Integer& WrappedLines) {
  const Integer SavedOrientation = FOrientation;
  // Viewers may ask the view for its orientation while they are measured, so the requested one is
  // in force for the whole pass and step 15 puts the old one back.
  FOrientation = AOrientation;
  const bool Vertical = AOrientation == tbvoVertical;

  // 1. One measuring context for the whole pass.
  HDC DC = CreateCompatibleDC(nullptr);
  TCanvas Canvas;
  Canvas.SetHandle(DC);
  Canvas.Font()->Assign(ViewFont());
  const Integer N = ViewerCount();
  std::vector<TLayoutRec> Rec(static_cast<size_t>(N));
  TTBCustomItem* Chevron = ChevronItem();
  // The length along the line; a floating layout counts as horizontal here.
  auto Len = [&](Integer I) { return Vertical ? Rec[I].R.Height() : Rec[I].R.Width(); };

  // 2. What shows.
  bool PrevSep = true;
  // PrevSep starts as true, so a separator with nothing before it is dropped in the same way as
  // the second of two neighbours.
  for (Integer I = 0; I < N; ++I) {
    TTBItemViewer* V = FViewers[I];
    TTBCustomItem* Item = V->Item();
    auto* Ctl = dynamic_cast<TTBControlItem*>(Item);
    if (Chevron && Item == Chevron) continue;  // placed at the end
    if (FChevronParentView) {
      // A chevron popup shows what its toolbar had to leave out.
      if (Ctl) continue;
      // The OffEdge flags read below come from the toolbar's own layout, which therefore has to be
      // up to date first.
      FChevronParentView->EnsureLayout();
      // The toolbar may have internal viewers ahead of the items both views share. With two of
      // them, viewer 0 here matches viewer 2 there.
      const Integer J = I + FChevronParentView->FInternalViewersAtFront;
      if (J >= FChevronParentView->ViewerCount() || !(FChevronParentView->FViewers[J]->OffEdge || IsSep(V))) continue;
    }
    if (Ctl) {
      TControl* C = Ctl->Control();
      Rec[I].Show = C && FWindow && C->Parent() == FWindow &&
                    (C->Visible() || C->ComponentState().Contains(csDesigning));
      if (Rec[I].Show) PrevSep = false;
      continue;
    }
    // The group's own viewer shows only while customizing.
    if (Item->ItemStyle().Contains(tisEmbeddedGroup) && !FCustomizing) continue;
    Rec[I].Show = Item->Visible();
    if (Rec[I].Show) {
      const bool Sep = IsSep(V);
      if (Sep && PrevSep) Rec[I].Show = false;
      PrevSep = Sep;
    }
  }
  // Walks back to the last shown viewer that is no separator. Total is passed only once the
  // records have sizes; before measuring there is no length to take off.
  auto HideTrailingSeparators = [&](Integer* Total) {
    for (Integer I = N - 1; I >= 0; --I) {
      if (!Rec[I].Show) continue;
      if (!IsSep(FViewers[I])) break;
      Rec[I].Show = false;
      if (Total) *Total -= Len(I);
    }
  };
  HideTrailingSeparators(nullptr);

  // 3. Measuring.
  Integer MaxSameWidth = 0;
  const Integer PPI = ScreenPixelsPerInch();
  for (Integer I = 0; I < N; ++I) {
    if (!Rec[I].Show) continue;
    TTBItemViewer* V = FViewers[I];
    TTBCustomItem* Item = V->Item();
    if (auto* Ctl = dynamic_cast<TTBControlItem*>(Item)) {
      Rec[I].R = TRect(0, 0, Ctl->Control()->Width(), Ctl->Control()->Height());
      continue;
    }
    bool Bold = false;
    // Default items are measured in bold. The Bold flag records that the style was added here, so
    // a menu font that is bold by itself stays so for the items that follow.
    if (Item->EffectiveOptions().Contains(tboDefault) && !Canvas.Font()->Style().Contains(fsBold)) {
      Canvas.Font()->SetStyle(TFontStyles(Canvas.Font()->Style()).Include(fsBold));
      Bold = true;
    }
    TTBItemViewer* Measurer = V;
    std::unique_ptr<TTBItemViewer> Temporary;
    // An outdated viewer would give the wrong size. An updating pass replaces it for good, after
    // which V must not be used any more; a trial run measures a temporary one instead.
    if (Item->ViewerNeedsRecreate(V)) {
      if (UpdateViewers) {
        RecreateViewer(I);
        Measurer = FViewers[I];
      } else {
        Temporary.reset(Item->CreateViewer(this, V->GroupLevel()));
        Measurer = Temporary.get();
      }
    }
    Integer W = 0, H = 0;
    Measurer->MeasureSize(&Canvas, W, H);
    if (Measurer->UsesSameWidth()) {
      Rec[I].SameWidth = true;
      MaxSameWidth = std::max(MaxSameWidth, W);
    }
    if (Bold) Canvas.Font()->SetStyle(TFontStyles(Canvas.Font()->Style()).Exclude(fsBold));
    // These heights override the measured ones: 3 for a separator, and a fixed row height for
    // captioned items unless the layout is vertical.
    if (IsSep(Measurer))
      H = 3;
    else if (!Item->Caption().empty() && !Vertical)
      H = PPI == 120 ? 22 : 20;
    Rec[I].R = TRect(0, 0, W, H);
  }

  // 4. Same width, and the unwrapped length.
  Integer Total = 0;
  for (Integer I = 0; I < N; ++I) {
    if (Rec[I].SameWidth && Rec[I].R.Width() < MaxSameWidth) Rec[I].R.Right = Rec[I].R.Left + MaxSameWidth;
    // Hidden records still have an empty rectangle, so they add nothing to the sum.
    Total += Len(I);
  }
  // Taken before anything goes behind the chevron, so the base size tells the length the view
  // needs to show all its items.
  ABaseSize = Vertical ? TPoint(0, Total) : TPoint(Total, 0);

  // 5. Items that do not fit go behind the chevron, the least important first.
  bool ChevronUsed = false, HiddenCommand = false;
  Integer ReducedChevronOffset = AChevronOffset;
  if (Chevron && AChevronOffset > 0 && Total > AChevronOffset) {
    ChevronUsed = true;
    // Room for the chevron comes off the limit. With an offset of 200, a chevron of 12 and a total
    // of 230, items leave until the total is at most 188.
    ReducedChevronOffset = AChevronOffset - AChevronSize;
    const std::vector<TTBItemViewer*>& Order = FUsePriorityList ? FPriorityList : FViewers;
    while (Total > ReducedChevronOffset) {
      Integer Commands = 0;
      for (Integer I = 0; I < N; ++I)
        if (Rec[I].Show && !IsSep(FViewers[I])) ++Commands;
      // One command stays in any case, even when it is longer than the room available.
      if (Commands <= 1) break;
      Integer Last = N - 1;
      while (Last >= 0 && !Rec[Last].Show) --Last;
      // A separator left at the end goes before another command is given up, since its length
      // alone may be enough.
      if (Last >= 0 && IsSep(FViewers[Last])) {
        Rec[Last].Show = false;
        Total -= Len(Last);
        continue;
      }
      Integer Victim = -1;
      // The order is read from its back, so the last entries go first. An entry without a viewer
      // in this view gives a negative index and is passed over.
      for (auto It = Order.rbegin(); It != Order.rend() && Victim < 0; ++It) {
        const Integer I = IndexOfViewer(*It);
        if (I >= 0 && Rec[I].Show && !IsSep(*It)) Victim = I;
      }
      if (Victim < 0) break;
      Rec[Victim].Show = false;
      Rec[Victim].OffEdge = true;
      Total -= Len(Victim);
      // Controls do not count, because a chevron popup leaves them out. If only controls were
      // dropped, step 13 disables the chevron.
      if (!dynamic_cast<TTBControlItem*>(FViewers[Victim]->Item())) HiddenCommand = true;
      // Removing the victim can leave two separators side by side or one at the front; these go at
      // once so that the total is right for the next round.
      bool Prev = true;
      for (Integer I = 0; I < N; ++I) {
        if (!Rec[I].Show) continue;
        const bool Sep = IsSep(FViewers[I]);
        if (Sep && Prev) {
          Rec[I].Show = false;
          Total -= Len(I);
        } else {
          Prev = Sep;
        }
      }
    }
    HideTrailingSeparators(&Total);
  }

  // 6. Thickness across the orientation.
  for (Integer I = 0; I < N; ++I)
    if (Rec[I].Show) {
      if (Vertical)
        ABaseSize.X = std::max(ABaseSize.X, Rec[I].R.Width());
      else
        ABaseSize.Y = std::max(ABaseSize.Y, Rec[I].R.Height());
    }

  // 7. Margins and the starting point.
  TRect Margins;
  LayoutMargins(AOrientation, Margins);
  Integer Wrap = AWrapOffset;
  if (Wrap > 0) {
    Wrap -= Margins.Right;
    // Zero means no wrapping, so a limit used up by the margin is kept at 1 and still wraps.
    if (Wrap < 1) Wrap = 1;
  }
  // TotalSize comes in as a minimum (0, 0 when there is none).
  TotalSize.X = std::max<Integer>(TotalSize.X, 0);
  TotalSize.Y = std::max<Integer>(TotalSize.Y, 0);
  WrappedLines = 1;
  TPoint Cur(Margins.Left, Margins.Top);
  bool LineOpen = false, LineBroken = false, WrapPending = false;
  Integer LineFirst = 0, LineThick = 0, LineWidth = 0;
  bool PrevToolbarSize = FIsToolbar;

  auto PrevShown = [&](Integer I) {
    for (--I; I >= 0; --I)
      if (Rec[I].Show) return I;
    return -1;
  };
  // Gives the viewers of a finished line their final extent across the line and moves
  // right-aligned ones to the far end. A Last of -1 stands for a line without viewers and skips
  // both.
  auto FinishLine = [&](Integer First, Integer Last, bool Final) {
    if (LineBroken && !FChevronParentView) {
      if (AOrientation == tbvoHorizontal) TotalSize.X = std::max(TotalSize.X, Wrap);
      if (AOrientation == tbvoVertical) TotalSize.Y = std::max(TotalSize.Y, Wrap);
    }
    Integer Thick = LineThick, Width = LineWidth;
    // The only line of a docked toolbar uses the whole size, including the minimum passed in. With
    // a row thickness of 30, a button 22 high is moved down by 4.
    if (FIsToolbar && Final && !LineBroken && AOrientation != tbvoFloating) {
      Thick = TotalSize.Y;
      Width = TotalSize.X;
    }
    Integer RightAligned = -1;
    for (Integer I = First; I <= Last; ++I) {
      if (!Rec[I].Show) continue;
      TRect& R = Rec[I].R;
      TTBItemViewer* V = FViewers[I];
      if (FIsToolbar) {
        if (IsSep(V)) {
          if (Vertical)
            R.Right = R.Left + Width;
          else
            R.Bottom = R.Top + Thick;
        } else if (Vertical) {
          OffsetRect(R, (Width - R.Width()) / 2, 0);
        } else {
          OffsetRect(R, 0, (Thick - R.Height()) / 2);
        }
      } else if (FIsPopup && !V->IsToolbarSize()) {
        R.Right = R.Left + LineWidth;  // menu items share the widest one's width
      }
      // Only the first right-aligned viewer is looked for, as everything shown after it on the
      // line moves along with it.
      if (RightAligned < 0 && V->Item()->ItemStyle().Contains(tisRightAlign)) RightAligned = I;
    }
    if (RightAligned >= 0 && Last >= 0) {
      const Integer Along = Vertical ? TotalSize.Y : TotalSize.X;
      const Integer Far = Vertical ? Rec[Last].R.Bottom : Rec[Last].R.Right;
      // With Wrap 400, a total of 400 and the last viewer ending at 300, the group moves by 100.
      // Without a wrap offset the distance cannot be positive and nothing moves.
      const Integer Distance = std::min(Wrap, Along) - Far;
      if (Distance > 0)
        for (Integer I = RightAligned; I <= Last; ++I)
          if (Rec[I].Show) OffsetRect(Rec[I].R, Vertical ? 0 : Distance, Vertical ? Distance : 0);
    }
    LineOpen = false;
    LineThick = 0;
    LineWidth = 0;
  };

  // 8. Positioning.
  Integer LastShown = -1;
  for (Integer I = 0; I < N; ++I) {
    if (!Rec[I].Show) continue;
    LastShown = I;
    TTBItemViewer* V = FViewers[I];
    TRect& R = Rec[I].R;
    const bool ToolbarSize = FIsToolbar || V->Item()->EffectiveOptions().Contains(tboToolbarSize);
    // Menu items after a run of toolbar-size ones start below everything placed so far, at the
    // left margin.
    if (PrevToolbarSize && !ToolbarSize) Cur = TPoint(Margins.Left, TotalSize.Y);
    PrevToolbarSize = ToolbarSize;

    if (!LineOpen) {
      LineOpen = true;
      LineFirst = I;
      LineThick = 0;
      LineWidth = 0;
    }
    bool BrokeAtSeparator = false;
    const Integer Pos = Vertical ? Cur.Y : Cur.X;
    // At position 0 there is no break, since a new line would give the viewer no more room.
    if (Wrap > 0 && Pos > 0) {
      const Integer End = Pos + Len(I);
      if (IsSep(V)) {
        // Once a line was broken inside a group, the next separator becomes a divider even if what
        // follows would fit, unless its item forbids it.
        bool Break = WrapPending && !V->Item()->ItemStyle().Contains(tisNoLineBreak);
        if (!Break) {
          // Adds up the group after the separator as far as the next one. If the separator ends at
          // 150 and items of 30 and 40 follow, the reach is 220, so a wrap at 200 breaks here and
          // keeps the group together.
          Integer Reach = End;
          for (Integer J = I + 1; J < N; ++J) {
            if (!Rec[J].Show) continue;
            if (IsSep(FViewers[J])) break;
            Reach += Len(J);
          }
          Break = Reach > Wrap;
        }
        if (Break) {
          LineBroken = true;
          ++WrappedLines;
          // Cur has to move before FinishLine runs, because that clears the line's thickness and
          // width.
          if (Vertical)
            Cur = TPoint(Cur.X + LineWidth, 0);
          else
            Cur = TPoint(0, Cur.Y + LineThick);
          FinishLine(LineFirst, PrevShown(I), false);
          // The divider takes 6 across the lines and has no length yet. Advancing by its length
          // below therefore adds nothing, and step 12 stretches it once the total size is known.
          R = Vertical ? TRect(0, 0, 6, 0) : TRect(0, 0, 0, 6);
          Rec[I].LineSep = true;
          BrokeAtSeparator = true;  // the next line opens after it
        }
      }
      if (!BrokeAtSeparator && End > Wrap) {
        LineBroken = true;
        ++WrappedLines;
        if (Vertical)
          Cur = TPoint(Cur.X + LineWidth, Margins.Top);
        else
          Cur = TPoint(Margins.Left, Cur.Y + LineThick);
        WrapPending = true;
        FinishLine(LineFirst, PrevShown(I), false);
        // FinishLine has closed the line, but this viewer already belongs to the next one, so it
        // is opened again here.
        LineOpen = true;
        LineFirst = I;
      }
    }
    if (!BrokeAtSeparator) {
      LineThick = std::max(LineThick, R.Height());
      LineWidth = std::max(LineWidth, R.Width());
    }
    R = TRect(std::max(0, Cur.X), std::max(0, Cur.Y), std::max(0, Cur.X) + R.Width(),
              std::max(0, Cur.Y) + R.Height());
    if (BrokeAtSeparator) {
      Cur = Vertical ? TPoint(Cur.X + 6, Margins.Top) : TPoint(Margins.Left, Cur.Y + 6);
      WrapPending = false;
    }
    if (ToolbarSize && !Vertical)
      Cur.X += R.Width();
    else
      Cur.Y += R.Height();
    TotalSize.X = std::max(TotalSize.X, R.Right);
    TotalSize.Y = std::max(TotalSize.Y, R.Bottom);
  }
  if (LineOpen) FinishLine(LineFirst, LastShown, true);
  TotalSize.X += Margins.Right;
  TotalSize.Y += Margins.Bottom;

  // 9. A vertical toolbar's first column is at the right.
  if (Vertical)
    for (auto& X : Rec)
      if (X.Show) X.R = TRect(TotalSize.X - X.R.Right, X.R.Top, TotalSize.X - X.R.Left, X.R.Bottom);

  // 10. Scrolling of a popup taller than it may be.
  FShowUpArrow = false;
  FShowDownArrow = false;
  if (FMaxHeight > 0 && FMaxHeight < TotalSize.Y) {
    const Integer Range = TotalSize.Y - FMaxHeight;
    // The offset is limited anew each time, as the content may have become shorter since it was
    // set.
    FScrollOffset = std::max(0, std::min(FScrollOffset, Range));
    FShowUpArrow = FScrollOffset > 0;
    FShowDownArrow = FScrollOffset < Range;
    // Each arrow takes 19 from the visible part. Content of 500 in a height of 300 at offset 50
    // shows both arrows, and only viewers lying wholly between 19 and 281 stay visible.
    const Integer TopLimit = FShowUpArrow ? 19 : 0;
    const Integer BottomLimit = FShowDownArrow ? FMaxHeight - 19 : FMaxHeight;
    for (auto& X : Rec) {
      if (IsRectEmpty(X.R)) continue;
      OffsetRect(X.R, 0, -FScrollOffset);
      if (X.Show && (X.R.Top < TopLimit || X.R.Bottom > BottomLimit)) {
        X.Show = false;
        X.Clipped = true;
      }
    }
    TotalSize.Y = FMaxHeight;
  } else {
    FScrollOffset = 0;
  }

  // 11. Controls follow their records; hidden ones move out of sight.
  if (UpdateViewers)
    for (Integer I = 0; I < N; ++I)
      if (auto* Ctl = dynamic_cast<TTBControlItem*>(FViewers[I]->Item()); Ctl && Ctl->Control()) {
        TControl* C = Ctl->Control();
        if (Rec[I].Show) {
          if (C->BoundsRect() != Rec[I].R) C->SetBoundsRect(Rec[I].R);
        } else if ((Rec[I].OffEdge || Rec[I].Clipped) && FWindow) {
          // The control keeps its size and its Visible setting and is only placed beyond the
          // client area. Controls hidden for other reasons are left where they are.
          C->SetBounds(FWindow->ClientWidth(), FWindow->ClientHeight(), C->Width(), C->Height());
        }
      }

  // 12. Line dividers span the whole toolbar.
  if (FIsToolbar)
    for (auto& X : Rec)
      if (X.Show && X.LineSep) {
        if (Vertical)
          X.R.Bottom = TotalSize.Y;
        else
          X.R.Right = TotalSize.X;
      }

  // 13. The chevron after what still fits.
  if (ChevronUsed) {
    if (UpdateViewers) Chevron->SetEnabled(HiddenCommand);
    const Integer Start = std::max(ReducedChevronOffset, Vertical ? TotalSize.Y : TotalSize.X);
    // The chevron's record is taken to be the last, so its viewer must stay at the end of
    // FViewers.
    TLayoutRec& C = Rec[N - 1];
    C.Show = true;
    C.R = Vertical ? TRect(0, Start, TotalSize.X, Start + AChevronSize)
                   : TRect(Start, 0, Start + AChevronSize, TotalSize.Y);
  }

  // 14. Results into the viewers.
  bool Changed = false;
  if (UpdateViewers)
    for (Integer I = 0; I < N; ++I) {
      TTBItemViewer* V = FViewers[I];
      // Read before State is rewritten below; only the line-break bit changes there and the other
      // bits are kept.
      const bool WasBreak = (V->State & tbvsLineBreak) != 0;
      if (V->BoundsRect != Rec[I].R || V->Show != Rec[I].Show || WasBreak != Rec[I].LineSep) Changed = true;
      V->BoundsRect = Rec[I].R;
      V->Show = Rec[I].Show;
      V->OffEdge = Rec[I].OffEdge;
      V->Clipped = Rec[I].Clipped;
      V->State = static_cast<Byte>(Rec[I].LineSep ? (V->State | tbvsLineBreak) : (V->State & ~tbvsLineBreak));
    }

  // 15. Restore; an empty view still has the size of one button.
  FOrientation = SavedOrientation;
  // The DC is detached from the canvas before it is deleted, so the canvas does not hold on to a
  // dead handle.
  Canvas.SetHandle(nullptr);
  DeleteDC(DC);
  if (ABaseSize.X == 0 || ABaseSize.Y == 0) {
    ABaseSize = TPoint(23, 22);
    TotalSize.X = std::max(TotalSize.X, 23);
    TotalSize.Y = std::max(TotalSize.Y, 22);
  }
  return Changed;
}
