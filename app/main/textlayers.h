// Text objects of a document: layers of its main view whose wide name is a
// property string ("Text,X=..,Y=..,...,Txt=.."), rendered from that string
// into the layer's picture and mirrored in the layer properties window.
#pragma once

#include "platform/base/components.h"
#include "platform/graphics/colors.h"

class TIEBitmap;
class TZiduzUvView;
class TfrmMain;
class TfrmText;
class TTBCustomItem;
enum TIELayerEvent : Byte;

// The value of the first "Key=" anywhere in S: at most 8 characters, cut at
// a comma; 0 when the key is missing or the value is not a number.
Integer DecodeInt(const WideString& S, const WideString& Key);
// With an empty key the kind (the text before the first comma, "" without
// one); otherwise the value after the first "Key=" up to the next comma, or
// to the end for "Txt"; "" when the key is missing.
WideString DecodeStr(const WideString& S, const WideString& Key);
// S with the value after the first Key (which holds its "=") replaced by
// Value; a key that does not occur is inserted before ",Txt=" (or appended).
WideString ReplaceValue(const WideString& S, const WideString& Key, const WideString& Value);
// A comma inside the text is stored as "=&#130;".
WideString EscapeTextValue(const WideString& Text);
WideString UnescapeTextValue(const WideString& Text);
// The string of a new object at (X, Y).
WideString DefaultTextString(Integer X, Integer Y);
// The kind of a property string: the last of the known kind names (in the
// order the properties window tests them) that the string starts with.
WideString LayerKind(const WideString& S);
// Right-to-left scripts: Arabic U+0600..U+07FF; Hebrew U+0590..U+05FF,
// U+0800..U+083F, U+FB1D..U+FB40.
bool IsArabic(const WideString& Text);
bool IsHerbew(const WideString& Text);
// Fills Width x Height of Bitmap (ie24RGB, at least that size) with a
// gradient of kind 1 (rows), 2 (columns), 3 (rows from both edges) or 4
// (columns from both edges) from Color1 to Color2.
void DrawGradient(TIEBitmap* Bitmap, Integer Width, Integer Height, TColor Color1, TColor Color2, Integer Kind);

// The largest scratch picture a text object is drawn on, in pixels: a
// larger drawing scale would pass it, so the scale is lowered.
constexpr int64_t TextScratchPixelBudget = int64_t(16) * 1024 * 1024;
// A text whose drawing at its own size passes this (a text of very many
// characters) is not drawn: the layer keeps what it showed.
constexpr int64_t TextScratchPixelLimit = 8 * TextScratchPixelBudget;

// The main window's text-object commands, the renderer and the properties
// window's change handler. Owned by the main window.
class TTextObjects : public TComponent {
 public:
  explicit TTextObjects(TfrmMain* Owner);
  ~TTextObjects() override;

  // Adds a text object to the active document: a copy of the text object
  // below at the view's origin, or the default object.
  void btnLayerClick(TObject* Item);
  // The text tool: zoom 100 %, then a new object.
  void TextLayer();
  void IE1LayerNotify(TObject* Sender, Integer Layer, TIELayerEvent Event);
  // Renders layer Index of View from its property string.
  void RepaintLayer(TZiduzUvView* View, Integer Index);
  // Fills and shows the properties window for the current layer.
  void ShowProperties();
  // Writes the value of the window's control Sender into the object.
  void PropertiesChanged(TObject* Sender);
  void CloseWindow();

  TfrmText* frmText = nullptr;
  // Clear while the user drags a size grip: the size is written without
  // rendering until the drag ends.
  bool ResizeFinished = true;
  // How many renders ran (a fill batches its re-renders into one).
  Integer RenderCount = 0;

 private:
  TfrmMain* FMain;
  bool FFilling = false;
  bool FRenderPending = false;
  void Render(TZiduzUvView* View, Integer Index);
  void Rerender();
};
