// The merge dialog.
#include "app/dialogs/frmmerge.h"

#include "app/dialogs/dlgcommon.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "app/main/frmmain_save.h"
#include "app/main/uitexts.h"
#include "controls/frames/fcpanel.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/strutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/itemviews/listview.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

// Builds a dialog that lists the other open documents no larger than the active one and offers a
// transparency and a key colour for the merge. Each activation refills the list and selects its
// first entry. That selection runs ListView1SelectItem, which stores the document index in the
// list's Tag and sets the swatch colour; callers then read the choice through HasChoice and
// ChosenIndex. The percentage shown comes from MergePercent: 255 gives 100, while 127 (49.8) and
// 128 (50.2) both give 50.
Integer MergePercent(Integer Position) { return static_cast<Integer>(Round(Position * 100.0 / 255.0)); }

namespace {

TGroupBox* MakeGroup(TForm* Form, const char16_t* Name, Integer Left, Integer Top, Integer Width, Integer Height) {
  auto* G = new TGroupBox(Form);
  G->SetName(Name);
  G->SetParent(Form);
  G->SetBounds(Left, Top, Width, Height);
  return G;
}

// Returns null when there is no main window, when Index is out of range (the -1 of an unreadable
// entry included), or when the child is not a TfrmChild, so callers must test the result.
TfrmChild* Document(Integer Index) {
  if (!frmMain || Index < 0 || Index >= frmMain->MDIChildCount()) return nullptr;
  return dynamic_cast<TfrmChild*>(frmMain->MDIChildren(Index));
}

}  // namespace

TfrmMerge::TfrmMerge(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmMerge");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  SetClientWidth(360);
  SetClientHeight(330);
  Gr1 = MakeGroup(this, u"Gr1", 8, 8, 344, 150);
  ListView1 = new TListView(this);
  ListView1->SetName(u"ListView1");
  ListView1->SetParent(Gr1);
  ListView1->SetBounds(8, 18, 328, 124);
  ListView1->SetViewStyle(vsReport);
  ListView1->SetShowColumnHeaders(false);
  ListView1->SetReadOnly(true);
  ListView1->SetRowSelect(true);
  ListView1->SetHideSelection(false);
  ListView1->Columns()->Add();
  // The zero-width column keeps the document index out of sight; the index travels with its row as
  // the first subitem.
  ListView1->Columns()->Add()->SetWidth(0);
  ListView1->OnSelectItem = [this](TObject* S, TListItem* I, bool Sel) { ListView1SelectItem(S, I, Sel); };
  Gr2 = MakeGroup(this, u"Gr2", 8, 164, 344, 60);
  TrackBar1 = new TTrackBar(this);
  TrackBar1->SetName(u"TrackBar1");
  TrackBar1->SetParent(Gr2);
  TrackBar1->SetBounds(8, 18, 328, 34);
  TrackBar1->SetMin(0);
  TrackBar1->SetMax(255);
  TrackBar1->SetPageSize(1);
  TrackBar1->OnChange = [this](TObject* S) { TrackBar1Change(S); };
  Gr3 = MakeGroup(this, u"Gr3", 8, 230, 344, 56);
  cbUseTransparent = new TCheckBox(this);
  cbUseTransparent->SetName(u"cbUseTransparent");
  cbUseTransparent->SetParent(Gr3);
  cbUseTransparent->SetBounds(8, 22, 250, 20);
  // Over the group, where its title names it.
  btnColor = MakeColorSwatch(this, 288, 250, clWhite);
  btnOK = MakeButton(this, u"btnOK", 180, 296, mrOk);
  btnCancel = MakeButton(this, u"btnCancel", 272, 296, mrCancel);
  OnActivate = [this](TObject* S) { FormActivate(S); };
  OnClose = [](TObject*, TCloseAction&) { PlayCloseClick(); };
}

void TfrmMerge::FormActivate(TObject*) {
  btnOK->SetCaption(SetString("btnOK"));
  btnCancel->SetCaption(SetString("btnCancel"));
  Gr1->SetCaption(u" " + SetString("SourceImage") + u" ");
  Gr3->SetCaption(u" " + SetString("TranspColor") + u" ");
  cbUseTransparent->SetCaption(SetString("UseTranspColor"));
  static_cast<TControl*>(ListView1)->SetHint(u"|" + SetString("MergeListHint"));
  TfrmChild* Active = Document(0);
  SetCaption(SetString("frmMergeCaption") + u" " + (Active ? Active->Caption() : WideString()));
  // Called directly because the title must carry its text and percentage even if the slider never
  // moves.
  TrackBar1Change(TrackBar1);

  ListView1->Items()->Clear();
  ListView1->Columns()->Items(0)->SetWidth(ListView1->ClientWidth());
  ListView1->Columns()->Items(1)->SetWidth(0);
  if (Active) {
    TIEBitmap* A = Active->IE1->GetIEBitmap();
    // Starts at 1 because document 0 is the active picture, the one merged onto.
    for (Integer I = 1; I < frmMain->MDIChildCount(); ++I) {
      TfrmChild* C = Document(I);
      if (!C) continue;
      // A picture is merged whole, whichever of its layers is current.
      TIEBitmap* B = C->IE1->Layers(0)->Bitmap;
      // Equal sizes pass: over an 800x600 picture, another 800x600 is listed, but 801x10 is not.
      if (B->Width() > A->Width() || B->Height() > A->Height()) continue;
      TListItem* It = ListView1->Items()->Add();
      It->SetCaption(C->Caption());
      It->SubItems()->Add(IntToStr(I));
    }
  }
  // Must follow the filling loop, since the selection handler reads the index from the subitem.
  // With an empty list nothing is selected and the Tag keeps its earlier value, so HasChoice has
  // to be asked before ChosenIndex.
  if (ListView1->Items()->Count() > 0) ListView1->Items()->Item(0)->SetSelected(true);
  if (ListView1->CanFocus()) ListView1->SetFocus();
}

void TfrmMerge::ListView1SelectItem(TObject*, TListItem* Item, bool Selected) {
  // Deselection is reported here too; ignoring it keeps the Tag and the colour of the last chosen
  // entry.
  if (!Item || !Selected || Item->SubItems()->Count() < 1) return;
  ListView1->SetTag(StrToIntDef(Item->SubItems()->Strings(0), -1));
  TfrmChild* C = Document(static_cast<Integer>(ListView1->Tag()));
  if (!C) return;
  // The key colour offered is a corner of what is merged: the whole picture.
  TIEBitmap Flat;
  // Several layers are first rendered into a temporary bitmap; a single layer needs no such copy
  // and is read directly.
  if (C->IE1->LayersCount() > 1) {
    RenderFlattened(C->IE1, &Flat);
    btnColor->SetColor(Flat.GetVclBitmap()->TransparentColor());
  } else {
    btnColor->SetColor(C->IE1->GetBitmap()->TransparentColor());
  }
}

void TfrmMerge::TrackBar1Change(TObject*) {
  Gr2->SetCaption(u" " + SetString("Transparency") + u" " + IntToStr(MergePercent(TrackBar1->Position())) + u"% ");
}

Integer TfrmMerge::ItemCount() const { return ListView1->Items()->Count(); }

WideString TfrmMerge::ItemCaption(Integer Index) const { return ListView1->Items()->Item(Index)->Caption(); }

// Goes through the list's own selection, so Tag and swatch follow as they do for a click. Index
// must lie in 0 .. ItemCount() - 1.
void TfrmMerge::ChooseItem(Integer Index) { ListView1->Items()->Item(Index)->SetSelected(true); }

bool TfrmMerge::HasChoice() const { return ListView1->Selected() != nullptr; }

Integer TfrmMerge::ChosenIndex() const { return static_cast<Integer>(ListView1->Tag()); }
