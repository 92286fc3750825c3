// How the shell controls look beyond their items: the list's sort arrows in
// its header, its item hints, and the colours of compressed and encrypted
// objects in the list and the tree.
#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/shellcontrols_tree.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/stdctrls/uxtheme.h"

namespace {

bool ThemesOn() { return IsAppThemed() && IsThemeActive(); }

// Compressed names are blue, encrypted ones green (encrypted wins).
void ColourByAttributes(TCanvas* Canvas, bool Compressed, bool ColorCompressed, bool Encrypted, bool ColorEncrypted) {
  if (Encrypted && ColorEncrypted)
    Canvas->Font()->SetColor(TColor(0x008000));
  else if (Compressed && ColorCompressed)
    Canvas->Font()->SetColor(TColor(0xFF0000));
}

}  // namespace

// A small arrow on the header's face: the bar colour of the desktop style
// with themes on, the button face without.
std::unique_ptr<TBitmap> TNsShellList::MakeHeaderArrow(bool Down) {
  constexpr Integer kW = 9, kH = 5;
  TColor face = clBtnFace;
  if (ThemesOn())
    if (HTHEME theme = OpenThemeData(nullptr, u"TOOLBAR")) {
      COLORREF fill = 0;
      if (GetThemeColor(theme, TP_SEPARATOR, 0, TMT_FILLCOLOR, &fill) == S_OK) face = TColor(fill);
      CloseThemeData(theme);
    }
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf24bit);
  bmp->SetSize(kW, kH);
  TCanvas* c = bmp->Canvas();
  c->Brush()->SetColor(face);
  c->FillRect(TRect(0, 0, kW, kH));
  // Row r of the up arrow is 2r + 1 pixels wide, centred; the down arrow is its mirror.
  for (Integer r = 0; r < kH; ++r) {
    const Integer y = Down ? kH - 1 - r : r;
    for (Integer x = kW / 2 - r; x <= kW / 2 + r; ++x) c->SetPixels(x, y, clBtnShadow);
  }
  return bmp;
}

void TNsShellList::UpdateSortArrows() {
  const HWND header = HeaderHandle();
  if (!header) return;
  const bool themed = ThemesOn();
  for (Integer i = 0; i < Columns()->Count(); ++i) {
    HDITEMW hd;
    hd.mask = HDI_FORMAT;
    SendMessage(header, HDM_GETITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&hd));
    hd.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN | HDF_BITMAP | HDF_BITMAP_ON_RIGHT);
    if (i == FSortColumn) {
      if (themed) {
        hd.fmt |= FSortDescending ? HDF_SORTDOWN : HDF_SORTUP;
      } else {
        hd.mask |= HDI_BITMAP;
        hd.fmt |= HDF_BITMAP | HDF_BITMAP_ON_RIGHT;
        hd.hbm = (FSortDescending ? FArrowDown : FArrowUp)->Handle();
      }
    }
    SendMessage(header, HDM_SETITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&hd));
  }
}

void TNsShellList::ThemeChanged() {
  // New arrows reach the header before the old ones go.
  std::unique_ptr<TBitmap> up = MakeHeaderArrow(false), down = MakeHeaderArrow(true);
  std::swap(up, FArrowUp);
  std::swap(down, FArrowDown);
  UpdateSortArrows();
}

bool TNsShellList::IsCustomDrawn(TCustomDrawTarget Target, TCustomDrawStage Stage) {
  return (Target == dtItem && Stage == cdPrePaint) || TCustomListView::IsCustomDrawn(Target, Stage);
}

bool TNsShellList::CustomDrawItem(TListItem* Item, TCustomDrawState State, TCustomDrawStage Stage) {
  if (Stage == cdPrePaint)
    if (auto* item = dynamic_cast<TNsShellListItem*>(Item))
      ColourByAttributes(Canvas(), item->IsCompressed(), ColorCompressed(), item->IsEncrypted(), ColorEncrypted());
  return TCustomListView::CustomDrawItem(Item, State, Stage);
}

bool TNsShellTree::IsCustomDrawn(TCustomDrawTarget Target, TCustomDrawStage Stage) {
  return (Target == dtItem && Stage == cdPrePaint) || TCustomTreeView::IsCustomDrawn(Target, Stage);
}

bool TNsShellTree::CustomDrawItem(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage) {
  if (Stage == cdPrePaint)
    if (auto* node = dynamic_cast<TNsShellTreeNode*>(Node); node && IsValidNode(node))
      ColourByAttributes(Canvas(), node->IsCompressed(), Option(toColorCompressed), node->IsEncrypted(),
                         Option(toColorEncrypted));
  return TCustomTreeView::CustomDrawItem(Node, State, Stage);
}

bool TNsShellList::ItemHint(THintInfo& Info) {
  if (!ShowHint()) return false;
  auto* item = static_cast<TNsShellListItem*>(GetItemAt(Info.CursorPos.X, Info.CursorPos.Y));
  if (!item) return false;
  WideString tip;
  if (item->IsParentFolder()) {
    tip = Path();
  } else {
    FNavigator->SetObjectIDList(item->Pidl());
    tip = FNavigator->GetInfoTip(true);
  }
  if (tip.empty()) return false;
  const TRect bounds = item->DisplayRect(drBounds);
  Info.HintStr = tip;
  Info.CursorRect = bounds;
  Info.HintPos = ClientToScreen(TPoint(bounds.Left + GetSystemMetrics(SM_CXCURSOR),
                                       bounds.Top + GetSystemMetrics(SM_CYCURSOR)));
  Info.HintMaxWidth = ClientWidth();
  return true;
}
