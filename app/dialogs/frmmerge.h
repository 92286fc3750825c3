// The merge dialog: which other open picture goes over the active one, how
// transparent it is and which of its colours, if any, is left out.
#pragma once

#include "platform/ui/windows/forms.h"

class TListView;
class TListItem;
class TTrackBar;
class TCheckBox;
class TGroupBox;
class TButton;
class TFcPanel;

// The transparency title's number: the position 0..255 as a percentage,
// halves to even.
Integer MergePercent(Integer Position);

class TfrmMerge : public TForm {
 public:
  explicit TfrmMerge(TComponent* AOwner);

  // The open pictures that fit inside the active one: the caption, then the
  // window's index among the main window's documents (0 the active one).
  // The list's Tag is the index of the chosen window.
  TListView* ListView1 = nullptr;
  TTrackBar* TrackBar1 = nullptr;
  TCheckBox* cbUseTransparent = nullptr;
  TFcPanel* btnColor = nullptr;
  TGroupBox *Gr1 = nullptr, *Gr2 = nullptr, *Gr3 = nullptr;
  TButton *btnOK = nullptr, *btnCancel = nullptr;

  // The list for callers that do not include the list view: its entries'
  // captions, choosing one, and whether one is chosen.
  Integer ItemCount() const;
  WideString ItemCaption(Integer Index) const;
  void ChooseItem(Integer Index);
  bool HasChoice() const;
  // The list's Tag: the document index of the chosen entry.
  Integer ChosenIndex() const;

  void FormActivate(TObject* Sender);
  void ListView1SelectItem(TObject* Sender, TListItem* Item, bool Selected);
  void TrackBar1Change(TObject* Sender);
};
