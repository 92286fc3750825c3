// The IPTC editor.
#include "app/dialogs/frmiptc.h"

#include "app/dialogs/dlgcommon.h"
#include "app/main/uitexts.h"
#include "platform/base/strutils.h"
#include "platform/ui/stdctrls/smallctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"

// Limits in UTF-8 bytes, so that what the edit accepts is what saving keeps:
// the dialog's own lengths, or the record's smaller IIM limit (Urgency is one
// digit, the transmission reference 32 bytes).
const TIPTCFieldInfo IPTCFieldInfo[19] = {
    {u"E_IPTC_ObjectName", "IPTC_ObjectName", 64},
    {u"E_IPTC_Urgency", "IPTC_Urgency", 1},
    {u"E_IPTC_Categories", "IPTC_Categories", 3},
    {u"E_IPTC_SupplCategories", "IPTC_SupplCategories", 32},
    {u"E_IPTC_City", "IPTC_City", 32},
    {u"E_IPTC_State", "IPTC_State", 32},
    {u"E_IPTC_Country", "IPTC_Country", 32},
    {u"E_IPTC_TransmRef", "IPTC_TransmRef", 32},
    {u"E_IPTC_Keywords", "IPTC_KeyWords", 2000},
    {u"E_IPTC_Headline", "IPTC_Headline", 256},
    {u"E_IPTC_Caption", "IPTC_Caption", 2000},
    {u"E_IPTC_Zagolovok", "IPTC_Zagolovok", 32},
    {u"E_IPTC_Author", "IPTC_Author", 32},
    {u"E_IPTC_Credit", "IPTC_Credit", 32},
    {u"E_IPTC_Writer", "IPTC_Photographer", 32},
    {u"E_IPTC_Source", "IPTC_Source", 32},
    {u"E_IPTC_copyright", "IPTC_Copyright", 128},
    {u"E_IPTC_date", "IPTC_CreatedDate", 8},
    {u"E_IPTC_Instructions", "IPTC_SpecialInstructions", 256},
};

namespace {

constexpr Integer KeywordsField = 8;
constexpr Integer DateField = 17;
constexpr size_t KeywordBytes = 64;
// The order the rows stand in the scroll box.
constexpr Integer RowOrder[19] = {0, 1, 2, 3, 8, 18, 17, 12, 11, 4, 5, 6, 7, 9, 13, 15, 16, 10, 14};

}  // namespace

bool IPTCTextFits(Integer Index, const WideString& Text) {
  if (WideToUtf8(Text).size() > IPTCFieldInfo[Index].MaxBytes) return false;
  if (Index != KeywordsField) return true;
  size_t Line = 0;
  for (WideChar C : Text) {
    if (C == u'\r' || C == u'\n') {
      Line = 0;
      continue;
    }
    // UTF-16 units: a surrogate pair is 4 bytes, two units of 2.
    Line += C < 0x80 ? 1 : C < 0x800 ? 2 : (C >= 0xD800 && C < 0xE000) ? 2 : 3;
    if (Line > KeywordBytes) return false;
  }
  return true;
}

TfrmIPTC::TfrmIPTC(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmIPTC");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetKeyPreview(true);
  SetClientWidth(600);
  SetClientHeight(460);
  ScrollBox1 = new TScrollBox(this);
  ScrollBox1->SetName(u"ScrollBox1");
  ScrollBox1->SetParent(this);
  ScrollBox1->SetBounds(8, 8, 584, 404);
  Integer Top = 6;
  for (Integer Row : RowOrder) {
    const TIPTCFieldInfo& F = IPTCFieldInfo[Row];
    auto* L = new TLabel(this);
    L->SetName(WideString(u"L_") + (F.Name + 2));
    L->SetParent(ScrollBox1);
    L->SetBounds(6, Top + 3, 250, 18);
    Labels[Row] = L;
    TCustomEdit* E = nullptr;
    if (Row == KeywordsField) {
      auto* M = new TMemo(this);
      M->SetScrollBars(ssVertical);
      M->SetWordWrap(false);
      E = M;
    } else {
      E = new TEdit(this);
    }
    E->SetName(F.Name);
    E->SetParent(ScrollBox1);
    const Integer H = Row == KeywordsField ? 70 : 22;
    E->SetBounds(262, Top, Row == DateField ? 90 : 290, H);
    // The character limit stops typing early; the byte limit is checked on change.
    E->SetMaxLength(static_cast<Integer>(F.MaxBytes));
    E->OnChange = [this, Row](TObject*) { FieldChange(Row); };
    // The form has acted on Esc already; the edit must not see it.
    E->OnKeyPress = [](TObject*, WideChar& Key) {
      if (Key == 27) Key = 0;
    };
    Fields[Row] = E;
    if (Row == DateField) {
      LDateHint = new TLabel(this);
      LDateHint->SetName(u"LDateHint");
      LDateHint->SetParent(ScrollBox1);
      LDateHint->SetBounds(360, Top + 3, 120, 18);
      LDateHint->SetCaption(u"( YYYYMMDD )");
    }
    Top += H + 6;
  }
  btnOK = MakeButton(this, u"btnOK", 410, 424, mrOk);
  btnCancel = MakeButton(this, u"btnCancel", 505, 424, mrCancel);
  OnShow = [this](TObject* S) { FormShow(S); };
  OnKeyDown = [this](TObject* S, Word& Key, TShiftState Shift) { FormKeyDown(S, Key, Shift); };
  OnClose = [](TObject*, TCloseAction&) { PlayCloseClick(); };
}

TCustomEdit* TfrmIPTC::Field(const WideString& Name) const {
  for (TCustomEdit* E : Fields)
    if (E->Name() == Name) return E;
  return nullptr;
}

void TfrmIPTC::SetFieldText(Integer Index, const WideString& Text) {
  FAccepted[Index] = Text;
  Fields[Index]->SetText(Text);
}

void TfrmIPTC::FieldChange(Integer Index) {
  TCustomEdit* E = Fields[Index];
  const WideString T = E->Text();
  if (T == FAccepted[Index]) return;
  // A document's text over the limit may still be shortened.
  if (IPTCTextFits(Index, T) ||
      (!IPTCTextFits(Index, FAccepted[Index]) && WideToUtf8(T).size() < WideToUtf8(FAccepted[Index]).size())) {
    FAccepted[Index] = T;
    return;
  }
  // Setting the text comes back here with the accepted text, which fits.
  E->SetText(FAccepted[Index]);
}

void TfrmIPTC::FormShow(TObject*) {
  SetCaption(SetString("frmIPTCCaption"));
  btnOK->SetCaption(SetString("btnOK"));
  btnCancel->SetCaption(SetString("btnCancel"));
  ScrollBox1->VertScrollBar()->SetPosition(0);
  for (Integer I = 0; I < 19; ++I)
    Labels[I]->SetCaption(SetString(IPTCFieldInfo[I].LabelKey) + (I == DateField ? u"" : u":"));
}

void TfrmIPTC::FormKeyDown(TObject*, Word& Key, TShiftState) {
  if (Key == VK_ESCAPE) SetModalResult(mrCancel);
}
