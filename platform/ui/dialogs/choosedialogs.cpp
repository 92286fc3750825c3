// Font and colour pickers over the toolkit's own dialogs.
#include "platform/ui/dialogs/choosedialogs.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QFontInfo>

#include "platform/ui/dialogs/printers.h"
#include "platform/ui/windows/private/native.h"
#include "platform/ui/stdctrls/stdctrls.h"

namespace choosedialogs {
namespace {
// One hook serves both pickers, so the dialog components further down are answered by it too. It
// is not consulted by the printer set-up, which goes through GtShowDialogForm.
TGtChooseHook g_Hook;
}  // namespace
}  // namespace choosedialogs

using namespace choosedialogs;

void GtSetChooseDialogHook(const TGtChooseHook& Hook) { g_Hook = Hook; }

bool GtChooseFont(HWND Owner, TFont* Font) {
  // A null Font is refused before the hook sees it, since the hook reads that as a colour request.
  if (!Font) return false;
  if (g_Hook) return g_Hook(Font, nullptr);
  bool Ok = false;
  const QFont Chosen = QFontDialog::getFont(&Ok, gtui::ToQFont(Font), gtui::ClientWidgetOf(Owner));
  if (!Ok) return false;
  Font->SetName(gtui::FromQString(Chosen.family()));
  // The picker speaks points; the font keeps its pixel convention (negative
  // height = character height).
  const int Px = Chosen.pixelSize() > 0 ? Chosen.pixelSize() : QFontInfo(Chosen).pixelSize();
  // Negative marks a character height: 16 pixels become -16. Without a usable pixel size the font
  // keeps its former height.
  if (Px > 0) Font->SetHeight(-Px);
  TFontStyles S;
  if (Chosen.bold()) S.Include(fsBold);
  if (Chosen.italic()) S.Include(fsItalic);
  if (Chosen.underline()) S.Include(fsUnderline);
  if (Chosen.strikeOut()) S.Include(fsStrikeOut);
  Font->SetStyle(S);
  return true;
}

bool GtChooseColor(HWND Owner, TColor& Color) {
  if (g_Hook) return g_Hook(nullptr, &Color);
  // ColorToRGB turns a symbolic system colour into real channels for Qt. Cancelling leaves Color
  // symbolic, while OK replaces it with plain RGB.
  const Integer Rgb = ColorToRGB(Color);
  const QColor Start(GetRValue(static_cast<COLORREF>(Rgb)), GetGValue(static_cast<COLORREF>(Rgb)),
                     GetBValue(static_cast<COLORREF>(Rgb)));
  const QColor Chosen = QColorDialog::getColor(Start, gtui::ClientWidgetOf(Owner));
  if (!Chosen.isValid()) return false;
  Color = static_cast<TColor>(RGB(static_cast<Byte>(Chosen.red()), static_cast<Byte>(Chosen.green()),
                                  static_cast<Byte>(Chosen.blue())));
  return true;
}

namespace choosedialogs {
namespace {
// The window a picker stays above: the active form's, else the main form's.
HWND OwnerHandle() {
  if (HWND Active = GetActiveWindow()) return Active;
  if (!Application) return nullptr;
  // HandleAllocated is asked first because reading Handle would create the window of a form that
  // has none yet.
  if (TCustomForm* F = Application->MainForm(); F && F->HandleAllocated()) return F->Handle();
  return nullptr;
}
}  // namespace
}  // namespace choosedialogs

// The picker gets a copy, so FColor changes only on OK, even if a hook alters the colour and then
// answers false. DoShow and DoClose run on both outcomes.
bool TColorDialog::Execute() {
  DoShow();
  TColor C = FColor;
  const bool Ok = GtChooseColor(OwnerHandle(), C);
  if (Ok) FColor = C;
  DoClose();
  return Ok;
}

// The dialog owns its font from construction on, so SetFont and Execute copy into it with Assign
// and the pointer from Font() stays the same.
TFontDialog::TFontDialog(TComponent* AOwner) : TCommonDialog(AOwner), FFont(std::make_unique<TFont>()) {}

TFontDialog::~TFontDialog() = default;

bool TFontDialog::Execute() {
  DoShow();
  // The picker works on a copy, so that a cancelled choice leaves the font untouched.
  TFont Chosen;
  Chosen.Assign(FFont.get());
  const bool Ok = GtChooseFont(OwnerHandle(), &Chosen);
  if (Ok) FFont->Assign(&Chosen);
  DoClose();
  return Ok;
}

// Builds the box afresh on each call, fills it from Printer(), runs it modally and writes the
// choices back on OK. The controls are created with the form as owner and go with it, so their
// values must be read before Form is reset.
bool TPrinterSetupDialog::Execute() {
  constexpr Integer Margin = 8, Width = 300, ButtonWidth = 75, ButtonHeight = 25;
  std::unique_ptr<TForm> Form(new TForm(nullptr));
  Form->SetBorderStyle(bsDialog);
  Form->SetCaption(u"Print Setup");
  Form->SetPosition(poScreenCenter);
  auto* Label = new TLabel(Form.get());
  Label->SetParent(Form.get());
  Label->SetBounds(Margin, Margin + 3, 60, 13);
  Label->SetCaption(u"&Name:");
  auto* Names = new TComboBox(Form.get());
  Names->SetName(u"Printers");
  Names->SetParent(Form.get());
  Names->SetStyle(csDropDownList);
  Names->SetBounds(Margin + 64, Margin, Width - 2 * Margin - 64, 21);
  TStrings* List = Printer()->Printers();
  Names->Items()->Assign(List);
  // A negative PrinterIndex means no printer is selected, and the first one is offered. With an
  // empty list nothing is selected.
  if (List->Count() > 0) Names->SetItemIndex(Printer()->PrinterIndex() < 0 ? 0 : Printer()->PrinterIndex());
  auto* Orientation = new TRadioGroup(Form.get());
  Orientation->SetName(u"Orientation");
  Orientation->SetParent(Form.get());
  Orientation->SetCaption(u"Orientation");
  Orientation->SetBounds(Margin, Margin + 30, Width - 2 * Margin, 64);
  Orientation->Items()->Add(u"P&ortrait");
  Orientation->Items()->Add(u"L&andscape");
  Orientation->SetItemIndex(Printer()->Orientation() == poLandscape ? 1 : 0);
  // The group starts at 38 and is 64 high, so the buttons sit at 38 + 64 + 12 = 114 and the client
  // height below comes to 114 + 25 + 8 = 147.
  const Integer ButtonTop = Orientation->Top() + Orientation->Height() + 12;
  auto* Ok = new TButton(Form.get());
  Ok->SetParent(Form.get());
  Ok->SetCaption(u"OK");
  Ok->SetModalResult(mrOk);
  Ok->SetDefault(true);
  // OK starts at 300 - 8 - 150 - 6 = 136 and ends at 211, which leaves a gap of 6 before Cancel at
  // 217.
  Ok->SetBounds(Width - Margin - 2 * ButtonWidth - 6, ButtonTop, ButtonWidth, ButtonHeight);
  auto* Cancel = new TButton(Form.get());
  Cancel->SetParent(Form.get());
  Cancel->SetCaption(u"Cancel");
  Cancel->SetModalResult(mrCancel);
  Cancel->SetCancel(true);
  Cancel->SetBounds(Width - Margin - ButtonWidth, ButtonTop, ButtonWidth, ButtonHeight);
  Form->SetClientWidth(Width);
  Form->SetClientHeight(ButtonTop + ButtonHeight + Margin);
  // FHandle is set before DoShow, so the box's window is known by then, and it is cleared as soon
  // as the modal run ends, before the form is destroyed.
  FHandle = Form->Handle();
  DoShow();
  const bool Confirmed = GtShowDialogForm(Form.get()) == mrOk;
  FHandle = nullptr;
  if (Confirmed) {
    const Integer Index = Names->ItemIndex();
    // ItemIndex is -1 when nothing is selected. While a job is printing, neither the printer nor
    // the orientation is changed, yet the call still answers true.
    if (Index >= 0 && Index < List->Count() && !Printer()->Printing()) Printer()->SetPrinterIndex(Index);
    if (!Printer()->Printing()) Printer()->SetOrientation(Orientation->ItemIndex() == 1 ? poLandscape : poPortrait);
  }
  // The form is destroyed first, so the box no longer exists when DoClose runs.
  Form.reset();
  DoClose();
  return Confirmed;
}
