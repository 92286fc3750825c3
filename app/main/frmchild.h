// The document window: one open picture in the main window, with its view,
// the floating picture waiting to be placed, the pictures of its folder and
// the watcher of that folder; it tracks what is unsaved and turns keys,
// wheel and mouse into the main window's commands.
#pragma once

#include <cstdint>

#include "browse/shell/nscontrols.h"
#include "platform/base/lists.h"
#include "platform/graphics/colors.h"
#include "platform/ui/windows/forms.h"

class TZiduzUvView;
class TIEBitmap;
class TListBox;
class TPopupMenu;
class TMenuItem;

// Where one edge of the floating picture may go inside the main view: from 0
// to the last position that keeps it one pixel inside; a floating picture as
// large as the view or larger may move from the far side back to 0.
Integer ClampFloatingEdge(Integer Pos, Integer ViewSize, Integer FloatSize);

// The first entry equal to S, case and all (file names differ by case here).
Integer IndexOfExact(TStrings* List, const WideString& S);

// Whether a reported deletion concerns the document: the deleted path lies
// directly in the document's folder and is one of the pictures listed there.
bool DeletionConcernsDocument(const WideString& DocumentFile, const WideString& DeletedPath, TStrings* Listed);

// Selects the rectangle X1..X2, Y1..Y2 (second corner exclusive) in picture
// pixels, whatever coordinates the view takes selections in.
void SelectPictureRect(TZiduzUvView* V, Integer X1, Integer Y1, Integer X2, Integer Y2);

// The floating picture stretched over Covered (picture pixels, second corner
// exclusive) and cut to the picture: Part holds the pixels (and alpha) that
// land on it, Target where they go. False when nothing lands on the picture.
bool FloatingPart(TIEBitmap* Floating, const TRect& Covered, Integer PictureWidth, Integer PictureHeight,
                  TIEBitmap& Part, TRect& Target);

class TfrmChild : public TForm {
 public:
  explicit TfrmChild(TComponent* AOwner);
  ~TfrmChild() override;

  TZiduzUvView* IE1 = nullptr;
  TZiduzUvView* IE2 = nullptr;
  TListBox* FList = nullptr;
  TNsShellChangeNotifier* Notifier = nullptr;
  TPopupMenu* popMenu = nullptr;
  TMenuItem* popInsert = nullptr;
  TMenuItem* popDelete = nullptr;

  WideString FileName;
  bool Modified = false;
  bool IPTCModified = false;
  bool LoadedOnce = false;
  // The last load into this window failed: it shows no picture, and only
  // the commands that need none (closing it, moving on) apply.
  bool LoadFailed = false;
  Integer CurrentPos = -1;  // in the folder list, which may hold more than 32767 files
  int16_t WheelStep = 40;
  Byte Tool = 1;
  bool FitMode = false;
  bool QualityRecheck = false;
  bool LeftDown = false;
  bool HandDrag = false;
  bool FloatDrag = false;
  int16_t DragX = 0, DragY = 0;
  int16_t InsertMode = 0;
  int16_t FloatTransparency = 0;
  TColor KeyColor = 0;
  // The IPTC fields in the order the window keeps them.
  WideString IPTC[19];

  void Changed(bool Value);
  void IPTC_Changed(bool Value);
  void UpdateCurrentPosition();

  // The IPTC fields from and into the records of the picture's parameters.
  void GetIPTC();
  void SetIPTC();
  static AnsiString UTF8(const WideString& Text);

  // Handlers, public so that the main window and the tests can reach them.
  void FormResize(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  void FormMouseWheel(TObject* Sender, TShiftState Shift, Integer WheelDelta, TPoint MousePos, bool& Handled);
  void IE1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void IE1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void IE1Paint(TObject* Sender);
  void IE1ImageChange(TObject* Sender);
  void IE1MouseEnterScroll(TObject* Sender);
  void IE1MouseLeaveScroll(TObject* Sender);
  void IE2MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void IE2MouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y);
  void IE2MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void popInsertClick(TObject* Sender);
  void popDeleteClick(TObject* Sender);
  void NotifierChange(TObject* Sender, TNotificationEvent Event, const WideString& Path1, const WideString& Path2);

  // Places the floating picture into the picture by the insert mode: 1
  // blends it, 2 blends it without its key colour, 3 pastes it; the
  // clipboard and merge commands bring it.
  void Insert();

 protected:
  void WndProc(TMessage& Message) override;

 private:
  void FormCreate();
  void FormShow(TObject* Sender);
  // Before a scroll in a direction that shows a scroll bar: switch the
  // display to the fast filter while the view moves.
  void SpeedScroll();
  void ScrollBy(Integer DX, Integer DY);
  void UpdateSign();
};
