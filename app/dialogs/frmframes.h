// The frames dialog: a frame picture from the program's "Frames" folder laid
// over the document's picture, its black parts letting the picture through.
#pragma once

#include <functional>

#include "imaging/core/base/ieutils.h"
#include "platform/ui/windows/forms.h"

class TZiduzUvView;
class TFileListBox;
class TCheckBox;
class TProgressBar;
class TLabel;
class TButton;

// The alpha of a frame pixel: its brightest channel with the semi-transparent
// mask, else 0 for pure black and 255 for anything else.
Byte FrameAlpha(const TRGB& Pixel, bool SemiTransparent);

// Whether the frame is turned a quarter before it is stretched over the
// picture: only a portrait frame over a landscape picture is.
bool FrameNeedsTurn(Integer PictureW, Integer PictureH, Integer FrameW, Integer FrameH);

// Composes into Target a copy of Document's picture with the frame file laid
// over it; Progress (may be empty) hears 10, 30, 60, 65, 70, 80 and 100.
// False, with Target untouched, when the frame cannot be read.
bool ComposeFrame(TZiduzUvView* Target, TZiduzUvView* Document, const WideString& FrameFile, bool SemiTransparent,
                  const std::function<void(Integer)>& Progress);

class TfrmFrames : public TForm {
 public:
  explicit TfrmFrames(TComponent* AOwner);

  TZiduzUvView* IE1 = nullptr;
  TFileListBox* FileListBox1 = nullptr;
  TCheckBox* CBSemiTransp = nullptr;
  TProgressBar* ProgressBar1 = nullptr;
  TLabel *L1 = nullptr, *L2 = nullptr;
  TButton *btnOK = nullptr, *btnCancel = nullptr;

  void FormShow(TObject* Sender);
  // Composes the preview from the active document and the selected frame.
  void btnTryClick(TObject* Sender);
};
