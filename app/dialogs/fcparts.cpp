// The framed controls of the browsing dialogs.
#include "app/dialogs/fcparts.h"

#include "controls/frames/fcprgres.h"
#include "controls/frames/fcsplit.h"
#include "controls/frames/fcstatus.h"

// Creates and drives a splitter, status panes and progress bars on behalf of callers that know
// these classes only as forward declarations. Each Make function constructs the control with
// Owner, then sets its name, parent and placement; the remaining functions forward a single call
// to the control they are given.
TFcSplitter* GtMakeSplitter(TComponent* Owner, TWinControl* Parent, const WideString& Name, Integer Position) {
  auto* S = new TFcSplitter(Owner);
  S->SetName(Name);
  S->SetParent(Parent);
  S->SetAlign(alClient);
  S->SetPosition(Position);
  return S;
}

TWinControl* GtSplitterPane(TFcSplitter* Splitter, Integer Index) {
  // Any Index other than 0 gives the second pane. The cast fixes the type of the conditional
  // expression as TWinControl*.
  return Index == 0 ? static_cast<TWinControl*>(Splitter->Pane1()) : Splitter->Pane2();
}

Integer GtSplitterPosition(TFcSplitter* Splitter) { return Splitter->Position(); }

TFcStatusPane* GtMakeStatusPane(TComponent* Owner, TWinControl* Parent, const WideString& Name, Integer Left,
                                Integer Top, Integer Width, Integer Height) {
  auto* P = new TFcStatusPane(Owner);
  P->SetName(Name);
  P->SetParent(Parent);
  P->SetBounds(Left, Top, Width, Height);
  return P;
}

void GtSetPaneText(TFcStatusPane* Pane, const WideString& Text) { Pane->SetCaption(Text); }
WideString GtPaneText(TFcStatusPane* Pane) { return Pane->Caption(); }
// The conversion to the base class needs the full class definition, which callers of the header do
// not have, so it is done here.
TControl* GtAsControl(TFcStatusPane* Pane) { return Pane; }

TFcProgressBar* GtMakeProgressBar(TComponent* Owner, TWinControl* Parent, const WideString& Name, Integer Left,
                                  Integer Top, Integer Width, Integer Height) {
  auto* B = new TFcProgressBar(Owner);
  B->SetName(Name);
  B->SetParent(Parent);
  B->SetBounds(Left, Top, Width, Height);
  return B;
}

void GtSetBarPercent(TFcProgressBar* Bar, Integer Percent) { Bar->SetPercent(Percent); }
TControl* GtAsControl(TFcProgressBar* Bar) { return Bar; }
