// The IPTC editor: the document's nineteen IPTC texts in a scroll box, each
// edit refusing text longer than its record may hold.
#pragma once

#include <cstddef>

#include "platform/ui/windows/forms.h"

class TCustomEdit;
class TLabel;
class TButton;
class TScrollBox;

// The fields by their place in the document's IPTC array (TfrmChild::IPTC):
// component name, label key, the longest text in UTF-8 bytes.
struct TIPTCFieldInfo {
  const char16_t* Name;
  const char* LabelKey;
  size_t MaxBytes;
};
extern const TIPTCFieldInfo IPTCFieldInfo[19];

// Whether Text fits field Index's limit once stored as UTF-8; each keyword
// line is a record of its own and takes at most 64 bytes.
bool IPTCTextFits(Integer Index, const WideString& Text);

class TfrmIPTC : public TForm {
 public:
  explicit TfrmIPTC(TComponent* AOwner);

  // The edits in the order of the document's IPTC array; E_IPTC_Keywords is a memo.
  TCustomEdit* Fields[19] = {};
  TLabel* Labels[19] = {};
  TLabel* LDateHint = nullptr;
  TScrollBox* ScrollBox1 = nullptr;
  TButton *btnOK = nullptr, *btnCancel = nullptr;

  TCustomEdit* Field(const WideString& Name) const;
  // Fills an edit with a document's text, which is kept even when it is
  // longer than the edit would let the user make it.
  void SetFieldText(Integer Index, const WideString& Text);
  void FormShow(TObject* Sender);
  void FormKeyDown(TObject* Sender, Word& Key, TShiftState Shift);

 private:
  // The last text of each edit that fitted its limit: a change beyond the
  // limit takes the edit back to it.
  WideString FAccepted[19];
  void FieldChange(Integer Index);
};
