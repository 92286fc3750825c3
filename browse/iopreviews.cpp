// The save-parameters dialog: the form, its working copy and the live preview.
#include "browse/iopreviews.h"

#include "browse/iopreviews_pages.h"
#include "imaging/core/base/ieutils.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/classes.h"
#include "platform/base/strutils.h"
#include "platform/ui/dialogs/dialogs.h"

// Lets the user tune saving options while a picture is shown beside a trial result of saving it.
// IEExecutePreviewsDialog fills the form from a request and runs it modally, and FormActivate then
// picks the visible pages and loads their controls. The pages edit the working copy FWork, from
// which UpdatePreview makes the result view and the size text; OK and Apply carry the active
// page's fields into the caller's record FParams. FReady is the shared switch that keeps the
// change handlers quiet while code, and not the user, sets the controls.
void IEInstallPreviewsDialog() { IEShowPreviewsDialog = IEExecutePreviewsDialog; }

// The result is true only when OK closed the form. After Apply followed by Cancel it is false
// although the record has already been changed.
bool IEExecutePreviewsDialog(const TIEPreviewsRequest& Request) {
  if (!Request.Params || !Request.Picture) return false;
  auto Form = std::make_unique<TfIOPreviews>(nullptr);
  Form->SetDefaultLockPreview(Request.PreviewsParams & (1u << ioppDefaultLockPreview));
  Form->Button4->SetVisible(Request.PreviewsParams & (1u << ioppApplyButton));
  // The record has to be set before SelectPages, which reads its FILETYPE to turn ieppCurrent into
  // a page.
  Form->SetParams(Request.Params);
  if (Request.PageControlHeight > 0) Form->PgCon->SetHeight(Request.PageControlHeight);
  if (Request.FormHeight > 0) Form->SetHeight(Request.FormHeight);
  Form->SetMonoConversionMode(Request.MonoConversionMode);
  Form->ApplyLanguage(Request.Language);
  if (Request.Font) Form->Font()->Assign(Request.Font);
  Form->SetSource(Request.Picture);
  // Without a page to show, the call ends before a window appears, and the caller sees the same
  // false as for Cancel.
  if (!Form->SelectPages(Request.Pages)) return false;
  // The hook gets the form fully set up but not yet shown, so it can still adjust the controls.
  if (Request.OnIOPreview) Request.OnIOPreview(Request.Sender, Form.get());
  // The raw pointer stays valid because Form lives until the modal call below has returned.
  Form->OnActivate = [F = Form.get()](TObject*) { F->FormActivate(); };
  return GtShowDialogForm(Form.get()) == mrOk;
}

TfIOPreviews::TfIOPreviews(TComponent* AOwner)
    : TForm(AOwner), FWork(std::make_unique<TIOParamsVals>(nullptr)) {
  SetName(u"fIOPreviews");
  SetCaption(u"Parameters preview");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(433);
  SetClientHeight(433);
  Font()->SetName(u"MS Sans Serif");
  Font()->SetHeight(-11);

  auto Label = [this](const char16_t* Name, Integer X, Integer Y) {
    auto* L = new TLabel(this);
    L->SetName(Name);
    L->SetParent(this);
    L->SetBounds(X, Y, 190, 13);
    return L;
  };
  L1 = Label(u"L1", 8, 4);
  L2 = Label(u"L2", 235, 4);
  L3 = Label(u"L3", 8, 174);
  auto View = [this](const char16_t* Name, Integer X) {
    auto* V = new TZiduzUvView(this);
    V->SetName(Name);
    V->SetParent(this);
    V->SetBounds(X, 20, 190, 150);
    return V;
  };
  ZiduzUv1 = View(u"ZiduzUv1", 8);
  ZiduzUv2 = View(u"ZiduzUv2", 235);
  ZiduzUv1->OnViewChange = [this](TObject*, Integer) { ZiduzUv1ViewChange(); };

  PgCon = new TPageControl(this);
  PgCon->SetName(u"PgCon");
  PgCon->SetParent(this);
  PgCon->SetBounds(8, 194, 417, 185);
  // From here until PgConChange the handlers ignore changes, so a box that rewrites its text on
  // losing the focus does not edit the page being left.
  PgCon->OnChanging = [this](TObject*, bool&) { FReady = false; };
  PgCon->OnChange = [this](TObject*) { PgConChange(); };

  CB_Preview = new TCheckBox(this);
  CB_Preview->SetName(u"CB_Preview");
  CB_Preview->SetParent(this);
  CB_Preview->SetBounds(8, 404, 120, 17);
  CB_Preview->OnClick = [this](TObject*) {
    if (FReady && CB_Preview->Checked()) UpdatePreview(ZiduzUv2);
  };
  ProgressBar1 = new TProgressBar(this);
  ProgressBar1->SetName(u"ProgressBar1");
  ProgressBar1->SetParent(this);
  ProgressBar1->SetBounds(130, 406, 40, 13);
  auto Button = [this](const char16_t* Name, Integer X, const char16_t* Caption) {
    auto* B = new TButton(this);
    B->SetName(Name);
    B->SetParent(this);
    B->SetBounds(X, 400, 75, 25);
    B->SetCaption(Caption);
    return B;
  };
  Button4 = Button(u"Button4", 178, u"&Apply");
  // Apply writes like OK but leaves the form open, and stays disabled until the next edit calls
  // Changed.
  Button4->OnClick = [this](TObject*) {
    btnOKClick();
    Button4->SetEnabled(false);
  };
  btnOK = Button(u"btnOK", 264, u"OK");
  btnOK->SetDefault(true);
  // The modal result is set by hand so that the page is written to the record before the form
  // closes.
  btnOK->OnClick = [this](TObject*) {
    btnOKClick();
    SetModalResult(mrOk);
  };
  btnCancel = Button(u"btnCancel", 350, u"Cancel");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  Bevel1 = new TBevel(this);
  Bevel1->SetName(u"Bevel1");
  Bevel1->SetParent(this);
  Bevel1->SetBounds(8, 390, 417, 2);

  FIO = new TZiduzUvIO(this);
  FIO->SetStreamHeaders(false);
  FIO->OnProgress = [this](TObject*, Integer Per) { PreviewProgress(Per); };
  FProc = new TZiduzUvProc(this);
  // The conversions work on a copy that the next preview overwrites, so undo data would serve
  // nothing.
  FProc->SetAutoUndo(false);
  // The pages put their sheets on PgCon, so they are made after it, and before ApplyLanguage,
  // which uses them.
  FPagesUI = std::make_unique<TIOPreviewsPages>(this);
  ApplyLanguage(msSystem);
}

TfIOPreviews::~TfIOPreviews() {
  // The views must not outlive what they show.
  if (ZiduzUv1) ZiduzUv1->SetExternalBitmap(nullptr);
}

TTabSheet* TfIOPreviews::NewSheet(const char16_t* Name, const char16_t* Caption) {
  auto* S = new TTabSheet(this);
  S->SetName(Name);
  S->SetPageControl(PgCon);
  S->SetCaption(Caption);
  return S;
}

// The left view shows the caller's bitmap itself, so the picture must live as long as the form
// does.
void TfIOPreviews::SetSource(TIEBitmap* Picture) {
  FSource = Picture;
  ZiduzUv1->SetExternalBitmap(Picture);
  ZiduzUv1->Update();
  ZiduzUv2->Blank();
}

// With flags 2 and a GIF record, FPages becomes 2 | 16 = 18 and the result is true. A file type
// without a page leaves it at 2, which counts as nothing to show.
bool TfIOPreviews::SelectPages(Word Flags) {
  FPages = Flags;
  if (FPages & ieppCurrent) {
    const Integer Type = FParams ? FParams->FILETYPE : 0;
    switch (Type) {
      case ieftTIFF: FPages |= ieppTIFF; break;
      case ieftGIF: FPages |= ieppGIF; break;
      case ieftJPEG: FPages |= ieppJPEG; break;
      case ieftPCX: FPages |= ieppPCX; break;
      case ieftBMP: FPages |= ieppBMP; break;
      case ieftPNG: FPages |= ieppPNG; break;
      case ieftTGA: FPages |= ieppTGA; break;
      case ieftJP2:
      case ieftJ2K: FPages |= ieppJ2000; break;
      default: break;
    }
  }
  return FPages != ieppCurrent && FPages != 0;
}

void TfIOPreviews::ApplyLanguage(TMsgLanguage Language) {
  SetCaption(IEGetMessage(38, Language));
  // The prefixes are kept with their colon and space because sizes and the zoom are appended to
  // them later.
  FSourceCaption = IEGetMessage(2, Language) + u": ";
  FResultCaption = IEGetMessage(3, Language) + u": ";
  FZoomCaption = IEGetMessage(0, Language) + u": ";
  L1->SetCaption(FSourceCaption);
  L2->SetCaption(FResultCaption);
  L3->SetCaption(FZoomCaption);
  btnCancel->SetCaption(IEGetMessage(5, Language));
  btnOK->SetCaption(IEGetMessage(4, Language));
  CB_Preview->SetCaption(IEGetMessage(1, Language));
  Button4->SetCaption(IEGetMessage(121, Language));
  FPagesUI->ApplyLanguage(Language);
}

void TfIOPreviews::FormActivate() {
  // Setting the check box clicks it: no preview before the pages are ready.
  FReady = false;
  CB_Preview->SetChecked(FDefaultLockPreview);
  FReady = true;
  PgCon->SetVisible(false);
  TTabSheet* First = nullptr;
  for (Integer i = 0; i < 8; ++i) {
    // Sheet i answers to the bit ieppJPEG << i: for i = 3 that is 4 << 3 = 32, the BMP flag. The
    // order of Sheets must therefore follow the order of the flags.
    const bool Shown = (FPages & ieppAll) || (FPages & (ieppJPEG << i));
    Sheets[i]->SetTabVisible(Shown);
    if (Shown && !First) First = Sheets[i];
  }
  if (First) PgCon->SetActivePage(First);
  PgCon->SetVisible(true);
  LoadFromParams();
  UpdateControls();
  // The scroll bars are off during the fit so that they take no room from the picture.
  ZiduzUv1->SetScrollBars(ssNone);
  ZiduzUv1->Fit();
  ZiduzUv1->SetScrollBars(ssBoth);
  // Treats the first page as just switched to, which makes the first preview and leaves Apply
  // disabled.
  PgConChange();
}

void TfIOPreviews::PgConChange() {
  FReady = true;
  // Changes not written on the page left are dropped.
  LoadFromParams();
  UpdateControls();
  if (CB_Preview->Checked()) UpdatePreview(ZiduzUv2);
  // The controls have just been read from the record, so there is nothing to apply yet.
  Button4->SetEnabled(false);
}

void TfIOPreviews::LoadFromParams() {
  if (FParams) FWork->Assign(FParams);
  // Filling the boxes is no edit: their change handlers stay quiet (one of
  // them would switch the live preview off).
  const bool Ready = FReady;
  FReady = false;
  FPagesUI->Load(PgCon->ActivePage() ? PgCon->ActivePage()->PageIndex() : 0);
  // The earlier state is put back instead of true, so a caller that had muted the handlers finds
  // them still muted.
  FReady = Ready;
}

void TfIOPreviews::UpdateControls() {
  FReady = false;
  const bool HasPicture = FSource && FSource->Width() > 0 && FSource->Height() > 0;
  if (HasPicture) {
    // This is the size on disk of the file named in the record. A missing or empty file leaves the
    // caption without a number.
    const std::optional<int64_t> Size = FParams ? IEGetFileSize(FParams->FILENAME) : std::nullopt;
    L1->SetCaption(Size && *Size > 0 ? FSourceCaption + IntToStr(*Size) + u" bytes" : FSourceCaption);
    CB_Preview->SetEnabled(true);
    ZiduzUv1->SetMouseInteract(TIEMouseInteract{miZoom, miScroll});
  } else {
    FPagesUI->ClearResolutions();
    ZiduzUv1->SetScrollBars(ssNone);
    ZiduzUv1->SetMouseInteract(TIEMouseInteract{});
    L1->SetCaption(FSourceCaption);
    CB_Preview->SetEnabled(false);
    ZiduzUv1->SetZoom(100);
  }
  L1->SetVisible(HasPicture);
  L2->SetVisible(HasPicture);
  L3->SetVisible(HasPicture);
  FReady = true;
}

void TfIOPreviews::UpdatePreview(TZiduzUvView* Target) {
  // Without a picture the result view and the size text stay as they are.
  if (!FSource || FSource->Width() == 0 || FSource->Height() == 0) return;
  const Integer Page = PgCon->ActivePage() ? PgCon->ActivePage()->PageIndex() : 0;
  TIOParamsVals& P = FIO->Params();
  // The writers get their own copy of the options, so whatever they change in it does not reach
  // the user's choices in FWork.
  P.Assign(FWork.get());
  FIO->SetMonoConversionMode(FMonoConversionMode);
  FIO->AttachIEBitmap(FSource);
  FProgressOffset = 0;
  TIEBitmap* Result = Target->GetIEBitmap();
  auto ShowSize = [&](int64_t Size) { L2->SetCaption(FResultCaption + IntToStr(Size) + u" bytes"); };
  if (Page == 0 || Page == 7) {
    // The lossy formats are encoded and decoded back, to show their loss.
    FProgressSteps = 2;
    TMemoryStream Mem;
    if (Page == 0) {
      FIO->SaveToStreamJPEG(&Mem);
    } else {
      P.BITSPERSAMPLE = 8;
      P.SAMPLESPERPIXEL = 3;
      FIO->SaveToStreamJ2K(&Mem);
    }
    ShowSize(Mem.Size());
    // Writing left the position at the end of the stream, and the decoder has to start at the
    // beginning.
    Mem.SetPosition(0);
    // The decoder now writes into the result view's bitmap; with the source still attached it
    // would overwrite the caller's picture.
    FIO->AttachIEBitmap(Result);
    FProgressOffset = 50;
    if (Page == 0)
      FIO->LoadFromStreamJPEG(&Mem);
    else
      FIO->LoadFromStreamJ2K(&Mem);
  } else {
    // The others are only counted, and their look simulated on a copy.
    FProgressSteps = 1;
    TNulStream Count;
    // Indexed by page, so the order must match the sheets.
    static constexpr TIEFileType kTypes[8] = {ieftJPEG, ieftTIFF, ieftGIF, ieftBMP, ieftPCX, ieftPNG, ieftTGA, ieftJ2K};
    FIO->SaveToStream(&Count, kTypes[Page]);
    ShowSize(Count.Size());
    // The conversions below work in place, so they get a full copy and the source stays unchanged.
    Result->Assign(FSource);
    FProc->SetAttachedIEBitmap(Result);
    // The chosen options, not what the writer left in its record.
    const Integer Bits = FWork->BITSPERSAMPLE, Samples = FWork->SAMPLESPERPIXEL;
    const int64_t Colors = IEColorCount(Bits, Samples);
    auto ToPalette = [&] {
      // At most 256 colours get a map of exactly that many entries, which ConvertToPalette
      // receives along with the count. It stays in FWork, where the colour swatches offer it for
      // choosing. A deeper format has no palette, so an old map is dropped.
      if (Colors <= 256 && Colors > 0) {
        FWork->FreeColorMap();
        FWork->COLORMAP = std::make_unique<TRGB[]>(static_cast<size_t>(Colors));
        FWork->COLORMAPCOUNT = static_cast<Integer>(Colors);
        FProc->ConvertToPalette(static_cast<Integer>(Colors), FWork->COLORMAP.get(), FMonoConversionMode);
      } else {
        FWork->FreeColorMap();
      }
    };
    if (Page == 1) {
      const Integer Photo = FWork->TIFF_PHOTOMETINTEPRET;
      if (Photo <= 1 && Bits == 8 && Samples == 1) {
        FProc->ConvertToGray();
        FWork->FreeColorMap();
      } else if (Photo <= 4) {
        // Values up to 4 other than 8-bit grey come here: palette and bilevel choices get a map,
        // and RGB loses its old one. CMYK (5) and CIE Lab (7) are shown unconverted.
        ToPalette();
      }
    } else if (Page == 2 || Page == 5 || Page == 6) {
      ToPalette();
    } else if (Colors <= 256 && Colors > 0) {
      // BMP and PCX only have their colours reduced; no map is kept for them.
      FProc->ConvertTo(static_cast<Integer>(Colors), FMonoConversionMode);
    }
    FProc->SetAttachedIEBitmap(nullptr);
  }
  // FIO must not keep a pointer to a bitmap that belongs to the caller or to the view.
  FIO->AttachIEBitmap(nullptr);
  ProgressBar1->SetPosition(0);
  Target->Update();
  // The result takes over zoom and position of the source view, so both show the same detail.
  if (Target == ZiduzUv2) {
    ZiduzUv2->LockUpdate();
    ZiduzUv2->SetZoom(ZiduzUv1->Zoom());
    ZiduzUv2->SetViewOrigin(ZiduzUv1->ViewX(), ZiduzUv1->ViewY());
    ZiduzUv2->UnlockUpdate();
  }
}

void TfIOPreviews::ZiduzUv1ViewChange() {
  // The lock joins the zoom and origin changes into one redraw.
  ZiduzUv2->LockUpdate();
  ZiduzUv2->SetZoom(ZiduzUv1->Zoom());
  L3->SetCaption(FZoomCaption + IntToStr(Round(ZiduzUv1->Zoom())) + u" %");
  ZiduzUv2->SetViewOrigin(ZiduzUv1->ViewX(), ZiduzUv1->ViewY());
  ZiduzUv2->UnlockUpdate();
}

void TfIOPreviews::PreviewProgress(Integer Percent) {
  // With two steps each pass fills half of the bar: decoding at 40 percent gives 40 / 2 + 50 = 70.
  // With one step and offset 0 the percentage is shown as it is.
  ProgressBar1->SetPosition(static_cast<Integer>(Percent / FProgressSteps) + FProgressOffset);
}

void TfIOPreviews::EditKeyPress(WideChar& Key) {
  // Swallowed: the platform's edit box would insert a replacement character.
  if ((Key < u'0' || Key > u'9') && Key != 8 && Key != 9) Key = 0;
}

// Preview is false for edits that need no new picture at once, such as a document name or a bar
// still being dragged. Apply is enabled in both cases.
void TfIOPreviews::Changed(bool Preview) {
  if (Preview && CB_Preview->Checked()) {
    UpdatePreview(ZiduzUv2);
    ZiduzUv2->Repaint();
  }
  Button4->SetEnabled(true);
}

void TfIOPreviews::btnOKClick() {
  // Only the active page is written. Without a record or an active page nothing happens.
  if (FParams && PgCon->ActivePage()) FPagesUI->Write(PgCon->ActivePage()->PageIndex(), *FParams);
}
