// Measuring (and, later in this file, drawing) of toolbar buttons and menu items.
#include "controls/toolbar/tbcommon.h"
#include "controls/toolbar/tbimagelist.h"
#include "controls/toolbar/tbview.h"

namespace {

// Extra width of a split button's arrow part and of a drop-down arrow in toolbar style.
constexpr Integer ComboArrowExtra = 11;
// Both widths are tied to Paint, which cuts 2 + 9 = 11 pixels off a split button and 8 off a
// button with a drop-down arrow. Change them together.
constexpr Integer DropdownArrowExtra = 8;

}  // namespace

// Adds up caption, image and arrow. A horizontal button with a 30 pixel caption, text height 13
// and a 16x16 image comes to 6 + 30 + 6 + 17 = 59 wide and max(6 + 13, 16 + 6) = 22 high, before
// any arrow.
void TTBItemViewer::MeasureSize(TCanvas* Canvas, Integer& AWidth, Integer& AHeight) {
  const bool ToolbarStyle = IsToolbarStyle();
  AWidth = AHeight = ToolbarStyle ? 6 : 0;
  HDC DC = Canvas->Handle();
  TEXTMETRICW TM;
  GetTextMetricsW(DC, &TM);
  if (!ToolbarStyle || CaptionShown()) {
    const WideString Text = CaptionText();
    if (!IsRotated()) {
      AHeight += TM.tmHeight;
      AWidth += MeasureTextWidth(DC, Text, true) + (ToolbarStyle ? 6 : 0);
    } else {
      HFONT Vertical = CreateVerticalFont(DC);
      HGDIOBJ Old = Vertical ? SelectObject(DC, Vertical) : nullptr;
      // Starts as a copy of the normal metrics, so a failed call leaves usable values.
      TEXTMETRICW VTM = TM;
      GetTextMetricsW(DC, &VTM);
      // The text runs down the button, so the line height goes into the width and the text length
      // into the height.
      AWidth += VTM.tmHeight;
      AHeight += MeasureTextWidth(DC, Text, true) + (ToolbarStyle ? 6 : 0);
      if (Vertical) {
        // The old font has to go back first; a font still selected into a DC must not be deleted.
        SelectObject(DC, Old);
        DeleteObject(Vertical);
      }
    }
  }
  TCustomImageList* List = ImageList();
  if (ToolbarStyle && List && ImageShown()) {
    // Beside the caption the image adds to the width and the height takes the larger part; above
    // it, or on a rotated button, it is the other way round.
    if (!IsRotated() && !FItem->EffectiveOptions().Contains(tboImageAboveCaption)) {
      AWidth += List->Width() + 1;
      AHeight = std::max(AHeight, List->Height() + 6);
    } else {
      AHeight += List->Height();
      AWidth = std::max(AWidth, List->Width() + 7);
    }
  }
  const TTBItemStyle Style = FItem->ItemStyle();
  if (ToolbarStyle && Style.Contains(tisSubmenu)) {
    // A split button grows in width even on a vertical bar, because Paint puts its arrow part at
    // the right in both cases.
    if (Style.Contains(tisCombo))
      AWidth += ComboArrowExtra;
    else if (FItem->EffectiveOptions().Contains(tboDropdownArrow)) {
      if (FView->Orientation() == tbvoVertical)
        AHeight += DropdownArrowExtra;
      else
        AWidth += DropdownArrowExtra;
    }
  }
  if (!ToolbarStyle) {
    // Replaces the height gathered so far, while the text width in AWidth is kept.
    AHeight = TM.tmHeight + TM.tmExternalLeading + 4;
    Integer ImageColumn = AHeight;
    if (List) {
      AHeight = std::max(AHeight, List->Height() + 3);
      // The image column grows in proportion to the row. With a 16x16 list and text height 13 the
      // row is max(17, 19) = 19 and the column 19; with text height 21 the row is 25 and the
      // column 19 * 25 / 19 = 25. Paint repeats this formula, so the two must agree.
      ImageColumn = MulDiv(List->Width() + 3, AHeight, List->Height() + 3);
    }
    AWidth += ImageColumn + 6;
    const WideString ShortCut = FItem->ShortCutText();
    // The shortcut gets a gap of one row height plus 6 between it and the caption.
    if (!ShortCut.empty()) AWidth += TextExtentOf(DC, ShortCut).cx + AHeight + 6;
    AWidth += AHeight;  // room for the submenu arrow
  }
}

void TTBSeparatorItemViewer::MeasureSize(TCanvas*, Integer& AWidth, Integer& AHeight) {
  if (IsToolbarStyle()) {
    AWidth = 6;
    AHeight = 6;
  } else {
    // In a menu the separator asks for no width of its own.
    AWidth = 0;
    AHeight = 10;
  }
}

// ---------------------------------------------------------------- drawing

namespace {

// Width of the image strip of the flat colour scheme.
Integer StripWidth(const TTBView* View) { return View->ScreenPixelsPerInch() == 120 ? 22 : 20; }

// ColorToRGB turns a system colour constant into real RGB, which a GDI brush needs.
void FillWith(HDC DC, const TRect& R, TColor Color) {
  HBRUSH B = CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(Color)));
  FillRect(DC, &R, B);
  DeleteObject(B);
}

// Draws a border one pixel wide just inside R and leaves the interior alone.
void FrameWith(HDC DC, const TRect& R, TColor Color) {
  HBRUSH B = CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(Color)));
  FrameRect(DC, &R, B);
  DeleteObject(B);
}

// The checked-button pattern: button face and highlight pixels alternating.
void FillChecker(HDC DC, const TRect& R) {
  const uint32_t Face = static_cast<uint32_t>(ColorToRGB(clBtnFace));
  const uint32_t Light = static_cast<uint32_t>(ColorToRGB(clBtnHighlight));
  // A COLORREF keeps red in the low byte, a 32-bit bitmap pixel keeps blue there, so the two are
  // swapped: 0x0000FF becomes 0xFF0000.
  auto Bgr = [](uint32_t C) { return ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF); };
  uint32_t Pixels[64];
  for (Integer Y = 0; Y < 8; ++Y)
    for (Integer X = 0; X < 8; ++X) Pixels[Y * 8 + X] = Bgr(((X + Y) & 1) ? Light : Face);
  HBITMAP Bitmap = CreateBitmap(8, 8, 1, 32, Pixels);
  HBRUSH Brush = CreatePatternBrush(Bitmap);
  FillRect(DC, &R, Brush);
  // Deleting a pattern brush does not delete its bitmap, so both are released.
  DeleteObject(Brush);
  DeleteObject(Bitmap);
}

// The figure is not closed by itself; a caller that wants a closed outline repeats the first
// point, as the check mark in Paint does.
void DrawPolyline(HDC DC, TColor Color, const std::vector<TPoint>& Points) {
  HPEN Pen = CreatePen(PS_SOLID, 1, static_cast<COLORREF>(ColorToRGB(Color)));
  HGDIOBJ Old = SelectObject(DC, Pen);
  Polyline(DC, Points.data(), static_cast<Integer>(Points.size()));
  SelectObject(DC, Old);
  DeleteObject(Pen);
}

// An item's image centred in Box; a toolbar image list picks the list for the state.
void DrawItemImage(TCanvas* Canvas, TCustomImageList* List, const TRect& Box, bool Selected, bool Enabled,
                   bool Checked, Integer Index) {
  // An odd remainder goes to the right: 16 in a box of 19 starts at (19 - 16) / 2 = 1 and leaves 2
  // pixels behind it. The vertical position is found the same way.
  const Integer X = Box.Left + (Box.Width() - List->Width()) / 2;
  const Integer Y = Box.Top + (Box.Height() - List->Height()) / 2;
  // A plain image list can show just enabled and disabled, so selection and check state are passed
  // on to the toolbar's own list type alone.
  if (auto* TB = dynamic_cast<TTBCustomImageList*>(List))
    TB->DrawState(Canvas, X, Y, Index, Enabled, Selected, Checked);
  else
    List->Draw(Canvas, X, Y, Index, Enabled);
}

// The drop-down arrow, a small filled triangle.
void DrawDropdownArrow(HDC DC, const TRect& Area, bool Left, TColor Color) {
  // For an area 8 wide and 22 high at the origin the centre is (4, 11), and the downward arrow has
  // its corners at (2, 10), (6, 10) and (4, 12).
  const Integer CX = Area.Left + Area.Width() / 2, CY = Area.Top + Area.Height() / 2;
  TPoint P[3];
  if (Left) {
    P[0] = TPoint(CX - 1, CY + 2);
    P[1] = TPoint(CX - 1, CY - 2);
    P[2] = TPoint(CX - 3, CY);
  } else {
    P[0] = TPoint(CX - 2, CY - 1);
    P[1] = TPoint(CX + 2, CY - 1);
    P[2] = TPoint(CX, CY + 1);
  }
  const COLORREF C = static_cast<COLORREF>(ColorToRGB(Color));
  // Outline and filling share one colour, so the triangle looks solid up to its edge.
  HPEN Pen = CreatePen(PS_SOLID, 1, C);
  HBRUSH Brush = CreateSolidBrush(C);
  HGDIOBJ OldPen = SelectObject(DC, Pen), OldBrush = SelectObject(DC, Brush);
  Polygon(DC, P, 3);
  SelectObject(DC, OldPen);
  SelectObject(DC, OldBrush);
  DeleteObject(Pen);
  DeleteObject(Brush);
}

// The system's submenu arrow, drawn as a mask in one colour. The glyph comes
// black on white; mapped through a white text and black background colour,
// its pixels take the brush and the rest keeps the destination.
void DrawMenuArrow(HDC DC, Integer X, Integer Y, TColor Color) {
  const Integer W = GetSystemMetrics(SM_CXMENUCHECK), H = GetSystemMetrics(SM_CYMENUCHECK);
  HDC Mono = CreateCompatibleDC(DC);
  HBITMAP Mask = CreateBitmap(W, H, 1, 1, nullptr);
  HGDIOBJ OldMask = SelectObject(Mono, Mask);
  TRect R(0, 0, W, H);
  DrawFrameControl(Mono, &R, DFC_MENU, DFCS_MENUARROW);
  HBRUSH Brush = CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(Color)));
  HGDIOBJ OldBrush = SelectObject(DC, Brush);
  // In a copy from a monochrome to a colour DC, 0 bits take the text colour and 1 bits the
  // background colour. The black glyph thus arrives white on black. Both colours are put back
  // afterwards, since later text in Paint uses this DC.
  const COLORREF OldText = SetTextColor(DC, RGB(255, 255, 255));
  const COLORREF OldBk = SetBkColor(DC, RGB(0, 0, 0));
  BitBlt(DC, X, Y, W, H, Mono, 0, 0, 0x00E20746);
  SetTextColor(DC, OldText);
  SetBkColor(DC, OldBk);
  SelectObject(DC, OldBrush);
  DeleteObject(Brush);
  SelectObject(Mono, OldMask);
  DeleteObject(Mask);
  DeleteDC(Mono);
}

}  // namespace

// Draws text upright or rotated. Embossed text is drawn twice: a highlight copy one pixel down and
// right, then the shadow-coloured text over it. In the reverse order the highlight would cover the
// text.
void TTBItemViewer::DrawCaption(TCanvas* Canvas, const TRect& R, UINT Format, bool Emboss, const WideString& Text) {
  HDC DC = Canvas->Handle();
  auto Draw = [&](const TRect& Where) {
    TRect T = Where;
    if (IsRotated())
      DrawVerticalText(DC, Text, T, Format);
    else
      DrawTextString(DC, Text, T, Format);
  };
  if (Emboss) {
    const COLORREF Old = GetTextColor(DC);
    SetTextColor(DC, GetSysColor(COLOR_BTNHIGHLIGHT));
    TRect Moved = R;
    OffsetRect(Moved, 1, 1);
    Draw(Moved);
    SetTextColor(DC, GetSysColor(COLOR_BTNSHADOW));
    Draw(R);
    SetTextColor(DC, Old);
  } else {
    Draw(R);
  }
}

// Paints one item in an area that starts at 0,0. R begins as the whole area and shrinks as edges
// and arrow take their share, so the order of the steps decides where caption and image land.
// Font, brush and text colour are expected to be set by PaintViewer.
void TTBItemViewer::Paint(TCanvas* Canvas, const TRect& ClientRect, bool IsSelected, bool IsPushed, bool Emboss) {
  HDC DC = Canvas->Handle();
  TRect R = ClientRect;
  const TTBItemStyle Style = FItem->ItemStyle();
  const TTBItemOptions Options = FItem->EffectiveOptions();
  const bool ToolbarStyle = IsToolbarStyle();
  const bool Vertical = FView->Orientation() == tbvoVertical;
  // While the view is being customized, disabled items look enabled.
  const bool Enabled = FItem->Enabled() || FView->Customizing();
  const bool Combo = Style.Contains(tisSubmenu) && Style.Contains(tisCombo);
  const bool Dropdown = Style.Contains(tisSubmenu) && !Combo && Options.Contains(tboDropdownArrow);
  const bool HasArrow = Combo || Dropdown;
  const bool Checked = FItem->Checked();
  const bool Designing = FItem->ComponentState().Contains(csDesigning);
  // The flat scheme's white ground and image strip belong to menus; on a bar
  // (its buttons, a menu bar's titles) the bar's own background shows.
  const bool Xp = FItem->DisplayXP() && !ToolbarStyle;
  const bool Tag99 = FItem->Tag() == 99;
  const Integer Strip = StripWidth(FView);
  TEXTMETRICW TM;
  GetTextMetricsW(DC, &TM);

  if (IsSelected && Tag99) {
    // An item with Tag 99 is highlighted over its whole rectangle, in either style, and gets no
    // flat ground below, which would cover this.
    FillWith(DC, R, FItem->XPItemSelBkgrCol());
    FrameWith(DC, R, FItem->XPItemOutlineCol());
  }
  if (Xp) {
    // The flat scheme does not emboss; a disabled caption gets a colour of its own further down.
    Emboss = false;
    if (!Tag99) {
      FillWith(DC, R, FItem->XPItemBkgrCol());
      FillWith(DC, TRect(R.Left, R.Top, R.Left + Strip, R.Bottom), FItem->XPItemLeftCol());
    }
  }

  // PaintViewer put the item's colour into the DC; it is read here before captions change it for a
  // while.
  const TColor FontColor = static_cast<TColor>(GetTextColor(DC));
  TCustomImageList* List = ImageList();
  const bool ShowImage = List && ImageShown();
  const bool ImageBeside = !IsRotated() && !Options.Contains(tboImageAboveCaption);
  // Without an image list the column is square.
  const Integer ImageColumn = List ? MulDiv(List->Width() + 3, R.Height(), List->Height() + 3) : R.Height();
  if (ToolbarStyle) {
    TRect Arrow;
    if (Combo) {
      // The arrow part is cut off R at once, so the main part gets its own edge. With R.Right at
      // 40 the arrow takes 29 to 38 and the main part ends at 29.
      R.Right -= 2;
      Arrow = TRect(R.Right - 9, R.Top, R.Right, R.Bottom);
      R.Right -= 9;
    } else if (Dropdown) {
      // R is not reduced yet: the button's edge still has to enclose the arrow.
      Arrow = Vertical ? TRect(R.Left, R.Bottom - 11, R.Right, R.Bottom - 3)
                       : TRect(R.Right - 11, R.Top, R.Right - 3, R.Bottom);
    }
    if ((IsSelected && Enabled) || Checked || Designing) {
      // For a split button, pushed with the mouse captured means the main part is held down.
      // Pushed without capture sinks the arrow part instead, as the second edge below shows.
      const bool Sunken = Combo ? ((IsPushed && FView->Capture()) || Checked) : (IsPushed || Checked);
      TRect E = R;
      DrawEdge(DC, &E, Sunken ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
      if (Combo && ((IsSelected && Enabled) || Designing)) {
        TRect A = Arrow;
        DrawEdge(DC, &A, IsPushed && !FView->Capture() ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
      }
    }
    if (HasArrow) {
      TRect A = Arrow;
      // The arrow of an ordinary button moves with its pressed content; the arrow part of a split
      // button stays put.
      if (IsPushed && !Combo) OffsetRect(A, 1, 1);
      const bool PointsLeft = Vertical && !Combo;
      if (Emboss) {
        TRect B = A;
        OffsetRect(B, 1, 1);
        DrawDropdownArrow(DC, B, PointsLeft, clBtnHighlight);
        DrawDropdownArrow(DC, A, PointsLeft, clBtnShadow);
      } else {
        DrawDropdownArrow(DC, A, PointsLeft, FontColor);
      }
    }
    InflateRect(R, -1, -1);
    // The pattern lies inside the one pixel edge drawn above, hence one deflation before it and
    // one after it for the content.
    if (Checked && !(IsSelected && Enabled)) FillChecker(DC, R);
    InflateRect(R, -1, -1);
    if (Checked || (IsSelected && IsPushed && (!Combo || FView->Capture()))) OffsetRect(R, 1, 1);
    // The arrow's share comes off after edge and pattern, so caption and image are placed in what
    // remains beside it.
    if (Dropdown) {
      if (Vertical)
        R.Bottom -= 8;
      else
        R.Right -= 8;
    }
  } else if (IsSelected) {
    TRect H = R;
    // In the flat scheme the highlight leaves out the image column, and a disabled item gets none
    // at all. The arrow part of an enabled combo is left out in both schemes, as it has its own
    // edge.
    if (Xp) H.Left += ImageColumn + 1;
    if (Combo && Enabled) H.Right -= GetSystemMetrics(SM_CXMENUCHECK);
    if (Enabled) {
      if (Xp) {
        FillWith(DC, H, FItem->XPItemSelBkgrCol());
        FrameWith(DC, H, FItem->XPItemOutlineCol());
      } else {
        // Uses the highlight brush chosen in PaintViewer, so this must come before the brush is
        // set to clear below.
        Canvas->FillRect(H);
      }
    } else if (!Xp) {
      Canvas->FillRect(H);
    }
  }

  Canvas->Brush()->SetStyle(bsClear);
  if (Options.Contains(tboDefault)) Canvas->Font()->SetStyle(TFontStyles(Canvas->Font()->Style()).Include(fsBold));
  DC = Canvas->Handle();  // the canvas selects its changed objects into the DC

  UINT Prefix = 0;
  // Underlines are hidden when three things meet: the system hides keyboard cues, the view's style
  // wants it, and the view is not showing accelerators at the moment. DT_HIDEPREFIX still takes
  // the & out of the text.
  if (!KeyboardCuesShown() && FView->Style().Contains(vstHideAccelsUntilAlt) && !FView->State().Contains(vsShowAccels))
    Prefix = DT_HIDEPREFIX;
  if (CaptionShown()) {
    TRect C = R;
    if (ToolbarStyle) {
      if (ShowImage) {
        if (ImageBeside)
          C.Left += List->Width() + 1;
        else
          C.Top += List->Height() + 1;
      }
      DrawCaption(Canvas, C, DT_CENTER | DT_VCENTER | DT_SINGLELINE | Prefix, Emboss, CaptionText());
    } else {
      // Set from zero and not from R.Left, which relies on the area starting at 0,0.
      C.Left = ImageColumn + 5;
      // A row exactly 4 higher than its text got its height from the font in MeasureSize, not from
      // an image. One pixel off the bottom moves the centred text up slightly.
      if (C.Height() - (TM.tmHeight + TM.tmExternalLeading) == 4) --C.Bottom;
      C.Top += TM.tmExternalLeading;
      const COLORREF Old = GetTextColor(DC);
      if (Xp) {
        if (IsSelected && Enabled) SetTextColor(DC, static_cast<COLORREF>(ColorToRGB(FItem->XPItemSelTxtCol())));
        if (!Enabled) SetTextColor(DC, static_cast<COLORREF>(ColorToRGB(FItem->XPItemUnactTxtCol())));
      }
      DrawCaption(Canvas, C, DT_VCENTER | DT_SINGLELINE | Prefix, Emboss, CaptionText());
      // The selection and disabled colours are for the caption alone; shortcut and arrow go on
      // with the colour the DC had before.
      SetTextColor(DC, Old);
    }
  }

  if (!ToolbarStyle) {
    const WideString ShortCut = FItem->ShortCutText();
    if (!ShortCut.empty()) {
      TRect S = R;
      S.Left = R.Right - TextExtentOf(DC, ShortCut).cx - 8;
      if (S.Height() - (TM.tmHeight + TM.tmExternalLeading) == 4) --S.Bottom;
      S.Top += TM.tmExternalLeading;
      // DT_NOPREFIX shows an & in the shortcut as a character instead of underlining the next one.
      DrawCaption(Canvas, S, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, Emboss, ShortCut);
    }
    if (Style.Contains(tisSubmenu)) {
      const Integer CW = GetSystemMetrics(SM_CXMENUCHECK), CH = GetSystemMetrics(SM_CYMENUCHECK);
      if (Combo) {
        TRect A(R.Right - CW, R.Top, R.Right, R.Bottom);
        if (IsSelected && Enabled) {
          // BF_MIDDLE fills the arrow part with the button face, which is why the arrow on it is
          // drawn in clBtnText below and not in the highlight text colour.
          DrawEdge(DC, &A, BDR_SUNKENOUTER, BF_RECT | BF_MIDDLE);
        } else {
          --A.Left;
          // An edge on the left side alone divides the arrow part from the rest of the row.
          DrawEdge(DC, &A, IsSelected ? BDR_SUNKENOUTER : EDGE_ETCHED, BF_LEFT);
        }
      }
      const Integer X = R.Right - CW, Y = R.Top + (R.Height() - CH) / 2;
      if (Emboss) {
        DrawMenuArrow(DC, X + 1, Y + 1, clBtnHighlight);
        DrawMenuArrow(DC, X, Y, clBtnShadow);
      } else if (Combo && IsSelected && Enabled) {
        DrawMenuArrow(DC, X + 1, Y + 1, clBtnText);
      } else {
        DrawMenuArrow(DC, X, Y, static_cast<TColor>(GetTextColor(DC)));
      }
    }
  }

  // The image, or the check mark of a menu item without image.
  if (ShowImage && ToolbarStyle) {
    TRect Box = R;
    if (ImageBeside)
      Box.Right = Box.Left + List->Width() + 2;
    else
      Box.Bottom = Box.Top + List->Height() + 2;
    DrawItemImage(Canvas, List, Box, IsSelected, Enabled, Checked, FItem->ImageIndex());
  } else if (!ToolbarStyle && (ShowImage || Checked)) {
    TRect Box(R.Left, R.Top, R.Left + ImageColumn, R.Bottom);
    // The edge also fills its middle, so it is drawn before the pattern and the image, which would
    // otherwise vanish under it.
    if ((IsSelected && Enabled) || Checked) {
      TRect E = Box;
      DrawEdge(DC, &E, Checked ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT | BF_MIDDLE);
    }
    if (Checked && !IsSelected) {
      TRect Inner = Box;
      InflateRect(Inner, -1, -1);
      FillChecker(DC, Inner);
    }
    // Checked content sits one pixel lower and further right, as if pressed in.
    if (Checked) OffsetRect(Box, 1, 1);
    if (ShowImage) {
      DrawItemImage(Canvas, List, Box, IsSelected, Enabled, Checked, FItem->ImageIndex());
    } else {
      const Integer CX = Box.Left + Box.Width() / 2, CY = Box.Top + Box.Height() / 2;
      // Reached just for a checked item, since an unchecked one without image does not enter this
      // branch.
      if (FItem->RadioItem()) {
        const COLORREF Text = static_cast<COLORREF>(ColorToRGB(clBtnText));
        HBRUSH Fill = CreateSolidBrush(Text);
        HPEN Pen = CreatePen(PS_SOLID, 1, Text);
        HGDIOBJ OB = SelectObject(DC, Fill), OP = SelectObject(DC, Pen);
        // GDI leaves out the right and bottom border, so the dot covers 5x5 pixels; the highlight
        // ring drawn next covers 7x7 around it.
        RoundRect(DC, CX - 3, CY - 3, CX + 2, CY + 2, 2, 2);
        HPEN Light = CreatePen(PS_SOLID, 1, static_cast<COLORREF>(ColorToRGB(clBtnHighlight)));
        SelectObject(DC, Light);
        SelectObject(DC, GetStockObject(NULL_BRUSH));
        RoundRect(DC, CX - 4, CY - 4, CX + 3, CY + 3, 6, 6);
        // OB and OP are the objects from before the first selection. With them back in the DC, all
        // three created objects can be deleted.
        SelectObject(DC, OB);
        SelectObject(DC, OP);
        DeleteObject(Fill);
        DeleteObject(Pen);
        DeleteObject(Light);
      } else {
        // The elbow of the check mark. In a 19x19 box at the origin, moved by one for the checked
        // state, the centre is (10, 10) and the elbow (8, 11); the mark starts at (6, 9) and rises
        // to (12, 7).
        const Integer X = CX - 2, Y = CY + 1;
        auto At = [&](std::initializer_list<TPoint> L) {
          std::vector<TPoint> P;
          for (const TPoint& Q : L) P.push_back(TPoint(X + Q.X, Y + Q.Y));
          return P;
        };
        DrawPolyline(DC, clBtnText, At({{-2, -2}, {0, 0}, {4, -4}, {4, -3}, {0, 1}, {-2, -1}, {-2, -2}}));
        DrawPolyline(DC, clBtnHighlight, At({{-3, -2}, {-3, -1}, {0, 2}, {5, -3}, {5, -5}}));
      }
    }
  }
  // Takes back the bold set for a default item, so that the font does not carry it further.
  if (Options.Contains(tboDefault)) Canvas->Font()->SetStyle(TFontStyles(Canvas->Font()->Style()).Exclude(fsBold));
}

void TTBSeparatorItemViewer::Paint(TCanvas* Canvas, const TRect& R, bool, bool, bool) {
  // The cast is unchecked: this viewer must belong to a TTBSeparatorItem.
  auto* Sep = static_cast<TTBSeparatorItem*>(Item());
  if (Sep->Blank()) return;
  HDC DC = Canvas->Handle();
  const bool ToolbarStyle = IsToolbarStyle();
  const bool Xp = Sep->DisplayXP() && !ToolbarStyle;
  const Integer Strip = StripWidth(View());
  Integer LineStart = R.Left;
  if (Xp) {
    FillWith(DC, R, Sep->XPItemBkgrCol());
    FillWith(DC, TRect(R.Left, R.Top, R.Left + Strip, R.Bottom), Sep->XPItemLeftCol());
    // In the flat scheme the image strip runs on through the separator, and the line starts beside
    // it.
    LineStart = R.Left + Strip;
  }
  const bool LineBreak = (State & tbvsLineBreak) != 0;
  bool Horizontal = !ToolbarStyle || View()->Orientation() == tbvoVertical;
  // A line break runs along the bar instead of across it: on a horizontal bar the usual upright
  // line becomes a horizontal one.
  if (LineBreak) Horizontal = !Horizontal;
  if (Horizontal) {
    // The etched edge is two pixels thick, so starting one above the middle centres it: a height
    // of 10 gives rows 4 and 5.
    TRect L(LineStart, R.Height() / 2 - 1, R.Right, R.Bottom);
    if (LineBreak && ToolbarStyle) {
      const Integer Cut = View()->Orientation() == tbvoFloating ? 1 : 4;
      L.Left += Cut;
      L.Right -= Cut;
    }
    if (Xp) {
      DrawPolyline(DC, Canvas->Pen()->Color(), {TPoint(Strip, 1), TPoint(R.Right, 1)});
    } else {
      DrawEdge(DC, &L, EDGE_ETCHED, BF_TOP);
    }
  } else {
    TRect L(R.Width() / 2 - 1, R.Top, R.Right, R.Bottom);
    if (LineBreak) {
      L.Top += 4;
      L.Bottom -= 4;
    }
    DrawEdge(DC, &L, EDGE_ETCHED, BF_LEFT);
  }
}

// ---------------------------------------------------------------- painting a view

void TTBView::PaintViewer(TTBItemViewer* Viewer, TCanvas* Canvas, bool UseBitmap) {
  // BoundsRect is valid after layout only, so this comes before it is read.
  EnsureLayout();
  if (Viewer->State & tbvsNeedsFullRepaint) {
    // A full repaint needs the background as well, and the bitmap way is the one that erases it.
    UseBitmap = true;
    Viewer->State &= static_cast<Byte>(~tbvsNeedsFullRepaint);
  }
  const TRect VR = Viewer->BoundsRect;
  if (!Viewer->Show || IsRectEmpty(VR) || dynamic_cast<TTBControlItem*>(Viewer->Item())) return;
  const bool IsSelected = FSelected == Viewer;
  // Pushed means that the selected item is open, or that the mouse is captured and over it.
  const bool IsPushed = IsSelected && (Viewer == FOpenViewer || (FMouseOverSelected && FCapture));
  HDC DC = Canvas->Handle();
  const Integer Saved = SaveDC(DC);
  IntersectClipRect(DC, VR.Left, VR.Top, VR.Right, VR.Bottom);
  TRect Clip;
  // Nothing of the viewer can be seen, so no bitmap is made.
  if (GetClipBox(DC, &Clip) == NULLREGION || IsRectEmpty(Clip)) {
    RestoreDC(DC, Saved);
    return;
  }
  const TRect Area(0, 0, VR.Width(), VR.Height());
  HDC MemDC = nullptr;
  HBITMAP Bitmap = nullptr;
  HGDIOBJ OldBitmap = nullptr;
  TCanvas BitmapCanvas;
  TCanvas* Target = Canvas;
  if (UseBitmap) {
    MemDC = CreateCompatibleDC(DC);
    Bitmap = CreateCompatibleBitmap(DC, VR.Width(), VR.Height());
    OldBitmap = SelectObject(MemDC, Bitmap);
    // The window erases in its own client coordinates. With the origin at the viewer's corner, a
    // viewer at (40, 2) finds its piece of background at (0, 0) of the bitmap. The origin then
    // returns to zero for Paint.
    SetWindowOrgEx(MemDC, VR.Left, VR.Top, nullptr);
    if (FWindow && FWindow->HandleAllocated())
      SendMessage(FWindow->Handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(MemDC), 0);
    SetWindowOrgEx(MemDC, 0, 0, nullptr);
    BitmapCanvas.SetHandle(MemDC);
    Target = &BitmapCanvas;
  } else {
    // Shifts the origin so that 0,0 falls on the viewer's corner. The brush origin follows, which
    // keeps the checked pattern aligned to the button.
    OffsetWindowOrgEx(DC, -VR.Left, -VR.Top, nullptr);
    SetBrushOrgEx(DC, VR.Left, VR.Top, nullptr);
  }
  if (IsSelected && !Viewer->IsToolbarStyle()) {
    Target->Brush()->SetColor(FlatMenusActive() ? clMenuHighlight : clHighlight);
    Target->Brush()->SetStyle(bsSolid);
  } else {
    Target->Brush()->SetStyle(bsClear);
  }
  Target->Font()->Assign(ViewFont());
  bool Emboss = false;
  TColor FontColor;
  if (Viewer->Item()->Enabled()) {
    FontColor = IsSelected && !Viewer->IsToolbarStyle() ? clHighlightText
                : Viewer->IsToolbarStyle()             ? clBtnText
                                                       : clMenuText;
  } else {
    FontColor = clGrayText;
    const Integer WindowColor = FWindow ? ColorToRGB(FWindow->Color()) : ColorToRGB(clMenu);
    // Grey text is embossed on toolbars, on a window of the same grey, where plain text would not
    // be seen, and for unselected items on button face.
    Emboss = Viewer->IsToolbarStyle() || WindowColor == ColorToRGB(clGrayText) ||
             (!IsSelected && WindowColor == ColorToRGB(clBtnFace));
  }
  Target->Font()->SetColor(FontColor);
  HDC TargetDC = Target->Handle();
  // Paint reads this colour back with GetTextColor for captions and arrows, so it has to be in the
  // DC before the call.
  SetTextColor(TargetDC, static_cast<COLORREF>(ColorToRGB(FontColor)));
  SetBkMode(TargetDC, TRANSPARENT);
  try {
    Viewer->Paint(Target, Area, IsSelected, IsPushed, Emboss);
  } catch (...) {
    if (MemDC) {
      // The canvas lets go of the DC before it is deleted. The same clean-up stands in the normal
      // path below.
      BitmapCanvas.SetHandle(nullptr);
      SelectObject(MemDC, OldBitmap);
      DeleteObject(Bitmap);
      DeleteDC(MemDC);
    }
    RestoreDC(DC, Saved);
    throw;
  }
  if (MemDC) {
    BitBlt(DC, VR.Left, VR.Top, VR.Width(), VR.Height(), MemDC, 0, 0, SRCCOPY);
    BitmapCanvas.SetHandle(nullptr);
    SelectObject(MemDC, OldBitmap);
    DeleteObject(Bitmap);
    DeleteDC(MemDC);
  }
  RestoreDC(DC, Saved);
}

// Paints the viewers that touch the clipping area and drops the full repaint flag of the others,
// which have nothing to show now.
void TTBView::PaintViewers(TCanvas* Canvas) {
  EnsureLayout();
  TRect Clip;
  GetClipBox(Canvas->Handle(), &Clip);
  const bool InOrder = FState.Contains(vsDrawInOrder);
  auto Visible = [&](TTBItemViewer* V) {
    TRect Common;
    return V->Show && IntersectRect(Common, Clip, V->BoundsRect);
  };
  // Goes through a copy, so a change to FViewers during painting does not upset the loop.
  for (TTBItemViewer* V : std::vector<TTBItemViewer*>(FViewers)) {
    if (V == FSelected && !InOrder) continue;
    if (Visible(V))
      PaintViewer(V, Canvas, false);
    else
      V->State &= static_cast<Byte>(~tbvsNeedsFullRepaint);
  }
  // The selected viewer last, so that its frame lies over its neighbours.
  if (FSelected && !InOrder) {
    if (Visible(FSelected))
      PaintViewer(FSelected, Canvas, false);
    else
      FSelected->State &= static_cast<Byte>(~tbvsNeedsFullRepaint);
  }
  // The request for plain order holds for a single pass.
  FState.Exclude(vsDrawInOrder);
}
