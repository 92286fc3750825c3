// The frames dialog.
#include "app/dialogs/frmframes.h"

#include <algorithm>
#include <memory>

#include "app/dialogs/dlgcommon.h"
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "app/main/uitexts.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

// Lays a frame picture over a copy of the document's picture and previews the result in a dialog.
// A click on the file list or the check box runs btnTryClick, which passes the active child's
// view, the chosen file and the mask setting to ComposeFrame. That function loads the frame, fits
// it to the picture, puts it on a new layer with alpha taken from FrameAlpha, and merges the
// layers. The result stays in the dialog's own view IE1; the document's view serves as the source.
Byte FrameAlpha(const TRGB& Pixel, bool SemiTransparent) {
  const Byte V = std::max({Pixel.r, Pixel.g, Pixel.b});
  if (SemiTransparent) return V;
  return V == 0 ? 0 : 255;
}

// An 800 x 600 picture with a 300 x 400 frame gives true. A square picture or frame gives false,
// and so does a landscape frame over a portrait picture.
bool FrameNeedsTurn(Integer PictureW, Integer PictureH, Integer FrameW, Integer FrameH) {
  return PictureW > PictureH && FrameW < FrameH;
}

bool ComposeFrame(TZiduzUvView* Target, TZiduzUvView* Document, const WideString& FrameFile, bool SemiTransparent,
                  const std::function<void(Integer)>& Progress) {
  auto Step = [&](Integer P) {
    if (Progress) Progress(P);
  };
  // The frame is read first, so that a frame that cannot be read leaves the preview as it was.
  auto Frame = std::make_unique<TZiduzUvView>(nullptr);
  try {
    Frame->GetIO()->LoadFromFile(FrameFile);
  } catch (const Exception&) {
    return false;
  }
  TIEBitmap* FB = Frame->GetIEBitmap();
  // A load can also end without an exception, so the abort flag and the size are checked as well,
  // still before Target is touched.
  if (Frame->GetIO()->Aborting() || FB->Width() < 1 || FB->Height() < 1) return false;
  // Every try starts from the document's current picture.
  Target->Assign(static_cast<TPersistent*>(Document));
  TIEBitmap* PB = Target->GetIEBitmap();
  // The picture is brought to 24 bits before the layer is added.
  if (PB->PixelFormat() != ie24RGB) Target->GetProc()->ConvertTo24Bit();
  const Integer W = PB->Width(), H = PB->Height();
  Step(10);
  Step(30);
  TZiduzUvProc* FP = Frame->GetProc();
  // The frame is a temporary that is never undone, so saving undo copies of it would be wasted
  // work.
  FP->SetAutoUndo(false);
  if (FB->PixelFormat() != ie24RGB) FP->ConvertTo24Bit();
  // The turn has to come before the stretch: a 300 x 400 frame becomes 400 x 300 and then fills
  // 800 x 600 without distortion.
  if (FrameNeedsTurn(W, H, FB->Width(), FB->Height())) FP->Rotate(90, false, 0, -1);
  // The frame is forced to exactly W x H whatever its proportions; the alpha loop below relies on
  // that when it indexes rows and columns.
  FP->Resample(W, H, rfFastLinear);
  // The bitmap pointer is fetched again after the processing steps instead of trusting the one
  // taken before them.
  FB = Frame->GetIEBitmap();
  Step(60);
  Step(65);
  const Integer L = Target->AddLayer();
  TIEBitmap* LB = Target->Layers(L)->Bitmap;
  LB->CopyAndConvertFormat(FB);
  TIEBitmap* A = LB->GetAlphaChannel();
  for (Integer Y = 0; Y < H; ++Y) {
    const auto* Src = static_cast<const TRGB*>(FB->GetScanline(Y));
    auto* Dst = static_cast<Byte*>(A->GetScanline(Y));
    // For a pixel of (10, 200, 30) the alpha is 200 with the semi-transparent mask and 255 without
    // it.
    for (Integer X = 0; X < W; ++X) Dst[X] = FrameAlpha(Src[X], SemiTransparent);
  }
  Target->Update();
  // FB points into Frame, so the frame may be released only after the loop has read its last row.
  Frame.reset();
  Step(70);
  Step(80);
  // Merging flattens the frame onto layer 0, after which the alpha channel is no longer needed.
  Target->MergeLayers(0, L, true);
  Target->RemoveAlphaChannel(true);
  Target->Update();
  Step(100);
  return true;
}

TfrmFrames::TfrmFrames(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmFrames");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetClientWidth(560);
  SetClientHeight(380);
  L1 = MakeLabel(this, u"L1", 10, 8);
  L1->SetWidth(200);
  L2 = MakeLabel(this, u"L2", 220, 8);
  L2->SetWidth(200);
  FileListBox1 = new TFileListBox(this);
  FileListBox1->SetName(u"FileListBox1");
  FileListBox1->SetParent(this);
  FileListBox1->SetBounds(10, 28, 200, 260);
  CBSemiTransp = new TCheckBox(this);
  CBSemiTransp->SetName(u"CBSemiTransp");
  CBSemiTransp->SetParent(this);
  CBSemiTransp->SetBounds(10, 296, 200, 20);
  IE1 = new TZiduzUvView(this);
  IE1->SetName(u"IE1");
  IE1->SetParent(this);
  IE1->SetBounds(220, 28, 330, 288);
  IE1->SetAutoFit(true);
  IE1->SetAutoStretch(true);
  IE1->SetAutoShrink(true);
  ProgressBar1 = new TProgressBar(this);
  ProgressBar1->SetName(u"ProgressBar1");
  ProgressBar1->SetParent(this);
  ProgressBar1->SetBounds(10, 346, 200, 16);
  ProgressBar1->SetVisible(false);
  btnOK = MakeButton(this, u"btnOK", 375, 340, mrOk);
  btnCancel = MakeButton(this, u"btnCancel", 470, 340, mrCancel);
  FileListBox1->OnClick = [this](TObject* S) { btnTryClick(S); };
  CBSemiTransp->OnClick = [this](TObject* S) { btnTryClick(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [](TObject*, TCloseAction&) { PlayCloseClick(); };
}

void TfrmFrames::FormShow(TObject*) {
  if (frmMain) Font()->Assign(frmMain->Font());
  FileListBox1->Font()->Assign(Font());
  SetCaption(SetString("frmFramesCaption"));
  btnOK->SetCaption(SetString("btnOK"));
  btnCancel->SetCaption(SetString("btnCancel"));
  L2->SetCaption(SetString("cb_preview") + u":");
  L1->SetCaption(SetString("SelectMask") + u":");
  CBSemiTransp->SetCaption(SetString("SemiTransp"));
  FileListBox1->SetMask(u"*.jpg;*.bmp;*.gif");
  FileListBox1->SetDirectory(ExtractFilePath(Application->ExeName()) + u"Frames");
  // Each show starts with no frame selected, so the user has to pick one before a preview is
  // composed.
  FileListBox1->SetItemIndex(-1);
}

void TfrmFrames::btnTryClick(TObject*) {
  TfrmChild* C = frmMain ? frmMain->ActiveChild() : nullptr;
  const WideString File = FileListBox1->FileName();
  if (!C || File.empty() || !FileExists(File)) return;
  ProgressBar1->SetPosition(0);
  ProgressBar1->SetVisible(true);
  ComposeFrame(IE1, C->IE1, File, CBSemiTransp->Checked(), [this](Integer P) { ProgressBar1->SetPosition(P); });
  // Gives the bar a chance to paint its last position before it is hidden.
  Application->ProcessMessages();
  ProgressBar1->SetVisible(false);
}
