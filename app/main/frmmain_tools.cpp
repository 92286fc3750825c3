// The mouse tools of the tool bar, white balance, red-eye reduction and the
// split of a picture into its channels.
#include <algorithm>

#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/core/base/ieutils.h"
#include "imaging/core/messages/iemessages.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"

namespace {

// One tool of the tool bar. Its place in Tools counts: SetSelCursor stores the index plus 1 in the
// document's Tool.
struct TTool {
  const char* Button;
  TIEMouseInteract Interact;
  TCursor Cursor;  // 0: unchanged
};

// Keep the order, or change the numbers tested elsewhere with it: btnHand is tool 5 and btnText
// tool 7.
const TTool Tools[] = {
    {"btnRect", TIEMouseInteract{miSelect}, crCross},
    {"btnPoly", TIEMouseInteract{miSelectPolygon}, crCross},
    {"btnCirc", TIEMouseInteract{miSelectCircle}, crCross},
    {"btnMagic", TIEMouseInteract{miSelectMagicWand}, crCross},
    {"btnHand", TIEMouseInteract{miScroll}, 5},
    {"btnZoom", TIEMouseInteract{}, 1779},
    {"btnText", TIEMouseInteract{miMoveLayers}, 0},
};

// The weights add up to 100, so the result stays within 0 to 255, rounded down. For r 200, g 50, b
// 50 it is 8150 / 100 = 81.
Integer Luminance(const TRGB& P) { return (P.r * 21 + P.g * 71 + P.b * 8) / 100; }

}  // namespace

// Gives the lowest level at which the pixels up to and including it are at least as many as those
// above. With 3 pixels at level 10 and 1 at level 20, level 10 has 3 against 1 and is returned. An
// empty histogram gives 0. The sums are 64-bit because 256 counters of 32 bits could overflow a
// smaller one.
Integer HistogramMedian(const std::array<uint32_t, 256>& Counts) {
  uint64_t Remainder = 0, Sum = 0;
  for (uint32_t C : Counts) Remainder += C;
  if (Remainder == 0) return 0;
  for (Integer I = 0; I < 256; ++I) {
    Sum += Counts[static_cast<size_t>(I)];
    Remainder -= Counts[static_cast<size_t>(I)];
    if (Remainder <= Sum) return I;
  }
  return 255;
}

void TfrmMain::BindToolCommands() {
  for (const TTool& T : Tools) {
    // All tools share one handler, which tells them apart by the sender.
    Item(T.Button)->OnClick = [this](TObject* S) { btnRectClick(S); };
    Item(T.Button)->SetGroupIndex(1);
  }
  Item("mnuGetRGB")->OnClick = [this](TObject* S) { mnuGetRGBClick(S); };
  Item("mnuGetHSV")->OnClick = [this](TObject* S) { mnuGetHSVClick(S); };
  Item("mnuBalance")->OnClick = [this](TObject*) { WhiteBalance(); };
  Item("mnuRedEye")->OnClick = [this](TObject*) { RedEyeReduction(); };
}

void TfrmMain::btnRectClick(TObject* Sender) {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  // All are unchecked first because SetSelCursor finds the tool by its checked button and, with
  // two checked, would end on the later one.
  for (const TTool& T : Tools) Item(T.Button)->SetChecked(false);
  if (auto* It = dynamic_cast<TTBCustomItem*>(Sender)) It->SetChecked(true);
  // Stays 0 when SetSelCursor finds no checked button; the outline is then hidden.
  C->Tool = 0;
  SetSelCursor();
  if (C->Tool == 0) C->IE1->HideOutline(true);
  if (C->Tool == 7 && TextLayer) TextLayer();
}

// Applies the checked tool to the active document, so it also serves to give another document the
// tool in use.
void TfrmMain::SetSelCursor() {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  for (size_t I = 0; I < std::size(Tools); ++I) {
    const TTool& T = Tools[I];
    if (!Item(T.Button)->Checked()) continue;
    C->Tool = static_cast<Byte>(I + 1);
    if (C->Tool == 5) C->IE1->Deselect();
    C->IE1->SetMouseInteract(T.Interact);
    if (T.Cursor != 0) {
      C->IE1->SetCursor(T.Cursor);
      // The tag remembers the tool's cursor, from which GiveToolCursor restores it after a busy
      // state. A tool with cursor 0 leaves both cursor and tag to the tool before it.
      C->IE1->SetTag(T.Cursor);
    }
  }
}

// Shifts each channel so that its median meets the median of the luminance, measured in the
// selection or else the whole picture. With medians of 140, 120 and 100 and a luminance median of
// 122, the shifts are -18, 2 and 22.
void TfrmMain::WhiteBalance() {
  TfrmChild* C = ActiveChild();
  if (!C) return;
  HardWait();
  TZiduzUvView* V = C->IE1;
  TIEBitmap* B = V->GetIEBitmap();
  std::array<uint32_t, 256> R{}, G{}, Bl{}, L{};
  Integer X1 = 0, Y1 = 0, X2 = B->Width() - 1, Y2 = B->Height() - 1;
  if (V->Selected()) {
    // The selection's box may reach past the picture: only its pixels count.
    X1 = std::max(V->GetSelectionX1(), 0);
    Y1 = std::max(V->GetSelectionY1(), 0);
    X2 = std::min(V->GetSelectionX2(), B->Width() - 1);
    Y2 = std::min(V->GetSelectionY2(), B->Height() - 1);
  }
  // Any other pixel format leaves the histograms empty, so all medians and shifts are 0.
  if (B->PixelFormat() == ie24RGB)
    for (Integer Y = Y1; Y <= Y2; ++Y) {
      const auto* Row = static_cast<const TRGB*>(B->GetScanline(Y));
      for (Integer X = X1; X <= X2; ++X) {
        const TRGB& P = Row[X];
        ++R[P.r];
        ++G[P.g];
        ++Bl[P.b];
        ++L[static_cast<size_t>(Luminance(P))];
      }
    }
  // The selection only marks where to measure, so it is dropped before the shifts are applied.
  V->Deselect();
  const Integer ML = HistogramMedian(L);
  V->GetProc()->IntensityRGBall(ML - HistogramMedian(R), ML - HistogramMedian(G), ML - HistogramMedian(Bl));
  HardFinished();
}

void TfrmMain::RedEyeReduction() {
  TfrmChild* C = ActiveChild();
  if (!C || !C->IE1->Selected()) return;
  HardWait();
  TZiduzUvView* V = C->IE1;
  TZiduzUvProc* P = V->GetProc();
  P->ClearAllUndo();
  // Must precede the loop, which writes straight into the bitmap's rows. As older steps were
  // cleared, undo leads back to just before this command.
  P->SaveUndo(ieuImage);
  TIEBitmap* B = V->GetIEBitmap();
  const Integer X1 = std::max(V->GetSelectionX1(), 0), Y1 = std::max(V->GetSelectionY1(), 0);
  const Integer X2 = std::min(V->GetSelectionX2(), B->Width() - 1), Y2 = std::min(V->GetSelectionY2(), B->Height() - 1);
  // Membership is asked in picture pixels, whatever the zoom and scrolling,
  // pixels scrolled out of sight included.
  const TIESelectionBase Base = V->SelectionBase();
  V->SetSelectionBase(iesbBitmap);
  if (B->PixelFormat() == ie24RGB)
    for (Integer Y = Y1; Y <= Y2; ++Y) {
      auto* Row = static_cast<TRGB*>(B->GetScanline(Y));
      for (Integer X = X1; X <= X2; ++X) {
        if (!V->IsPointInSelection(X, Y)) continue;
        const Integer Lum = Luminance(Row[X]);
        // Only red that exceeds the luminance by more than 10 is lowered to it: r 200, g 50, b 50
        // has luminance 81, so r becomes 81. A grey pixel equals its luminance and stays.
        if (Lum + 10 < Row[X].r) Row[X].r = static_cast<Byte>(Lum);
      }
    }
  V->SetSelectionBase(Base);
  V->Update();
  V->Deselect();
  C->Changed(true);
  // ActiveWinChanged is not called here, so the undo commands are set directly.
  for (const char* N : {"mnuUndo", "btnUndo"}) Item(N)->SetEnabled(P->CanUndo());
  HardFinished();
}

// Opens three new documents, one for each channel, and leaves the source as it is. RGB planes are
// tinted in their own colour; HSV planes stay as split.
void TfrmMain::SplitChannels(bool HSV) {
  TfrmChild* S = ActiveChild();
  if (!S) return;
  HardWait();
  // The new names keep folder and extension and add the channel's text: cat.jpg becomes cat-, the
  // text, then .jpg. Nothing is written to disk here.
  const WideString Folder = ExtractFilePath(S->FileName), Ext = ExtractFileExt(S->FileName);
  const WideString Base = ChangeFileExt(ExtractFileName(S->FileName), u"") + u"-";
  const Byte Msgs[2][3] = {{16, 17, 18}, {10, 11, 12}};
  TfrmChild* Docs[3];
  for (Integer K = 0; K < 3; ++K) {
    WideString Text = IEGetMessage(Msgs[HSV ? 1 : 0][K], msSystem);
    if (HSV && K == 1) Text.erase(std::remove(Text.begin(), Text.end(), u'.'), Text.end());
    Docs[K] = new TfrmChild(Application);
    Docs[K]->FileName = Folder + Base + Text + Ext;
    Docs[K]->SetCaption(ExtractFileName(Docs[K]->FileName));
  }
  Application->ProcessMessages();
  // These bitmaps belong to the new views, so the split fills the documents directly and each view
  // needs its Update afterwards.
  TIEBitmap* T[3] = {Docs[0]->IE1->GetIEBitmap(), Docs[1]->IE1->GetIEBitmap(), Docs[2]->IE1->GetIEBitmap()};
  if (HSV) S->IE1->GetProc()->SplitToHSVChannels(T[0], T[1], T[2]);
  else S->IE1->GetProc()->SplitToRGBChannels(T[0], T[1], T[2]);
  // Row K spares its own channel and takes 255 from the other two, which leaves them nothing: grey
  // 90, 90, 90 under the first row becomes 90, 0, 0.
  static const Integer Tint[3][3] = {{0, -255, -255}, {-255, 0, -255}, {-255, -255, 0}};
  for (Integer K = 0; K < 3; ++K) {
    TfrmChild* D = Docs[K];
    D->IE1->Update();
    if (!HSV) {
      TZiduzUvProc* P = D->IE1->GetProc();
      // A tint needs colour: the grey plane becomes 24-bit first.
      if (T[K]->PixelFormat() != ie24RGB) P->ConvertTo24Bit();
      P->IntensityRGBall(Tint[K][0], Tint[K][1], Tint[K][2]);
      // Tinting is part of making the document, so its undo steps and its changed mark are
      // removed, in this order after the last edit.
      P->ClearAllUndo();
      D->Changed(false);
    }
    D->LoadedOnce = true;
  }
  for (TfrmChild* D : Docs) {
    D->Show();
    D->IE1->SetVisible(true);
    ResizeChild(D, false, -1);
  }
  ActiveWinChanged(this);
  HardFinished();
}

void TfrmMain::mnuGetRGBClick(TObject*) { SplitChannels(false); }
void TfrmMain::mnuGetHSVClick(TObject*) { SplitChannels(true); }
