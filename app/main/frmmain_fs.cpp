// Showing a picture full screen with its information text and a transition,
// and opening the slideshow and album dialog.
#include <algorithm>

#include "app/dialogs/frmfs.h"
#include "app/dialogs/frmslideshow.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "app/main/frmmain_save.h"
#include "app/main/uitexts.h"
#include "controls/frames/fcstatus.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/view/ietransitions.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/strutils.h"
#include "platform/base/threads.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/extctrls.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/dialogs/dialogs.h"

// Shows one picture at a time on a single full-screen form, and opens the dialog shared by
// slideshow and album. Both forms are created on first use and then reused, so nearly everything
// visible on them is set again from the settings at each call. DisplayFX runs in a fixed order:
// colours and text first, then the form's bounds and the picture's place, and last the picture
// itself with an optional transition. A running slideshow is recognised by the full-screen form's
// timer tag, which changes the text shown.
TfrmFS* TfrmMain::FullScreen() {
  if (!frmFS) frmFS = new TfrmFS(this);
  return frmFS;
}

bool TfrmMain::FullScreenVisible() { return frmFS && frmFS->Visible(); }

void TfrmMain::mnuFSClick(TObject*) {
  if (TfrmChild* C = ActiveChild()) DisplayFX(C->IE1);
}

void TfrmMain::DisplayFX(TZiduzUvView* View) {
  if (!View) return;
  PlayClick(u"ctclick.wav");
  TfrmFS* F = FullScreen();
  const TColor Back = Ini.Int(u"FSBackgrCol");
  F->SetColor(Back);
  F->IE3->SetBackground(Back);
  F->Text->SetVisible(Ini.Bool(u"FSShowInfo"));
  F->Text->SetColor(Back);
  F->Text->Font()->SetColor(Ini.Int(u"FSTxtCol"));
  // A document's picture shows whole, with its objects.
  TIEBitmap Flat;
  TIEBitmap* B = WholePicture(View, Flat);
  // A document view's hint is the file name followed by "|"; a slideshow's
  // is the file name alone.
  WideString Name = static_cast<TControl*>(View)->Hint();
  const bool Show = F->Timer1->Tag() != 0;
  // The empty test matters because pop_back on an empty string is undefined. A hint of "sun.jpg|"
  // becomes "sun.jpg".
  if (!Show && !Name.empty()) Name.pop_back();
  const WideString Line1 = u" " + Name;
  const WideString Line2 = u" " + IntToStr(B->Width()) + u" x " + IntToStr(B->Height()) + u" " + SetString("pixels");
  WideString Line3;
  if (!Show) Line3 = u" " + FcStatus2->Caption();
  else if (SlideShowWindowExists && frmSlideShow)
    Line3 = u" " + SetString("FileOf") + u": " + IntToStr(frmSlideShow->ShowPosition + 1) + u"/" +
            IntToStr(frmSlideShow->EntryCount());
  // TextTst serves as a ruler: each caption is set and the resulting size read back before the
  // next one replaces it.
  F->TextTst->SetCaption(Line1);
  const Integer W1 = F->TextTst->Width();
  F->TextTst->SetCaption(Line2);
  const Integer W2 = F->TextTst->Width();
  const Integer LineHeight = F->TextTst->Height();
  F->Text->SetWidth(std::max(W1, W2));
  F->Text->SetHeight(3 * LineHeight);
  F->Text->SetCaption(Line1 + u"\r" + Line2 + u"\r" + Line3);
  const Integer SW = Screen->Width(), SH = Screen->Height();
  const Integer TW = F->Text->Width(), TH = F->Text->Height();
  // Values 1 to 4 pick the corners top left, top right, bottom left and bottom right. On a 1920 x
  // 1080 screen a 300 x 60 text in case 4 lands at 1620, 1020.
  switch (Ini.Int(u"FSTxtPosition")) {
    case 1: F->Text->SetBounds(0, 0, TW, TH); break;
    case 2: F->Text->SetBounds(SW - TW, 0, TW, TH); break;
    case 3: F->Text->SetBounds(0, SH - TH, TW, TH); break;
    case 4: F->Text->SetBounds(SW - TW, SH - TH, TW, TH); break;
    default: break;  // the text stays where it was
  }
  F->SetBounds(0, 0, SW, SH);
  if (!F->ShowPending) F->Show();
  F->Text->BringToFront();
  // Only a picture smaller than the screen both ways is centred at its own size: 800 x 600 on 1920
  // x 1080 goes to 560, 240. The alignment is dropped first, since an aligned control does not
  // keep bounds given to it.
  if (B->Width() < SW && B->Height() < SH) {
    F->IE3->SetAlign(alNone);
    F->IE3->SetBounds((SW - B->Width()) / 2, (SH - B->Height()) / 2, B->Width(), B->Height());
  } else {
    F->IE3->SetAlign(alClient);
  }
  Integer Effect = 0;
  if (Ini.Bool(u"MRandomize")) {
    // The generator every random effect shares; the last effect of the table
    // is never chosen.
    IESetRandSeed(GetTickCount());
    // Adding 1 keeps 0, which means no effect below, out of the draw.
    Effect = IERandom(186) + 1;
  } else if (Ini.Int(u"MEffect") > 0) {
    Effect = static_cast<Byte>(Ini.Int(u"MEffect"));
  }
  if (Effect > 0) {
    // The start has to be captured while the old picture is still in place; after Assign there
    // would be nothing to change from.
    F->IE3->CaptureTransitionStart();
    F->IE3->GetIEBitmap()->Assign(B);
    F->IE3->Update();
    F->IE3->RunTransition(static_cast<TIETransitionType>(Effect), Ini.Int(u"MDelay") * 100);
  } else {
    F->IE3->GetIEBitmap()->Assign(B);
    F->IE3->Update();
  }
  Application->ProcessMessages();
}

void TfrmMain::mnuSlideClick(TObject* Sender) {
  if (!frmSlideShow) {
    frmSlideShow = new TfrmSlideShow(this);
    SlideShowWindowExists = true;
    // The callback reads the member when it is called, not a pointer copied now.
    frmSlideShow->WriteAlbum = [this] { WriteAlbum(frmSlideShow); };
  }
  TfrmSlideShow* D = frmSlideShow;
  const bool Album = Sender == Item("mnuIndex");
  D->SetTag(Album ? 2 : 1);
  // A stored size that is zero or too small is raised to the dialog's minimum.
  D->SetBounds(Ini.Int(u"SlideShowLeft"), Ini.Int(u"SlideShowTop"), std::max(Ini.Int(u"SlideShowWidth"), D->MinWidth),
               std::max(Ini.Int(u"SlideShowHeight"), D->MinHeight));
  D->Gr1->SetVisible(!Album);
  D->Gr2->SetVisible(Album);
  for (TSpeedButton* R : {D->R1, D->R2, D->R3, D->R4}) R->SetVisible(Album);
  D->btnOpenS->SetVisible(!Album);
  D->btnSaveS->SetVisible(!Album);
  if (Album) {
    D->EAlbDir->SetText(Ini.Str(u"AlbumDir"));
  } else {
    const Integer Direction = Ini.Int(u"SlideShowDirection");
    // A stored direction outside 1 to 3 leaves all three buttons unchecked.
    D->RB1->SetChecked(Direction == 1);
    D->RB2->SetChecked(Direction == 2);
    D->RB3->SetChecked(Direction == 3);
    D->Loop->SetChecked(Ini.Bool(u"SlideShowLoop"));
    D->DelayUD->SetPosition(Ini.Int(u"SlideShowDelay"));
  }
  GtShowDialogForm(D);
}
