// The about box.
#include "app/dialogs/frmabout.h"

#include "app/dialogs/dlgcommon.h"
#include "app/main/uitexts.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

// Shows a fixed-size box with the program's name and version and two clickable addresses. The
// constructor builds the controls and fills in the texts that do not depend on the language,
// FormShow looks up the translated ones, and clicks on L4 and L6 pass the addresses to the shell.
// The two constants serve both as label text and as the target that is opened, so what is shown
// and what is opened stay the same.
const char16_t* const GtHomePage = u"https://gimro-tal.example.org/";
const char16_t* const GtSupportMail = u"support@gimro-tal.example.org";

TfrmAbout::TfrmAbout(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmAbout");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetClientWidth(360);
  SetClientHeight(190);
  Im1 = new TImage(this);
  Im1->SetName(u"Im1");
  Im1->SetParent(this);
  Im1->SetBounds(12, 12, 32, 32);
  L1 = MakeLabel(this, u"L1", 60, 12);
  L2 = MakeLabel(this, u"L2", 60, 34);
  L2->SetCaption(u"An image viewer and editor");
  L3 = MakeLabel(this, u"L3", 60, 70);
  L4 = MakeLabel(this, u"L4", 150, 70);
  L5 = MakeLabel(this, u"L5", 60, 96);
  L6 = MakeLabel(this, u"L6", 150, 96);
  for (TLabel* L : {L1, L2, L4, L6}) L->SetWidth(200);
  L4->SetCaption(GtHomePage);
  L6->SetCaption(GtSupportMail);
  // A blue font and a hand pointer mark these two labels as links.
  for (TLabel* L : {L4, L6}) {
    L->SetCursor(crHandPoint);
    L->Font()->SetColor(clBlue);
  }
  L4->OnClick = [this](TObject* S) { L4Click(S); };
  L6->OnClick = [this](TObject* S) { L6Click(S); };
  btnOK = MakeButton(this, u"btnOK", 140, 150, mrOk);
  // MakeButton has made this the default button because of mrOk; with the cancel role added, Esc
  // closes the box as well as Enter.
  btnOK->SetCancel(true);
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [](TObject*, TCloseAction&) { PlayCloseClick(); };
}

void TfrmAbout::FormShow(TObject*) {
  // These lookups run at every show, so a reused form takes its texts afresh each time.
  btnOK->SetCaption(SetString("btnOK"));
  SetCaption(SetString("frmAboutCaption"));
  L1->SetCaption(u"Gimro-Tal " + SetString("Version") + u" 3.6.589");
  L3->SetCaption(SetString("Homepage") + u":");
  L5->SetCaption(SetString("Email") + u":");
}

void TfrmAbout::L4Click(TObject*) { ShellExecuteW(Handle(), u"open", GtHomePage, u"", u"", SW_RESTORE); }

// "mailto:" and the address with nothing between them, as mail programs expect.
void TfrmAbout::L6Click(TObject*) {
  ShellExecuteW(Handle(), u"open", WideString(u"mailto:") + GtSupportMail, u"", u"", SW_RESTORE);
}
