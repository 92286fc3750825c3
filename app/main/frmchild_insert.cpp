// Placing the floating picture of a paste or a merge into the document's
// picture. The floating picture carries its own pixels: the clipboard is
// never used to move them, so the user's clipboard stays as it was.
#include <algorithm>

#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "controls/frames/fcstatus.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/core/geometry/ieresample.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/ui/windows/forms.h"

void SelectPictureRect(TZiduzUvView* V, Integer X1, Integer Y1, Integer X2, Integer Y2) {
  const TIESelectionBase Base = V->SelectionBase();
  V->SetSelectionBase(iesbBitmap);
  V->Select(X1, Y1, X2, Y2, 0);
  V->SetSelectionBase(Base);
}

bool FloatingPart(TIEBitmap* Floating, const TRect& Covered, Integer PictureWidth, Integer PictureHeight,
                  TIEBitmap& Part, TRect& Target) {
  const Integer W = Covered.Right - Covered.Left, H = Covered.Bottom - Covered.Top;
  Target = TRect(std::max(Covered.Left, 0), std::max(Covered.Top, 0), std::min(Covered.Right, PictureWidth),
                 std::min(Covered.Bottom, PictureHeight));
  if (!Floating || Floating->IsEmpty() || W <= 0 || H <= 0 || Target.Right <= Target.Left ||
      Target.Bottom <= Target.Top)
    return false;
  TIEBitmap Whole;
  if (!Whole.Allocate(W, H, Floating->PixelFormat())) return false;
  IEStretchNearest(Floating, &Whole);
  if (Floating->HasAlphaChannel()) IEStretchNearest(Floating->GetAlphaChannel(), Whole.GetAlphaChannel());
  const Integer PW = Target.Right - Target.Left, PH = Target.Bottom - Target.Top;
  if (!Part.Allocate(PW, PH, Whole.PixelFormat())) return false;
  Whole.CopyPaletteTo(&Part);
  const Integer SX = Target.Left - Covered.Left, SY = Target.Top - Covered.Top;
  Whole.CopyRectTo(&Part, SX, SY, 0, 0, PW, PH);
  if (Whole.HasAlphaChannel()) Whole.GetAlphaChannel()->CopyRectTo(Part.GetAlphaChannel(), SX, SY, 0, 0, PW, PH);
  return true;
}

namespace {

// Mode 2: the floating picture over the covered part of the picture, its
// key colour left out and the rest as transparent as asked, made in a view
// of its own with the floating picture as a second layer.
void ComposeWithKeyColor(TZiduzUvView* Picture, TIEBitmap* Part, TColor Key, Integer Transparency,
                         TIEBitmap& Result) {
  TZiduzUvView Work(nullptr);
  if (frmMain) Work.SetOnProgress([](TObject* S, Integer P) { frmMain->Progress(S, P); });
  Work.SetZoom(Picture->Zoom());
  Picture->CopySelectionTo(&Work);
  Work.LockPaint();
  Work.AddLayer();
  TZiduzUvProc* P = Work.GetProc();
  P->SetAutoUndo(false);
  P->Merge(Part, 0);
  // The key colour is a platform colour (red in the low byte); the range
  // takes blue there.
  const auto K = static_cast<Cardinal>(ColorToRGB(Key));
  const Cardinal Packed = ((K & 0xFF) << 16) | (K & 0xFF00) | ((K >> 16) & 0xFF);
  P->SetTransparentColors(Packed, Packed, 0);
  Work.Layers(1)->Transparency = 255 - Transparency;
  Work.MergeLayers(0, 1, true);
  Work.UnlockPaintQuiet();
  Result.Assign(Work.GetIEBitmap());
}

}  // namespace

void TfrmChild::Insert() {
  if (!frmMain) return;
  frmMain->HardWait();
  Application->ProcessMessages();
  IE1->Deselect();
  IE1->SetSelectionOptions({});
  frmMain->FcStatus3->SetCaption(u"");
  frmMain->Wait();
  // The rectangle the floating picture covers, in picture pixels; a part
  // lying beside the picture is left out rather than squeezed in.
  const TRect Covered(IE1->ClientToImageX(IE2->Left()), IE1->ClientToImageY(IE2->Top()),
                      IE1->ClientToImageX(IE2->Left() + IE2->Width()), IE1->ClientToImageY(IE2->Top() + IE2->Height()));
  TIEBitmap Part;
  TRect Target;
  TIEBitmap* Picture = IE1->GetIEBitmap();
  if (InsertMode >= 1 && InsertMode <= 3 &&
      FloatingPart(IE2->GetIEBitmap(), Covered, Picture->Width(), Picture->Height(), Part, Target)) {
    IE2->SetSelectionVisible(false);
    SelectPictureRect(IE1, Target.Left, Target.Top, Target.Right, Target.Bottom);
    IE1->SetSelectionVisible(false);
    TZiduzUvProc* P = IE1->GetProc();
    if (InsertMode == 3) {
      P->SelPasteBitmapStretch(&Part, true);
    } else if (InsertMode == 1) {
      P->Merge(&Part, static_cast<Integer>(Round(FloatTransparency * 100.0 / 255.0)));
    } else {
      TIEBitmap Composed;
      ComposeWithKeyColor(IE1, &Part, KeyColor, FloatTransparency, Composed);
      P->SelPasteBitmapStretch(&Composed, true);
    }
  }
  IE1->Deselect();
  IE1->SetSelectionVisible(true);
  IE2->SetSelectionVisible(true);
  frmMain->FcStatus3->SetCaption(u"");
  IE2->SetVisible(false);
  for (const char* N : {"mnuText", "btnText", "mnuMerge", "mnuPasteToImage"})
    if (TTBCustomItem* It = frmMain->Item(N)) It->SetEnabled(true);
  // Paste onto the picture only while the clipboard holds a picture.
  frmMain->CheckClipbrd();
  InsertMode = 0;
  IE1->SetSelectionOptions(TIESelectionOptions{iesoAnimated, iesoSizeable, iesoMoveable, iesoSelectTranspLayers});
  frmMain->HardFinished();
}
