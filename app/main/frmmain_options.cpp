// The options command: the settings into the options dialog, and after OK
// back into the settings, the interface language and the associations.
#include <functional>
#include <vector>

#include "app/dialogs/frmoptions.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "controls/frames/fcpanel.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

namespace {

// One entry of the settings and the control that edits it.
struct TBinding {
  // Load copies a setting into its control and Store copies it back; both take the settings by
  // writable reference, so one type fits the two directions.
  std::function<void(TSettings&)> Load, Store;
};

// The table is built afresh on each call and holds raw pointers to the controls of D, so D must
// exist and outlive the returned vector. A new option needs one line here to be both loaded and
// stored.
std::vector<TBinding> Bindings(TfrmOptions* D) {
  std::vector<TBinding> B;
  // The helpers reach B by reference because they run only inside this function; the inner lambdas
  // run after it returns, so they copy the key and the control pointer.
  auto Colour = [&B](const char16_t* N, TFcPanel* P) {
    B.push_back({[N, P](TSettings& S) { P->SetColor(S.Int(N)); }, [N, P](TSettings& S) { S.Int(N) = P->Color(); }});
  };
  auto Track = [&B](const char16_t* N, TTrackBar* T) {
    B.push_back({[N, T](TSettings& S) { T->SetPosition(S.Int(N)); },
                 [N, T](TSettings& S) { S.Int(N) = T->Position(); }});
  };
  auto Up = [&B](const char16_t* N, TUpDown* U) {
    B.push_back({[N, U](TSettings& S) { U->SetPosition(S.Int(N)); },
                 [N, U](TSettings& S) { S.Int(N) = U->Position(); }});
  };
  auto Check = [&B](const char16_t* N, TCheckBox* C) {
    B.push_back({[N, C](TSettings& S) { C->SetChecked(S.Bool(N)); },
                 [N, C](TSettings& S) { S.Bool(N) = C->Checked(); }});
  };
  auto Index = [&B](const char16_t* N, TComboBox* C) {
    B.push_back({[N, C](TSettings& S) { C->SetItemIndex(S.Int(N)); },
                 [N, C](TSettings& S) { S.Int(N) = C->ItemIndex(); }});
  };
  auto Text = [&B](const char16_t* N, TEdit* E) {
    // Only the first 255 characters reach the edit box, so a longer setting, say 300 characters,
    // is shortened to 255 once OK stores it back.
    B.push_back({[N, E](TSettings& S) { E->SetText(S.Str(N).substr(0, 255)); },
                 [N, E](TSettings& S) { S.Str(N) = E->Text(); }});
  };
  Track(u"JPEG_Q", D->TB13);
  // The trackbar holds thousandths: the save commands divide this setting by 1000, so position 50
  // becomes a rate of 0.05.
  Track(u"JPEG2000_R", D->TB1);
  Colour(u"ThBackgrCol", D->colBackgr);
  Colour(u"ThCellCol", D->colCell);
  Colour(u"ThSelCol", D->colSelected);
  Colour(u"ThFileBackgrCol", D->colFileBackgr);
  Colour(u"ThInfoCol", D->colRow);
  Colour(u"ThFNCol", D->colFN);
  Up(u"TSize", D->E1UD);
  Check(u"ShowTRow1", D->CB_showrow1);
  Check(u"ShowTRow2", D->CB_showrow2);
  Up(u"IndxColumns", D->EColumnsUD);
  Up(u"IndxRows", D->ERowsUD);
  Up(u"IndxThSize", D->ThSizeUD);
  Up(u"IndxImSize", D->ImSizeUD);
  Check(u"IndxImResize", D->CBResize);
  Colour(u"IndxBackgrCol", D->colBackgr2);
  Colour(u"IndxCellCol", D->colCell2);
  Colour(u"IndxFileBackgrCol", D->colFileBackgr2);
  Colour(u"IndxHeadline", D->colHeadline);
  Colour(u"IndxFNCol", D->colFN2);
  Text(u"MHost", D->E4);
  Text(u"MUserID", D->E5);
  Text(u"MFromName", D->E6);
  Text(u"MFromAddress", D->E7);
  Index(u"ZoomFilter", D->CB_Zoom);
  // The row number itself is the setting. After a successful Save As, 1 opens the copy in the
  // window it was saved from and 2 opens it without naming a window, so the rows must keep their
  // order.
  Index(u"OpenASave", D->CB_OpenAfter);
  Check(u"Sound", D->CB_Sound);
  Check(u"ConfirmDel", D->CB_ConfirmDel);
  Check(u"JumpToNext", D->CB_JumpToNext);
  Check(u"OneInstance", D->CB_OneInstance);
  Index(u"MEffect", D->CB_effects);
  Up(u"MDelay", D->E2UD);
  Check(u"MRandomize", D->CB_Randomize);
  Check(u"FSShowInfo", D->CB_showinfo);
  // The position buttons carry the numbers 1 to 4; none checked keeps the setting.
  TRadioButton* const Positions[4] = {D->RB_LT, D->RB_RT, D->RB_LB, D->RB_RB};
  B.push_back({[Positions](TSettings& S) {
                 // A setting of 3 checks the button tagged 3 and clears the others; a value that
                 // matches no tag clears all four.
                 for (TRadioButton* R : Positions) R->SetChecked(R->Tag() == S.Int(u"FSTxtPosition"));
               },
               [Positions](TSettings& S) {
                 for (TRadioButton* R : Positions)
                   if (R->Checked()) S.Int(u"FSTxtPosition") = static_cast<Integer>(R->Tag());
               }});
  Colour(u"FSTxtCol", D->colTxtFs);
  Colour(u"FSBackgrCol", D->colBackgrFS);
  return B;
}

}  // namespace

void TfrmMain::LoadOptions() {
  for (const TBinding& B : Bindings(frmOptions)) B.Load(Ini);
}

void TfrmMain::StoreOptions() {
  for (const TBinding& B : Bindings(frmOptions)) B.Store(Ini);
}

void TfrmMain::mnuPropertiesClick(TObject* Sender) {
  // A sender that is not a button gives null here, and the page -1 then leaves the dialog on its
  // current page.
  const auto* B = dynamic_cast<TButton*>(Sender);
  RunOptions(B ? static_cast<Integer>(B->Tag()) : -1);
}

void TfrmMain::RunOptions(Integer Page) {
  // The dialog is created once and reused, so LoadOptions must run before each showing to replace
  // edits left by a cancelled one.
  if (!frmOptions) frmOptions = new TfrmOptions(this);
  TfrmChild* C = ActiveChild();
  // The album and full-screen pages have no tab: only a page index reaches them.
  if (Page >= 0) frmOptions->PageControls->SetActivePageIndex(Page);
  LoadOptions();
  frmOptions->DrawTExample();
  if (GtShowDialogForm(frmOptions) != mrOk) return;
  if (C && frmOptions->CB_Zoom->Tag() == 1) {
    // The row is cast straight to the filter type, so the combo's rows must follow the order of
    // TResampleFilter.
    C->IE1->SetZoomFilter(static_cast<TResampleFilter>(frmOptions->CB_Zoom->ItemIndex()));
    C->IE1->Update();
  }
  TTBCustomItem* Zooms = Item("mnuZoom");
  const Integer Z = frmOptions->CB_DefaultZoom->ItemIndex();
  // The setting takes the menu item's tag, not the row: row 2 stores the tag of the third item
  // under mnuZoom. With no row chosen, or one past the menu's end, the old value stays.
  if (Zooms && Z >= 0 && Z < Zooms->Count()) Ini.Int(u"ZoomToOpen") = static_cast<Integer>(Zooms->Items(Z)->Tag());
  Ini.Int(u"ZoomFilter") = frmOptions->CB_Zoom->ItemIndex();
  Ini.Int(u"OpenASave") = frmOptions->CB_OpenAfter->ItemIndex();
  Writeini();
  SetSysLanguage();
  ResetLanguage();
  // This reads the controls after the language reset, so ZoomFilter and OpenASave end up as their
  // combos stand now.
  StoreOptions();
  frmOptions->ReWriteExtensions();
  // StoreOptions has changed the settings since the first write, so they are written again.
  Writeini();
}
