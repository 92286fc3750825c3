// The full-screen window: shows one picture over the whole primary screen
// with its information text, routes keys and mouse buttons to the folder
// navigation of the main window, and steps a running slideshow.
#pragma once

#include "platform/ui/windows/forms.h"

class TZiduzUvView;
class TStaticText;
class TTimer;
class TfrmSlideShow;

// Loads a picture file into a view the way the full screen and the slideshow
// do: parameters first (a failure is ignored), the DPI adjusted for TIFF,
// the EXIF orientation applied exactly once. True when the view holds a
// picture afterwards.
bool GtLoadTurned(TZiduzUvView* View, const WideString& Path);

class TfrmFS : public TForm {
 public:
  explicit TfrmFS(TComponent* AOwner);

  TZiduzUvView* IE3 = nullptr;  // what the screen shows
  TZiduzUvView* IE4 = nullptr;  // the slideshow's working view, hidden
  TStaticText* Text = nullptr;
  TStaticText* TextTst = nullptr;
  TTimer* Timer1 = nullptr;     // Tag 1 while a slideshow runs

  // The slideshow whose list the steps go through (the main window's dialog).
  TfrmSlideShow* SlideShow = nullptr;
  // Set while a show is being started from the modal slideshow dialog: the
  // display leaves the showing to the caller, which shows the window modally
  // so that it takes the keys above the dialog.
  bool ShowPending = false;

  // One step of the slideshow: the next loadable entry, shown through the
  // main window. An entry that cannot be loaded is passed over at once; when
  // a whole pass finds nothing loadable the window closes and says so.
  void Timer1Timer(TObject* Sender);
  // Finds the first entry from the show's position on (after one move when
  // StepFirst), moving as a step moves, that loads into IE4; at most one
  // pass over the list.
  enum TStepResult { srLoaded, srEnd, srNothingLoadable };
  TStepResult LoadFromPosition(bool StepFirst);
  void FormKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  void FormMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void FormClose(TObject* Sender, TCloseAction& Action);
};
