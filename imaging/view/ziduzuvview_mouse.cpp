// Mouse and keyboard on the single-image view: which interactions the view
// allows, and what a press, a move and a release do for zooming, scrolling,
// selecting and for moving, resizing and rotating layers; the cursors that
// tell what a press would do, automatic scrolling and the gliding scroll.
#include <algorithm>
#include <cmath>

#include "imaging/core/base/ieplatformhelpers.h"
#include "imaging/core/base/ieutils.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/strutils.h"
#include "platform/ui/windows/forms.h"

namespace {

// RemoveSelectionItems and UpdateRestingCursor both walk this table, so a selection tool missing
// here would survive switching to another tool and would get no selection cursors.
const TIEMouseInteractItems kSelectionItems[] = {miSelect,          miSelectPolygon, miSelectCircle,
                                                 miSelectZoom,      miSelectMagicWand, miSelectLasso};
const TIEMouseInteractItems kLayerItems[] = {miMoveLayers, miResizeLayers, miRotateLayers};

// Removes the selection tools from S except Keep. Passing a value that matches no entry, as the
// callers do with 255, removes the whole group.
void RemoveSelectionItems(TIEMouseInteract& S, TIEMouseInteractItems Keep) {
  for (auto i : kSelectionItems)
    if (i != Keep) S.Exclude(i);
}
void RemoveLayerItems(TIEMouseInteract& S) {
  for (auto i : kLayerItems) S.Exclude(i);
}
// Intersects S with Keep: an item listed in Keep but not set in S stays unset, so this can take
// interactions away but not switch one on.
TIEMouseInteract Only(const TIEMouseInteract& S, std::initializer_list<TIEMouseInteractItems> Keep) {
  TIEMouseInteract r;
  for (auto i : Keep)
    if (S.Contains(i)) r.Include(i);
  return r;
}

// Cuts toward zero (2.7 gives 2, -2.7 gives -2). The clamp comes before the cast because casting a
// double outside the Integer range is undefined behaviour; NaN and infinities give 0.
Integer TruncInt(double V) {
  if (!std::isfinite(V)) return 0;
  return static_cast<Integer>(std::clamp(std::trunc(V), -2147483648.0, 2147483647.0));
}

}  // namespace

// ---------------------------------------------------------------------------
// The interaction set

TIEMouseInteract IEMouseInteractRules(const TIEMouseInteract& Old, TIEMouseInteract New) {
  // What was just added wins over what was set before. From {miSelect} to {miSelect, miScroll},
  // miScroll counts as added and miSelect is dropped; from {miScroll} to the same set, miSelect
  // stays and miScroll goes. When several items are added at once, the order of the tests below
  // decides.
  auto added = [&](TIEMouseInteractItems i) { return New.Contains(i) && !Old.Contains(i); };
  if (added(miScroll)) {
    RemoveSelectionItems(New, TIEMouseInteractItems(255));
    RemoveLayerItems(New);
  } else if (added(miSelect) || added(miSelectCircle) || added(miSelectLasso) || added(miSelectZoom)) {
    // Of several tools added in one assignment one survives, in the order miSelect,
    // miSelectCircle, miSelectLasso, miSelectZoom.
    TIEMouseInteractItems keep = miSelect;
    if (added(miSelect)) keep = miSelect;
    else if (added(miSelectCircle)) keep = miSelectCircle;
    else if (added(miSelectLasso)) keep = miSelectLasso;
    else keep = miSelectZoom;
    New.Exclude(miScroll);
    RemoveSelectionItems(New, keep);
    RemoveLayerItems(New);
  } else if (added(miSelectPolygon)) {
    New = Only(New, {miSelectPolygon, miMovingScroll});
  } else if (added(miZoom)) {
    // miZoom may stay together with miScroll or a dragging tool such as miSelect, because MouseUp
    // can tell a click from a drag. Polygon and magic wand work by clicks themselves, so they have
    // to go.
    New.Exclude(miSelectPolygon);
    New.Exclude(miSelectMagicWand);
    RemoveLayerItems(New);
  } else if (added(miSelectMagicWand)) {
    New = Only(New, {miSelectMagicWand, miMovingScroll});
  } else if (New.Contains(miRotateLayers)) {
    // From here on the tests look at the whole new set, not just at what was added, so they also
    // apply when the assignment adds nothing. Rotating outranks resizing: {miRotateLayers,
    // miMoveLayers, miResizeLayers} becomes {miRotateLayers, miMoveLayers}.
    New = Only(New, {miRotateLayers, miMoveLayers, miMovingScroll});
  } else if (New.Contains(miMoveLayers)) {
    New.Exclude(miZoom);
    New.Exclude(miScroll);
    RemoveSelectionItems(New, TIEMouseInteractItems(255));
    if (New.Contains(miResizeLayers)) New.Exclude(miRotateLayers);
  } else if (New.Contains(miResizeLayers)) {
    New.Exclude(miZoom);
    New.Exclude(miScroll);
    RemoveSelectionItems(New, TIEMouseInteractItems(255));
    New.Exclude(miRotateLayers);
  }
  return New;
}

// A polygon still open is ended before the set changes, even if the new set keeps miSelectPolygon;
// otherwise the clicks of the next tool would meet FPolygonSelecting still raised. The test reads
// the old FMouseInteract, so the assignment has to come last. Setting an equal set leaves the
// polygon open.
void TZiduzUvView::SetMouseInteract(TIEMouseInteract Value) {
  if (Value == FMouseInteract) return;
  if (FPolygonSelecting && !FLassoSelecting && FMouseInteract.Contains(miSelectPolygon)) {
    RemoveLastPolygonPoint(FCurrentPolygon);
    FSelectionMask->Clear();
    EndSelection();
    FPolygonSelecting = false;
    Invalidate();
  }
  FMouseInteract = IEMouseInteractRules(FMouseInteract, Value);
}

// ---------------------------------------------------------------------------
// Cursors and hints

void TZiduzUvView::SetCursor(TCursor Value) {
  // Remembers the cursor as the resting one, which RestoreCursor returns to. Cursors shown for a
  // hover or a drag must go through SetTempCursor instead, or they would become the resting
  // cursor.
  FRestingCursor = Value;
  TIEView::SetCursor(Value);
}

void TZiduzUvView::SetTempCursor(TCursor Value) {
  if (!FOwnerPresent) return;
  TIEView::SetCursor(Value);
}

void TZiduzUvView::RestoreCursor() { SetTempCursor(FRestingCursor); }

// Stores the hint and draws nothing itself, so the drags in MouseMove call it before Update.
// MouseUp empties the text again.
void TZiduzUvView::SetHint(const WideString& Text, Integer X, Integer Y, const WideString& Sample) {
  FHintText = Text;
  FHintPos = TPoint(X, Y);
  FHintSample = Sample;
}

// Maps a cursor to its counterpart for a held Shift key and returns others unchanged. The
// counterparts map to themselves, so the repeated KeyDown calls of a held key do no harm.
static TCursor AddVariant(TCursor C) { return C == 1785 ? 1791 : C == 1793 ? 1794 : C; }

void TZiduzUvView::KeyDown(Word& Key, TShiftState Shift) {
  TIEView::KeyDown(Key, Shift);
  if (Shift.Contains(ssShift)) SetTempCursor(AddVariant(Cursor()));
}

void TZiduzUvView::KeyUp(Word& Key, TShiftState Shift) {
  TIEView::KeyUp(Key, Shift);
  // Releasing another key while Shift is still held keeps the Shift cursor.
  if (!Shift.Contains(ssShift)) RestoreCursor();
}

// Opposite grips share a cursor, since they stretch along the same line.
static TCursor GripCursor(TIEGrip G) {
  switch (G) {
    case ieTopRight:
    case ieBottomLeft: return 1788;
    case ieLeftSide:
    case ieRightSide: return 1789;
    case ieTopSide:
    case ieBottomSide: return 1787;
    case ieTopLeft:
    case ieBottomRight: return 1786;
    default: return 1785;
  }
}

// ---------------------------------------------------------------------------
// Press, move, release

TPoint TZiduzUvView::ClampToLayerBox(Integer X, Integer Y) {
  // One pixel past Right and Bottom is allowed, so a drag can reach the far edge of the last
  // pixel: with Left 10 and Right 109, X = 500 gives 110. The std::max keeps the upper bound from
  // falling below the lower one, which std::clamp does not permit.
  const TRect& b = GetCurrentLayer()->ClientAreaBox;
  return TPoint(std::clamp(X, b.Left, std::max(b.Left, b.Right + 1)),
                std::clamp(Y, b.Top, std::max(b.Top, b.Bottom + 1)));
}

// Tells whether a press at this client position would move the existing selection: 0 if so, -1 if
// not. MouseDown stores the result in FMovingSelection, where any value from 0 up makes MouseMove
// drag the selection. Shift gives -1 because it means adding to the selection, and so does a
// selection that is still being drawn.
Integer TZiduzUvView::SelectionMoveHit(Integer X, Integer Y, bool Shift) {
  if (Shift || FSelectionMask->IsEmpty() || FRectSelecting || FPolygonSelecting || FCircleSelecting) return -1;
  if (!FSelectionMask->IsPointInside(SelToBitmapX(X), SelToBitmapY(Y))) return -1;
  return FSelectionOptions.Contains(iesoMoveable) ? 0 : -1;
}

// Records where and how the press happened and raises the state that MouseMove and MouseUp then
// follow, such as FRectSelecting, FGripDragging, FMovingSelection or FMovingLayer. The tools are
// tested in a fixed order and each selection tool returns, so the layer tools are reached when
// none of them took the press.
void TZiduzUvView::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TIEView::MouseDown(Button, Shift, X, Y);
  // The press that comes with a double click which just closed a polygon
  // would start a new one with a stray point.
  if (Shift.Contains(ssDouble) && FPolygonJustEnded) {
    FPolygonJustEnded = false;
    return;
  }
  FPolygonJustEnded = false;
  FRestoreZoomFilter = FZoomFilter;
  // Leaves before the press points are overwritten, so a right press cannot disturb a left drag
  // that is under way.
  if (Button == mbRight && FLeftDown) return;
  // Other buttons matter for zoom clicks and, if the option is set, for the right button choosing
  // layers.
  if (Button != mbLeft && !FMouseInteract.Contains(miZoom) &&
      !(Button == mbRight && FSelectionOptions.Contains(iesoRightButtonSelectLayers)))
    return;
  if (Button == mbLeft) FLeftDown = true;
  if (!FMouseInteract.Contains(miScroll) && FDelayZoomFilter) FZoomFilter = rfNone;
  FSavedSelectionBase = FSelectionBase;
  // The code below works in client-area coordinates. The guard puts the user's base back on each
  // of the many returns, and also when an event handler throws.
  FSelectionBase = iesbClientArea;
  FInteracting = true;
  struct TBack {
    TZiduzUvView* V;
    ~TBack() {
      V->FSelectionBase = V->FSavedSelectionBase;
      V->FInteracting = false;
    }
  } back{this};
  const bool shift = Shift.Contains(ssShift), alt = Shift.Contains(ssAlt);
  FPressArea = TPoint(std::clamp(X, FOffsetX, FOffsetX + FExtentX), std::clamp(Y, FOffsetY, FOffsetY + FExtentY));
  // Three versions of the press point are kept: FPressArea held inside the displayed area,
  // FPressPos inside the layer box, and FPressRaw as it came. MouseUp compares with FPressPos to
  // recognise a zoom click and with FPressRaw to see whether the mouse moved.
  FPressPos = ClampToLayerBox(X, Y);
  FPressRaw = FLastRaw = TPoint(X, Y);
  FLastPos = FBand = FPressPos;
  // Scrolling is computed from this origin for the whole drag, so rounding does not pile up from
  // move to move.
  FPressView = TPoint(FViewX, FViewY);
  FPressPolygonCount = GetSelectionPolygonCount();
  FPressButton = Button;
  // DblClick receives no shift state and reads this instead.
  FPressShift = shift;
  // An unset handler is skipped. Handlers go through CallWithUserSelectionBase because
  // FSelectionBase is switched to the client area at this point.
  auto event = [&](TNotifyEvent& E) {
    if (E) CallWithUserSelectionBase([&] { E(this); });
  };
  if (Button == mbLeft) {
    if (FMouseInteract.Contains(miSelectPolygon) || FMouseInteract.Contains(miSelectLasso)) {
      // A selection is made on the pixels as they show: turned layers are
      // turned for good first.
      LayersFixRotations(-1);
      event(OnBeforeSelectionChange);
      FMovingSelection = SelectionMoveHit(X, Y, shift);
      if (FMovingSelection < 0) {
        Integer px = X, py = Y;
        // Alt bends the new segment relative to the last point. That point is stored in bitmap
        // coordinates, so it is converted to client coordinates first to match px and py.
        if (alt && FPolygonSelecting && !FCurrentPolygon->Points.empty()) {
          const TPoint last = FCurrentPolygon->Points.back();
          TIELayer* l = GetCurrentLayer();
          IEConstrainLineTo45(l->BitmapToClientX(last.X), l->BitmapToClientY(last.Y), px, py);
        }
        // The first click of a polygon and every lasso press outside a movable selection begin a
        // new figure; later polygon clicks just add a point. Shift keeps the earlier figures and
        // separates the new one by a break.
        if (!FPolygonSelecting || FMouseInteract.Contains(miSelectLasso)) {
          if (shift)
            AddPolygonBreak(FCurrentPolygon);
          else
            Deselect();
        }
        // The upper limits are the full width and height, not one less, so that a figure can
        // enclose the last column and row.
        AddPolygonPoint(FCurrentPolygon, std::clamp(SelToBitmapX(px), 0, FIEBitmap->Width()),
                        std::clamp(SelToBitmapY(py), 0, FIEBitmap->Height()));
        ShowOutline(true);
        FPolygonSelecting = true;
        // A lasso raises both flags. Code meant for the click-by-click polygon alone must
        // therefore also test that FLassoSelecting is false, as DblClick and SetMouseInteract do.
        FLassoSelecting = FMouseInteract.Contains(miSelectLasso);
        event(OnSelectionChanging);
      }
      return;
    }
    if (FMouseInteract.Contains(miSelect)) {
      LayersFixRotations(-1);
      event(OnBeforeSelectionChange);
      // Grips are tried before the inside of the selection, so a press where the two overlap
      // resizes and does not move.
      const TIEGrip g = FindSelectionGrip(X, Y, shift);
      if (g != 0) {
        BeginGripDrag(g);
      } else {
        FMovingSelection = SelectionMoveHit(X, Y, shift);
        if (FMovingSelection < 0) {
          FRectSelecting = true;
          // With a fixed aspect ratio nothing is drawn yet; the rectangle first appears with the
          // first move.
          if (FSelectionAspectRatio == 0) DragRectangle(X, Y, shift, alt);
          event(OnSelectionChanging);
        }
      }
      return;
    }
    if (FMouseInteract.Contains(miSelectZoom)) {
      FRectSelecting = true;
      event(OnSelectionChanging);
      // The rectangle drawn here serves just to choose the zoom area. The user's selection is put
      // aside and MouseUp brings it back after zooming.
      SaveSelection();
      return;
    }
    if (FMouseInteract.Contains(miSelectCircle)) {
      LayersFixRotations(-1);
      event(OnBeforeSelectionChange);
      FMovingSelection = SelectionMoveHit(X, Y, shift);
      if (FMovingSelection < 0) {
        FCircleSelecting = true;
        FCurrentPolygon->Visible = true;
        if (FSelectionAspectRatio == 0) DragEllipse(X, Y, shift, alt);
        event(OnSelectionChanging);
      }
      return;
    }
    if (FMouseInteract.Contains(miSelectMagicWand)) {
      LayersFixRotations(-1);
      event(OnBeforeSelectionChange);
      // The press merely decides between moving and selecting; the wand itself runs in MouseUp.
      FMovingSelection = SelectionMoveHit(X, Y, shift);
      return;
    }
  }
  const bool layerButton =
      Button == mbLeft || (Button == mbRight && FSelectionOptions.Contains(iesoRightButtonSelectLayers));
  if (layerButton && (FMouseInteract.Contains(miMoveLayers) || FMouseInteract.Contains(miResizeLayers) ||
                      FMouseInteract.Contains(miRotateLayers))) {
    FLayerDragStarted = false;
    // 0 means no grip was hit, and the press then goes on to rotating or moving.
    FResizingGrip = FMouseInteract.Contains(miResizeLayers) ? FindLayerGrip(X, Y) : 0;
    if (FResizingGrip != 0) {
      // ResizeLayerWithGrip measures from this box, which must keep its state from the press while
      // the layer changes size.
      FSavedLayerBox = GetCurrentLayer()->ClientAreaBox;
    } else if (FMouseInteract.Contains(miMoveLayers) || FMouseInteract.Contains(miRotateLayers)) {
      // Rotation starts from a press outside the current layer. A press inside it looks for the
      // topmost candidate through FindLayerAt and prepares a move.
      if (FMouseInteract.Contains(miRotateLayers) && !IsPointInLayer(X, Y, FCurrentLayer)) {
        FRotatingLayer = FCurrentLayer;
        // Starting from the present angle lets a second drag continue the first instead of jumping
        // back.
        FRotationAccumulated = GetCurrentLayer()->Rotate();
      } else {
        FMovingLayer = FindLayerAt(X, Y, true);
        if (FMovingLayer >= 0) {
          SetCurrentLayer(FMovingLayer);
          FMovingLayer = FCurrentLayer;
          DoLayerNotify(FMovingLayer, ielSelected);
          // A locked layer can still be selected; MouseMove checks Locked again and does not move
          // it.
          if (!Layers(FMovingLayer)->Locked) SetTempCursor(1790);
        }
      }
    }
  }
}

// Scrolls toward a mouse that has left the displayed area and returns true if the view really
// moved. With FOffsetX = 0 and FExtentX = 200, X = 215 asks for 215 - 199 = 16 pixels.
bool TZiduzUvView::AutoScroll(Integer X, Integer Y) {
  // One step per mouse move: the overshoot beyond the displayed area.
  if (!FSelectionOptions.Contains(iesoCanScroll)) return false;
  FAutoScrolling = true;
  Integer dx = 0, dy = 0;
  if (X < FOffsetX)
    dx = X - FOffsetX;
  else if (X > FOffsetX + FExtentX - 1)
    dx = X - (FOffsetX + FExtentX - 1);
  if (Y < FOffsetY)
    dy = Y - FOffsetY;
  else if (Y > FOffsetY + FExtentY - 1)
    dy = Y - (FOffsetY + FExtentY - 1);
  bool scrolled = false;
  if (dx != 0 || dy != 0) {
    const Integer ox = FViewX, oy = FViewY;
    SetViewOrigin(FViewX + dx, FViewY + dy);
    // The view may move less than asked, so the shift is measured afterwards. If 16 was asked but
    // the origin went from 95 to 100, mx is 5 and the press points move by 5, which keeps them on
    // the same spot of the image.
    const Integer mx = FViewX - ox, my = FViewY - oy;
    if (mx != 0 || my != 0) {
      FPressPos.X -= mx;
      FPressPos.Y -= my;
      FPressArea.X -= mx;
      FPressArea.Y -= my;
      OffsetInteractionPoints(mx, my);
      scrolled = true;
    }
  }
  FAutoScrolling = false;
  return scrolled;
}

// Shifts the points of the previous move by the scrolled distance, so the next difference includes
// it. With the mouse going from 190 to 215 and a scroll of 16, FLastRaw becomes 174 and a dragged
// layer travels 41 client pixels, staying under the mouse.
void TZiduzUvView::OffsetInteractionPoints(Integer DX, Integer DY) {
  FBand.X -= DX;
  FBand.Y -= DY;
  FLastPos.X -= DX;
  FLastPos.Y -= DY;
  FLastRaw.X -= DX;
  FLastRaw.Y -= DY;
}

// With a button down, runs the one drag that MouseDown prepared; otherwise it updates the cursor
// or the loose end of an open polygon. The gliding scroll comes after that. The last points are
// stored at the very end, because the drags compute their step from the previous ones.
void TZiduzUvView::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TIEView::MouseMove(Shift, X, Y);
  const TIESelectionBase userBase = FSelectionBase;
  FSavedSelectionBase = userBase;
  FSelectionBase = iesbClientArea;
  FInteracting = true;
  struct TBack {
    TZiduzUvView* V;
    TIESelectionBase B;
    ~TBack() {
      V->FSelectionBase = B;
      V->FInteracting = false;
    }
  } back{this, userBase};
  const bool shift = Shift.Contains(ssShift), alt = Shift.Contains(ssAlt);
  TPoint p = ClampToLayerBox(X, Y);
  const bool down = FLeftDown || Shift.Contains(ssLeft) || Shift.Contains(ssRight);
  auto event = [&](TNotifyEvent& E) {
    if (E) CallWithUserSelectionBase([&] { E(this); });
  };
  if (down) {
    if (FMouseInteract.Contains(miScroll)) {
      // The content follows the mouse: with FScrollSpeed = 2 and a drag of 10 pixels to the right,
      // an origin of 100 at the press becomes 80.
      SetViewOrigin(FPressView.X - TruncInt((X - FPressRaw.X) * FScrollSpeed),
                    FPressView.Y - TruncInt((Y - FPressRaw.Y) * FScrollSpeed));
    } else if (FGripDragging != 0) {
      // After a scroll the layer box can lie elsewhere in the window, so the point has to be
      // clamped afresh.
      if (AutoScroll(X, Y)) p = ClampToLayerBox(X, Y);
      // DragGrip returns the grip to carry on with, which need not be the one passed in.
      FGripDragging = DragGrip(TIEGrip(FGripDragging), p.X, p.Y, alt || FSelectionAspectRatio > 0);
      event(OnSelectionChanging);
    } else if (FMovingSelection < 0) {
      if (FRectSelecting) {
        if (AutoScroll(X, Y)) p = ClampToLayerBox(X, Y);
        DragRectangle(p.X, p.Y, shift, alt);
      } else if (FPolygonSelecting) {
        if (AutoScroll(X, Y)) p = ClampToLayerBox(X, Y);
        if (FLassoSelecting) {
          AddPolygonPoint(FCurrentPolygon, std::clamp(SelToBitmapX(p.X), 0, FIEBitmap->Width()),
                          std::clamp(SelToBitmapY(p.Y), 0, FIEBitmap->Height()));
          ShowOutline(true);
        }
        event(OnSelectionChanging);
      } else if (FCircleSelecting) {
        if (AutoScroll(X, Y)) p = ClampToLayerBox(X, Y);
        DragEllipse(p.X, p.Y, shift, alt);
      } else if (FMovingLayer >= 0 && !Layers(FMovingLayer)->Locked) {
        FLayerDragStarted = true;
        AutoScroll(X, Y);
        TIELayer* l = Layers(FMovingLayer);
        // Both positions are converted and then subtracted. Converting the difference instead
        // would lose a fraction at each move, and the layer would drift away from the mouse.
        l->PosX += ClientToImageX(X) - ClientToImageX(FLastRaw.X);
        l->PosY += ClientToImageY(Y) - ClientToImageY(FLastRaw.Y);
        FLayerMoved = FLayerMoved || l->PosX != 0 || l->PosY != 0;
        SetHint(u"X=" + IntToStr(l->PosX) + u" Y=" + IntToStr(l->PosY), X, Y, u"X=000 Y=000");
        // The cached mask belongs to the layer's former state and must go before Update repaints;
        // rotating and resizing do the same.
        l->MaskCache.reset();
        Update();
        DoLayerNotify(FCurrentLayer, ielMoving);
      } else if (FRotatingLayer >= 0 && !Layers(FRotatingLayer)->Locked) {
        FLayerDragStarted = true;
        TIELayer* l = Layers(FRotatingLayer);
        // Four image pixels make one degree. The sign flips below depend on the side of the
        // centre, so that going round it clockwise lowers the angle wherever the mouse is. Right
        // of and above the centre, 8 pixels right and 4 down give dx = 2 and dy = 1, then -2 and
        // -1, in total -3 degrees.
        double dx = (ClientToImageX(X) - ClientToImageX(FLastRaw.X)) / 4.0;
        double dy = (ClientToImageY(Y) - ClientToImageY(FLastRaw.Y)) / 4.0;
        const TPoint c = LayerRotationCentre(FRotatingLayer);
        if (c.X < X) dy = -dy;
        if (Y < c.Y) dx = -dx;
        FRotationAccumulated += dx + dy;
        // Shift snaps just the angle shown while the accumulated one stays exact, so small moves
        // still add up to the next step. With a step of 45, an accumulated 100 gives 90 and -50
        // gives -45.
        l->SetRotate(shift ? std::trunc(FRotationAccumulated / FRotationSnapStep) * FRotationSnapStep
                           : FRotationAccumulated);
        SetHint(FloatToStr(l->Rotate()) + u"\u00b0", X, Y, u"0000\u00b0");
        l->MaskCache.reset();
        Update();
        DoLayerNotify(FCurrentLayer, ielRotating);
      } else if (FResizingGrip != 0 && !GetCurrentLayer()->Locked) {
        FLayerDragStarted = true;
        AutoScroll(X, Y);
        ResizeLayerWithGrip(X, Y, alt);
        TIELayer* l = GetCurrentLayer();
        SetHint(IntToStr(l->GetWidth()) + u" x " + IntToStr(l->GetHeight()), X, Y, u"0000 x 0000");
        l->MaskCache.reset();
        Update();
        DoLayerNotify(FCurrentLayer, ielResizing);
      }
    } else {
      AutoScroll(X, Y);
      p = ClampToLayerBox(X, Y);
      // The step is taken in whole bitmap pixels, from the clamped previous point to the clamped
      // new one.
      const Integer dx = SelToBitmapX(p.X) - SelToBitmapX(FLastPos.X);
      const Integer dy = SelToBitmapY(p.Y) - SelToBitmapY(FLastPos.Y);
      FMovingSelection = DragSelection(FMovingSelection, dx, dy, FSelectionOptions.Contains(iesoCutBorders));
      event(OnSelectionChanging);
    }
  } else if (!FPolygonSelecting || FLassoSelecting) {
    UpdateRestingCursor(X, Y, shift);
  } else {
    // Between the clicks of an open polygon no button is down, and the band point follows the
    // mouse.
    FBand = p;
    event(OnSelectionChanging);
  }
  if (FMouseInteract.Contains(miMovingScroll) && !down && (X != FLastRaw.X || Y != FLastRaw.Y)) {
    Integer mx = 0, my = 0;
    GetMaxViewXY(mx, my);
    // At least 1, since both are divisors below.
    const Integer vw = std::max(GetViewWidth(), 1), vh = std::max(GetViewHeight(), 1);
    const Integer cx = std::clamp(X, 0, vw), cy = std::clamp(Y, 0, vh);
    // The mouse position in the window selects the position in the image. The offset and factor
    // let the target pass both ends a little, so the borders are reached before the mouse is at
    // the very edge: with a width of 400 and a maximum of 1000, X = 0 aims at -21, 200 at about
    // 504 and 400 at about 1029.
    Glide(TruncInt((double(cx) / vw - 0.02) * 1.05 * mx), TruncInt((double(cy) / vh - 0.02) * 1.05 * my));
  }
  if (OnMouseInSel && FSelectionMask->IsPointInside(SelToBitmapX(p.X), SelToBitmapY(p.Y)))
    CallWithUserSelectionBase([&] { OnMouseInSel(this); });
  FBand = FLastPos = p;
  FLastRaw = TPoint(X, Y);
}

// Uses the same hit tests as MouseDown, grips first and then the inside, so the cursor agrees with
// what a press would do. A change to the order there has to be repeated here.
void TZiduzUvView::UpdateRestingCursor(Integer X, Integer Y, bool Shift) {
  bool anySel = false;
  for (auto i : kSelectionItems) anySel = anySel || FMouseInteract.Contains(i);
  if (anySel) {
    const TIEGrip g = FindSelectionGrip(X, Y, Shift);
    if (OnMouseInResizingGrip) CallWithUserSelectionBase([&] { OnMouseInResizingGrip(this, g); });
    if (g == 0) {
      if (SelectionMoveHit(X, Y, Shift) == 0)
        SetTempCursor(1790);
      else if (Shift)
        SetTempCursor(AddVariant(Cursor()));
      else
        RestoreCursor();
    } else {
      SetTempCursor(GripCursor(g));
    }
  } else if (FMouseInteract.Contains(miRotateLayers)) {
    if (IsPointInLayer(X, Y, FCurrentLayer)) {
      RestoreCursor();
    } else {
      const TPoint c = LayerRotationCentre(FCurrentLayer);
      // The four cursors stand for the quarters around the centre. Exactly level with it or
      // exactly above or below, no test matches and the cursor stays as it was.
      if (X < c.X && Y < c.Y) SetTempCursor(1814);
      else if (X < c.X && Y > c.Y) SetTempCursor(1811);
      else if (X > c.X && Y < c.Y) SetTempCursor(1812);
      else if (X > c.X && Y > c.Y) SetTempCursor(1813);
    }
  } else if (FMouseInteract.Contains(miResizeLayers) || FMouseInteract.Contains(miMoveLayers)) {
    const TIEGrip g =
        FMouseInteract.Contains(miResizeLayers) && !GetCurrentLayer()->Locked ? FindLayerGrip(X, Y) : TIEGrip(0);
    if (g != 0) {
      SetTempCursor(GripCursor(g));
    } else {
      const Integer l = FMouseInteract.Contains(miMoveLayers) ? FindLayerAt(X, Y, true) : -1;
      if (l >= 0 && !Layers(l)->Locked)
        SetTempCursor(1790);
      else
        RestoreCursor();
    }
  }
}

// RotateCenterX and RotateCenterY are fractions of the layer size: a width of 200 with 0.5 and
// PosX = 30 puts the centre at image column 130, which is then converted to client coordinates.
TPoint TZiduzUvView::LayerRotationCentre(Integer Index) {
  TIELayer* l = Layers(Index);
  const Integer cx = TruncInt(l->GetWidth() * l->RotateCenterX), cy = TruncInt(l->GetHeight() * l->RotateCenterY);
  return TPoint(ImageToClientX(l->PosX + cx), ImageToClientY(l->PosY + cy));
}

// Gives the next larger step: 30 goes to 50, 75 to 100, 100 to 200 and 450 to 500.
double TZiduzUvView::ZoomInStep(double Z) {
  if (Z >= 500) return Z;  // a click never zooms in by lowering the zoom
  if (Z >= 100) return std::min(Z + 100, 500.0);
  for (double s : {5.0, 10.0, 25.0, 50.0, 75.0, 100.0})
    if (s > Z) return s;
  return 100;
}

// Gives the next smaller step: 300 goes to 200, 150 to 100, 100 to 75. At 5 and below the result
// is 5.
double TZiduzUvView::ZoomOutStep(double Z) {
  if (Z >= 200) return Z - 100;
  for (double s : {100.0, 75.0, 50.0, 25.0, 10.0, 5.0})
    if (s < Z) return s;
  return 5;
}

void TZiduzUvView::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TIEView::MouseUp(Button, Shift, X, Y);
  // Read before the flag is cleared, so that a right release can still be recognised as falling
  // within a left drag.
  const bool wasLeft = FLeftDown;
  if (Button == mbLeft) FLeftDown = false;
  // A release without its press (a right release during a left drag, or a
  // button the press ignored) changes nothing.
  if (Button != FPressButton || (Button == mbRight && wasLeft)) return;
  // Marks the press as used up, so a further left or right release without a new press is ignored.
  FPressButton = mbMiddle;
  FHintText.clear();
  const TIESelectionBase userBase = FSelectionBase;
  FSavedSelectionBase = userBase;
  FSelectionBase = iesbClientArea;
  FInteracting = true;
  struct TBack {
    TZiduzUvView* V;
    TIESelectionBase B;
    ~TBack() {
      V->FSelectionBase = B;
      V->FInteracting = false;
      V->FZoomFilter = V->FRestoreZoomFilter;
    }
  } back{this, userBase};
  const bool shift = Shift.Contains(ssShift);
  bool changed = false;
  // X and Y are compared with the clamped press point, so a press outside the layer box does not
  // count as a zoom click. The test for movement uses the unclamped point.
  const bool click = X == FPressPos.X && Y == FPressPos.Y;
  const bool moved = X != FPressRaw.X || Y != FPressRaw.Y;
  if (FMouseInteract.Contains(miZoom) && click && !IsEmpty()) {
    if (FMouseInteract.Contains(miScroll)) SetCursor(1779);
    double z = Button == mbRight ? ZoomInStep(FZoomX) : ZoomOutStep(FZoomX);
    TIEZoomEvent& e = Button == mbRight ? OnZoomIn : OnZoomOut;
    if (e) CallWithUserSelectionBase([&] { e(this, z); });
    if (z != FZoomX || z != FZoomY) ZoomAt(X, Y, z, false);
    FPolygonSelecting = false;
  } else if (Button == mbLeft && FMouseInteract.Contains(miScroll) && CanScroll()) {
    SetViewOrigin(FPressView.X - TruncInt((X - FPressRaw.X) * FScrollSpeed),
                  FPressView.Y - TruncInt((Y - FPressRaw.Y) * FScrollSpeed));
  } else if (Button == mbLeft && FMouseInteract.Contains(miSelectZoom)) {
    // The zoom reads the rectangle just drawn, so it must run before RestoreSelection replaces
    // that with the user's selection.
    ZoomToSelection(FSelectZoomUniform, true);
    FRectSelecting = false;
    RestoreSelection(true, 1);
  } else if (Button == mbLeft && FMouseInteract.Contains(miSelect)) {
    if (moved || FGripDragging != 0 || FMovingSelection >= 0) {
      if (FRectSelecting || FGripDragging != 0) {
        // Without Shift the new figure replaces the old mask; with Shift the mask is kept and
        // EndSelection adds to it.
        if (!shift) FSelectionMask->Clear();
        EndSelection();
      }
      FRectSelecting = false;
      FGripDragging = 0;
      FMovingSelection = -1;
    } else {
      // A plain click that neither holds a grip nor moves the selection removes the selection.
      Deselect();
    }
    changed = true;
    FUpdateReason = urSelection;
    Update();
  } else if (Button == mbLeft && FMouseInteract.Contains(miSelectCircle)) {
    if (!moved && FMovingSelection < 0 && FSelectionAspectRatio != 0) {
      Deselect();
    } else if (FCircleSelecting) {
      if (!shift) FSelectionMask->Clear();
      EndSelection();
    }
    FCircleSelecting = false;
    FMovingSelection = -1;
    changed = true;
    FUpdateReason = urSelection;
    Update();
  } else if (Button == mbLeft && FMouseInteract.Contains(miSelectPolygon)) {
    // The release ends a move of the selection but leaves an open polygon open, as it waits for
    // further clicks.
    if (FMovingSelection >= 0) {
      FMovingSelection = -1;
      changed = true;
    }
    FUpdateReason = urSelection;
    Update();
  } else if (Button == mbLeft && FMouseInteract.Contains(miSelectMagicWand)) {
    if (FMovingSelection < 0) SelectMagicWand(X, Y, shift);
    FMovingSelection = -1;
    changed = true;
    FUpdateReason = urSelection;
    Update();
  } else if (Button == mbLeft && FMouseInteract.Contains(miSelectLasso)) {
    if (!moved && FMovingSelection < 0) {
      Deselect();
    } else if (FLassoSelecting) {
      if (!shift) FSelectionMask->Clear();
      EndSelection();
    }
    FLassoSelecting = FPolygonSelecting = false;
    FMovingSelection = -1;
    changed = true;
    FUpdateReason = urSelection;
    Update();
  }
  if (Button == mbLeft) {
    if (FRectMoving) {
      FSelectionMask->Clear();
      EndSelection();
      FRectMoving = false;
    }
    if (FMovingLayer >= 0) {
      FMovingLayer = -1;
      RestoreCursor();
      if (FLayerMoved) DoLayerNotify(FCurrentLayer, ielMoved);
      FLayerMoved = false;
      Invalidate();
    }
    if (FRotatingLayer >= 0) {
      FRotatingLayer = -1;
      if (moved) DoLayerNotify(FCurrentLayer, ielRotated);
      Invalidate();
    } else if (FMouseInteract.Contains(miRotateLayers) && !moved) {
      const Integer l = FindLayerAt(X, Y, true);
      if (l >= 0) {
        SetCurrentLayer(l);
        DoLayerNotify(FCurrentLayer, ielSelected);
      }
    }
    if (FResizingGrip != 0) {
      FResizingGrip = 0;
      if (moved) DoLayerNotify(FCurrentLayer, ielResized);
      Update();
    }
    // Clears what the branch above may have left, for example FRectSelecting when a press with
    // miSelect ended as a zoom click. It happens before OnSelectionChange, so the handler finds no
    // drag in progress.
    FMovingSelection = -1;
    FGripDragging = 0;
    FRectSelecting = FCircleSelecting = FLassoSelecting = false;
    if (changed && OnSelectionChange) OnSelectionChange(this);
  }
  if (Button == mbRight && FSelectionOptions.Contains(iesoRightButtonTerminatePolySelect) && FPolygonSelecting)
    EndPolygonSelection(shift, false);
}

void TZiduzUvView::DblClick() {
  TIEView::DblClick();
  if (FPolygonSelecting && !FLassoSelecting) {
    // The double click ends the polygon with the Shift state of its press, and a lasso is left
    // alone because its release ends it.
    EndPolygonSelection(FPressShift, true);
    FPolygonJustEnded = true;
  }
}

// Sets size and position of the current layer from the mouse position and the grip held. Width and
// height are read first, since the cases below overwrite them and need the old values to find the
// opposite edge.
void TZiduzUvView::ResizeLayerWithGrip(Integer X, Integer Y, bool Constrain) {
  TIELayer* l = GetCurrentLayer();
  const Integer w0 = l->GetWidth(), h0 = l->GetHeight();
  Integer f = ClientToImageX(X), g = ClientToImageY(Y);
  const TRect& b = FSavedLayerBox;
  TIEGrip grip = TIEGrip(FResizingGrip);
  if (Constrain && l->Bitmap->Width() > 0) {
    // Height per width of the bitmap. One mouse coordinate is kept and the other derived from it:
    // for 200 by 100, r is 0.5, and at the bottom right grip with Left 10 and Top 20, X = 210
    // gives 0.5 * 200 + 20 = 120. Side grips turn into corner grips because both dimensions now
    // change.
    const double r = double(l->Bitmap->Height()) / l->Bitmap->Width();
    switch (grip) {
      case ieTopRight: g = ClientToImageY(TruncInt(r * (b.Right - X)) + b.Top); break;
      case ieLeftSide: grip = ieBottomLeft; [[fallthrough]];
      case ieBottomLeft: g = ClientToImageY(TruncInt(r * (b.Left - X)) + b.Bottom); break;
      case ieRightSide: grip = ieBottomRight; [[fallthrough]];
      case ieTopLeft:
      case ieBottomRight: g = ClientToImageY(TruncInt(r * (X - b.Left)) + b.Top); break;
      case ieTopSide:
        grip = ieTopLeft;
        if (r != 0) f = ClientToImageX(TruncInt((Y - b.Top) / r) + b.Left);
        break;
      case ieBottomSide:
        grip = ieBottomRight;
        if (r != 0) f = ClientToImageX(TruncInt((Y - b.Top) / r) + b.Left);
        break;
      default: break;
    }
  }
  // A layer keeps at least one pixel each way, however far a grip is pulled past the opposite
  // side.
  auto atLeast1 = [](Integer v) { return std::max(v, 1); };
  switch (grip) {
    case ieTopLeft:
      // The right edge stays put: PosX = 100, width 50 and f = 90 give width 60 and PosX 90, so
      // the edge remains at 150. Once the width is down to 1 the position is left alone, or the
      // layer would be pushed along by the mouse.
      l->Width = atLeast1(l->PosX + w0 - f);
      l->Height = atLeast1(l->PosY + h0 - g);
      if (l->Width > 1) l->PosX = f;
      if (l->Height > 1) l->PosY = g;
      break;
    case ieTopRight:
      l->Width = atLeast1(f - l->PosX);
      l->Height = atLeast1(l->PosY + h0 - g);
      if (l->Height > 1) l->PosY = g;
      break;
    case ieBottomRight:
      l->Width = atLeast1(f - ClientToImageX(b.Left));
      l->Height = atLeast1(g - ClientToImageY(b.Top));
      break;
    case ieBottomLeft:
      l->Width = atLeast1(l->PosX + w0 - f);
      if (l->Width > 1) l->PosX = f;
      l->Height = atLeast1(g - ClientToImageY(b.Top));
      break;
    case ieLeftSide:
      // Works by the step since the last move, so FLastRaw must still hold the previous point:
      // width 50, last 100 and f = 95 give 55, and PosX drops by 5.
      l->Width = atLeast1(w0 + ClientToImageX(FLastRaw.X) - f);
      if (l->Width > 1) l->PosX += f - ClientToImageX(FLastRaw.X);
      break;
    case ieRightSide: l->Width = atLeast1(f - ClientToImageX(b.Left)); break;
    case ieTopSide:
      l->Height = atLeast1(l->PosY + h0 - g);
      if (l->Height > 1) l->PosY = g;
      break;
    case ieBottomSide: l->Height = atLeast1(h0 + g - ClientToImageY(FLastRaw.Y)); break;
    default: break;
  }
}

void TZiduzUvView::Glide(Integer TX, Integer TY) {
  // Set even while a glide is running, so that it turns toward the new target without a restart.
  FGlideTarget = TPoint(TX, TY);
  if (FGlideTimer && FGlideTimer->Enabled()) return;
  if (!FGlideTimer) {
    FGlideTimer = std::make_unique<TTimer>(nullptr);
    FGlideTimer->SetInterval(30);
    FGlideTimer->OnTimer = [this](TObject*) { GlideStep(); };
  }
  FGlideTimer->SetEnabled(true);
  // The first step is taken at once and does not wait for the 30 ms interval.
  GlideStep();
}

// Covers an eighth of the remaining way per tick, fast at first and then slower: from 0 toward 800
// it goes to 100, then to about 188. The glide stops when a step no longer moves the view, either
// at its limit or close to the target, where 3 / 8 rounds to nothing. A pressed primary button
// stops it too, so it does not work against a drag.
void TZiduzUvView::GlideStep() {
  const Integer a = FViewX, b = FViewY;
  SetViewOrigin(static_cast<Integer>(Round(a - (a - double(FGlideTarget.X)) / 8)),
                static_cast<Integer>(Round(b - (b - double(FGlideTarget.Y)) / 8)));
  // The timer cannot be freed inside its own tick; it is stopped here and
  // dropped by the next glide or the destructor.
  if (((FViewX == a && FViewY == b) || IEIsPrimaryButtonDown()) && FGlideTimer) FGlideTimer->SetEnabled(false);
}
