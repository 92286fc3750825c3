// The histogram dialog.
#include "app/dialogs/frmhistogram.h"

#include "app/dialogs/dlgcommon.h"
#include "app/main/uitexts.h"
#include "imaging/proc/iehistogrambox.h"
#include "imaging/proc/ziduzuvproc.h"
#include "platform/ui/stdctrls/stdctrls.h"

// Shows a histogram with a combo box that selects the channel. The histogram box draws from the
// ZiduzUvProc1 attached to it in the constructor. FormShow refills the combo box with translated
// names, restores the selection from Channel and calls CB1Change, which both the first display and
// later user choices go through.
TfrmHistogram::TfrmHistogram(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmHistogram");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetClientWidth(300);
  SetClientHeight(250);
  ZiduzUvProc1 = new TZiduzUvProc(this);
  HistogramBox1 = new THistogramBox(this);
  HistogramBox1->SetName(u"HistogramBox1");
  HistogramBox1->SetParent(this);
  HistogramBox1->SetBounds(10, 10, 280, 160);
  HistogramBox1->SetBackground(clSilver);
  HistogramBox1->SetAttachedZiduzUvProc(ZiduzUvProc1);
  L1 = MakeLabel(this, u"L1", 10, 184);
  CB1 = new TComboBox(this);
  CB1->SetName(u"CB1");
  CB1->SetParent(this);
  CB1->SetBounds(110, 180, 120, 22);
  btnOK = MakeButton(this, u"btnOK", 110, 215, mrOk);
  btnOK->SetCancel(true);
  CB1->OnChange = [this](TObject* S) { CB1Change(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [](TObject*, TCloseAction&) { PlayCloseClick(); };
}

void TfrmHistogram::FormShow(TObject*) {
  btnOK->SetCaption(SetString("btnOK"));
  L1->SetCaption(SetString("Channel"));
  SetCaption(SetString("frmHistogramCaption"));
  CB1->Items()->Clear();
  for (const char* K : {"RGBGray", "Red", "Green", "Blue"}) CB1->Items()->Add(SetString(K));
  CB1->SetItemIndex(Channel);
  // Called directly so that the histogram is brought up to date at every show, without counting on
  // the index assignment to raise OnChange.
  CB1Change(CB1);
}

void TfrmHistogram::CB1Change(TObject*) {
  // An index of -1, meaning no selection, leaves the previous channel in force and keeps the array
  // index below valid.
  if (CB1->ItemIndex() >= 0) Channel = CB1->ItemIndex();
  // The order must match the names added in FormShow: index 2 is "Green" there and hkGreen here.
  static const THistogramKindItem Kinds[] = {hkGray, hkRed, hkGreen, hkBlue};
  HistogramBox1->SetHistogramKind(THistogramKind{Kinds[Channel]});
  HistogramBox1->Update();
}
