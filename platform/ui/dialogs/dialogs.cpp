// Message boxes and message dialogs as forms with a label, an icon and buttons.
#include "platform/ui/dialogs/dialogs.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPainter>
#include <QStyle>
#include <QTranslator>

#include <algorithm>

#include "platform/ui/windows/private/native.h"
#include "platform/ui/testsupport.h"

namespace {

// Turns a message request into a form and gives back an integer answer. MessageBox and
// CreateMessageDialog each choose captions, results, a default and a cancel index, and BuildBox
// lays out the form from them. g_Hook answers for MessageBox, MessageDlg and ShowMessage before
// any form is built, while g_FormHook gets a finished form in place of ShowModal, as in
// InputQuery. The toolkit language is shared state: GtSetToolkitLanguage records it, and
// InstallTranslator, run again at each caption lookup, loads it once an application object exists.
std::function<Integer(const WideString&, const WideString&, UINT)> g_Hook;
std::function<Integer(TForm*)> g_FormHook;

// Result becomes the button's ModalResult, so the ID values of MessageBox and the mr values of the
// message dialogs take the same path through BuildBox.
struct TButtonSpec {
  WideString Caption;
  Integer Result;
};

// The toolkit's translation for the interface language: wanted, and installed.
std::string g_ToolkitLanguage, g_InstalledLanguage;
// Owned here. Null means English or a translation that failed to load, and ButtonCaption then
// leaves captions as they are.
QTranslator* g_Translator = nullptr;

// Brings the installed translation in line with the wanted one. Before the application object
// exists it returns without recording anything, so a later call tries again.
void InstallTranslator() {
  if (!QCoreApplication::instance() || g_InstalledLanguage == g_ToolkitLanguage) return;
  if (g_Translator) {
    // The old translation goes before the new one is tried, so a failed change from "de" to "ru"
    // ends in English, not German.
    QCoreApplication::removeTranslator(g_Translator);
    delete g_Translator;
    g_Translator = nullptr;
  }
  // Recorded before the load, so a language whose file is missing is tried once and not at every
  // caption lookup.
  g_InstalledLanguage = g_ToolkitLanguage;
  if (g_ToolkitLanguage.empty()) return;
  auto* T = new QTranslator;
  if (T->load(QString::fromStdString("qtbase_" + g_ToolkitLanguage), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(T);
    g_Translator = T;
  } else {
    delete T;
  }
}

// A standard button's caption in the toolkit's language; our own English
// caption (with its accelerator) where the toolkit has no translation.
WideString ButtonCaption(const WideString& Own) {
  // Pairs the caption used here with the toolkit's source text, which can lack the accelerator:
  // "&Abort" is looked up as "Abort". A caption outside the table, such as "&All", comes back
  // unchanged.
  static const std::pair<const char16_t*, const char*> Standard[] = {
      {u"&Yes", "&Yes"},     {u"&No", "&No"},       {u"OK", "OK"},
      {u"Cancel", "Cancel"}, {u"&Abort", "Abort"},  {u"&Retry", "Retry"},
      {u"&Ignore", "Ignore"}, {u"&Help", "Help"},   {u"Yes to &All", "Yes to &All"},
      {u"N&o to All", "N&o to All"}};
  // The language may have been set before the application object existed; this is where it catches
  // up.
  InstallTranslator();
  if (!g_Translator) return Own;
  for (const auto& [Caption, Source] : Standard) {
    if (Own != Caption) continue;
    // translate() returns the source text itself when it finds no translation. Own is preferred
    // then, which keeps the accelerator of "&Retry" where the source has plain "Retry".
    const QString T = QCoreApplication::translate("QPlatformTheme", Source);
    return T == QLatin1String(Source) ? Own : gtui::FromQString(T);
  }
  return Own;
}

// The platform's message icon on the dialog's face colour, as a 24-bit bitmap.
void FillIcon(TBitmap* Bmp, QStyle::StandardPixmap Kind) {
  constexpr int Size = 32;
  COLORREF Face = GetSysColor(COLOR_BTNFACE);
  // The format has no alpha, so transparent parts of the icon blend into the face colour filled in
  // first.
  QImage Img(Size, Size, QImage::Format_RGB32);
  Img.fill(QColor(GetRValue(Face), GetGValue(Face), GetBValue(Face)));
  {
    // The inner scope ends the painter before the pixels are read below.
    QPainter P(&Img);
    QApplication::style()->standardIcon(Kind).paint(&P, QRect(0, 0, Size, Size));
  }
  Bmp->SetPixelFormat(pf24bit);
  Bmp->SetSize(Size, Size);
  for (int y = 0; y < Size; ++y) {
    auto* Dst = static_cast<uint8_t*>(Bmp->ScanLine(y));
    const auto* Src = reinterpret_cast<const QRgb*>(Img.constScanLine(y));
    for (int x = 0; x < Size; ++x) {
      // A 24-bit row holds blue, green, red for each pixel; x = 2 fills bytes 6, 7 and 8.
      Dst[3 * x] = static_cast<uint8_t>(qBlue(Src[x]));
      Dst[3 * x + 1] = static_cast<uint8_t>(qGreen(Src[x]));
      Dst[3 * x + 2] = static_cast<uint8_t>(qRed(Src[x]));
    }
  }
}

// Returns a form without an owner, which the caller must free; the form owns its controls. A
// negative Icon means no icon, and a CancelIndex of -1 matches no button. Buttons is a copy, so
// translating the captions leaves the caller's list alone.
TForm* BuildBox(const WideString& Text, const WideString& Caption, int Icon, std::vector<TButtonSpec> Buttons,
                Integer DefaultIndex, Integer CancelIndex) {
  // Must come before the measuring below, so that the widths fit the translated captions.
  for (TButtonSpec& B : Buttons) B.Caption = ButtonCaption(B.Caption);
  constexpr Integer Margin = 12, IconSize = 32, MaxTextWidth = 360, ButtonHeight = 25, Gap = 6;
  auto* Form = new TForm(nullptr);
  Form->SetBorderStyle(bsDialog);
  Form->SetCaption(Caption);
  Form->SetPosition(poScreenCenter);
  Integer TextLeft = Margin;
  if (Icon >= 0) {
    auto* Img = new TImage(Form);
    Img->SetParent(Form);
    Img->SetBounds(Margin, Margin, IconSize, IconSize);
    TBitmap Bmp;
    FillIcon(&Bmp, static_cast<QStyle::StandardPixmap>(Icon));
    Img->Picture()->SetBitmap(&Bmp);
    TextLeft = Margin + IconSize + Margin;
  }
  auto* Label = new TLabel(Form);
  Label->SetName(u"Message");
  Label->SetParent(Form);
  // An ampersand in the message is shown as text and not taken as an accelerator mark.
  Label->SetShowAccelChar(false);
  Label->SetWordWrap(true);
  Label->SetBounds(TextLeft, Margin, MaxTextWidth, 13);
  Label->SetCaption(Text);
  // The taller of icon and label sets the height. A shorter label is centred on the icon: at 13
  // high its top is 12 + (32 - 13) / 2 = 21.
  Integer ContentHeight = std::max(Icon >= 0 ? IconSize : 0, Label->Height());
  if (Icon >= 0 && Label->Height() < IconSize) Label->SetTop(Margin + (IconSize - Label->Height()) / 2);

  std::vector<Integer> Widths;
  Integer RowWidth = 0;
  HDC DC = GetDC(nullptr);
  // Captions are measured in the form's own font. The previous font has to be selected back before
  // the DC is released.
  HGDIOBJ Old = SelectObject(DC, Form->Font()->Handle());
  for (const TButtonSpec& B : Buttons) {
    TSize S;
    GetTextExtentPoint32W(DC, B.Caption.c_str(), static_cast<Integer>(B.Caption.size()), &S);
    // A text 70 wide gives a button of 86; short captions get the minimum of 75.
    Integer W = std::max<Integer>(75, S.cx + 16);
    Widths.push_back(W);
    RowWidth += W;
  }
  SelectObject(DC, Old);
  ReleaseDC(nullptr, DC);
  RowWidth += Gap * (static_cast<Integer>(Buttons.size()) - 1);
  // Room for the text, for the button row with a margin on both sides, and at least 180. Two
  // buttons of 75 make a row of 156, which with its margins is exactly 180 and starts at X = 12.
  Integer ClientWidth = std::max({Label->Left() + Label->Width() + Margin, RowWidth + 2 * Margin, 180});
  Integer ButtonTop = Margin + ContentHeight + 2 * Margin;
  Form->SetClientWidth(ClientWidth);
  Form->SetClientHeight(ButtonTop + ButtonHeight + Margin);
  Integer X = (ClientWidth - RowWidth) / 2;
  for (size_t i = 0; i < Buttons.size(); ++i) {
    auto* B = new TButton(Form);
    B->SetParent(Form);
    B->SetCaption(Buttons[i].Caption);
    B->SetModalResult(Buttons[i].Result);
    B->SetBounds(X, ButtonTop, Widths[i], ButtonHeight);
    X += Widths[i] + Gap;
    if (static_cast<Integer>(i) == DefaultIndex) {
      B->SetDefault(true);
      Form->SetActiveControl(B);
    }
    if (static_cast<Integer>(i) == CancelIndex) B->SetCancel(true);
  }
  // The system's message boxes take a button's letter typed without Alt as
  // well (N for No): their controls are buttons, which want no characters.
  Form->SetKeyPreview(true);
  // Box is the form that holds this handler, so the pointer lives as long as the handler does. The
  // first enabled button with a matching letter wins, and a translated caption brings its own
  // letter.
  Form->OnKeyPress = [Box = Form](TObject*, WideChar& Key) {
    const QChar Typed = QChar(Key).toUpper();
    for (Integer i = 0; i < Box->ControlCount(); ++i) {
      auto* B = dynamic_cast<TButton*>(Box->Controls(i));
      // Stays zero for the label, the icon and captions without an accelerator, which are then
      // passed over.
      WideChar Accel = 0;
      if (B) gtui::StripAccel(B->Caption(), &Accel);
      if (Accel && QChar(Accel).toUpper() == Typed && B->Enabled()) {
        // Consumes the character before the click runs, so the focused control does not get it as
        // well.
        Key = 0;
        B->Click();
        return;
      }
    }
  };
  return Form;
}

// Answers -1 when no icon bits match, which BuildBox takes as no icon.
int IconOf(UINT Type) {
  switch (Type & MB_ICONMASK) {
    case MB_ICONHAND: return QStyle::SP_MessageBoxCritical;
    case MB_ICONQUESTION: return QStyle::SP_MessageBoxQuestion;
    case MB_ICONEXCLAMATION: return QStyle::SP_MessageBoxWarning;
    case MB_ICONASTERISK: return QStyle::SP_MessageBoxInformation;
    default: return -1;
  }
}

struct TDlgButton {
  TMsgDlgBtn Btn;
  const char16_t* Caption;
  Integer Result;
};
// The row order is the button order on the form, whatever order the caller named the set in:
// mbCancel with mbYes shows Yes first.
const TDlgButton kDlgButtons[] = {
    {mbYes, u"&Yes", mrYes},         {mbNo, u"&No", mrNo},                {mbOK, u"OK", mrOk},
    {mbCancel, u"Cancel", mrCancel}, {mbAbort, u"&Abort", mrAbort},       {mbRetry, u"&Retry", mrRetry},
    {mbIgnore, u"&Ignore", mrIgnore}, {mbAll, u"&All", mrAll},            {mbNoToAll, u"N&o to All", mrNoToAll},
    {mbYesToAll, u"Yes to &All", mrYesToAll}, {mbHelp, u"&Help", mrNone},
};

// Describes a MessageDlg call to g_Hook in MessageBox terms. A button set matching none of these
// combinations adds no type bits, so the hook sees the same type as for MB_OK.
UINT DlgTypeFlags(TMsgDlgType T, TMsgDlgButtons B) {
  UINT F = 0;
  switch (T) {
    case mtWarning: F = MB_ICONWARNING; break;
    case mtError: F = MB_ICONERROR; break;
    case mtInformation: F = MB_ICONINFORMATION; break;
    case mtConfirmation: F = MB_ICONQUESTION; break;
    default: break;
  }
  if (B == TMsgDlgButtons{mbOK, mbCancel}) F |= MB_OKCANCEL;
  else if (B == TMsgDlgButtons{mbYes, mbNo}) F |= MB_YESNO;
  else if (B == TMsgDlgButtons{mbYes, mbNo, mbCancel}) F |= MB_YESNOCANCEL;
  else if (B == TMsgDlgButtons{mbAbort, mbRetry, mbIgnore}) F |= MB_ABORTRETRYIGNORE;
  else if (B == TMsgDlgButtons{mbRetry, mbCancel}) F |= MB_RETRYCANCEL;
  return F;
}

WideString DlgCaption(TMsgDlgType T) {
  switch (T) {
    case mtWarning: return u"Warning";
    case mtError: return u"Error";
    case mtInformation: return u"Information";
    case mtConfirmation: return u"Confirmation";
    default: return Application->Title();
  }
}

}  // namespace

void GtSetToolkitLanguage(const std::string& Language) {
  g_ToolkitLanguage = Language == "de" || Language == "ru" ? Language : std::string();
  InstallTranslator();
}

void GtSetMessageBoxHook(const std::function<Integer(const WideString&, const WideString&, UINT)>& Hook) {
  g_Hook = Hook;
}

// The window argument is not used. An empty caption becomes "Error" before the hook is asked, so
// the hook sees the caption a box would show.
Integer MessageBox(HWND, const WideString& Text, const WideString& Caption, UINT Type) {
  WideString Cap = Caption.empty() ? WideString(u"Error") : Caption;
  if (g_Hook) return g_Hook(Text, Cap, Type);
  std::vector<TButtonSpec> Buttons;
  switch (Type & MB_TYPEMASK) {
    case MB_OKCANCEL: Buttons = {{u"OK", IDOK}, {u"Cancel", IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE: Buttons = {{u"&Abort", IDABORT}, {u"&Retry", IDRETRY}, {u"&Ignore", IDIGNORE}}; break;
    case MB_YESNOCANCEL: Buttons = {{u"&Yes", IDYES}, {u"&No", IDNO}, {u"Cancel", IDCANCEL}}; break;
    case MB_YESNO: Buttons = {{u"&Yes", IDYES}, {u"&No", IDNO}}; break;
    case MB_RETRYCANCEL: Buttons = {{u"&Retry", IDRETRY}, {u"Cancel", IDCANCEL}}; break;
    default: Buttons = {{u"OK", IDOK}}; break;
  }
  // MB_DEFBUTTON2 is 0x100, which shifts down to index 1. The clamp keeps the index on a button:
  // MB_DEFBUTTON3 with two buttons gives min(2, 1) = 1.
  Integer Default = std::min<Integer>(static_cast<Integer>((Type & MB_DEFMASK) >> 8), static_cast<Integer>(Buttons.size()) - 1);
  // The button Escape presses: Cancel, or the only button of an OK box. A yes/no box has neither
  // and keeps -1, which the result handling below depends on.
  Integer Cancel = -1;
  for (size_t i = 0; i < Buttons.size(); ++i)
    if (Buttons[i].Result == IDCANCEL) Cancel = static_cast<Integer>(i);
  if (Cancel < 0 && Buttons.size() == 1) Cancel = 0;
  std::unique_ptr<TForm> Form(BuildBox(Text, Cap, IconOf(Type), Buttons, Default, Cancel));
  // Closing an abort/retry/ignore box, for example, answers IDIGNORE, its last button.
  Integer R = Form->ShowModal();
  // Closed without a button: Cancel when there is one, else the box's "no" answer.
  if (R == mrCancel && Cancel < 0) R = (Type & MB_TYPEMASK) == MB_YESNO ? IDNO : Buttons.back().Result;
  return R;
}

namespace gtui {
// Beeps so far, for tests that check a key is taken silently.
Integer g_BeepCount = 0;
}  // namespace gtui

BOOL MessageBeep(UINT) {
  ++gtui::g_BeepCount;
  QApplication::beep();
  return TRUE;
}

// Does not consult g_Hook; MessageDlg and ShowMessage do that before calling here.
TForm* CreateMessageDialog(const WideString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  std::vector<TButtonSpec> Specs;
  for (const TDlgButton& B : kDlgButtons)
    if (Buttons.Contains(B.Btn)) Specs.push_back({B.Caption, B.Result});
  // An empty set still gets one button to answer with.
  if (Specs.empty()) Specs.push_back({u"OK", mrOk});
  auto IndexOf = [&](Integer Result) {
    for (size_t i = 0; i < Specs.size(); ++i)
      if (Specs[i].Result == Result) return static_cast<Integer>(i);
    return -1;
  };
  // Return goes to OK, then Yes, then the first button; Escape goes to Cancel, then No, then OK.
  // With Yes and No alone, Return answers mrYes and Escape mrNo. With abort, retry and ignore,
  // Abort is the default and no button takes Escape.
  Integer Default = IndexOf(mrOk);
  if (Default < 0) Default = IndexOf(mrYes);
  if (Default < 0) Default = 0;
  Integer Cancel = IndexOf(mrCancel);
  if (Cancel < 0) Cancel = IndexOf(mrNo);
  if (Cancel < 0) Cancel = IndexOf(mrOk);
  int Icon = -1;
  switch (DlgType) {
    case mtWarning: Icon = QStyle::SP_MessageBoxWarning; break;
    case mtError: Icon = QStyle::SP_MessageBoxCritical; break;
    case mtInformation: Icon = QStyle::SP_MessageBoxInformation; break;
    case mtConfirmation: Icon = QStyle::SP_MessageBoxQuestion; break;
    default: break;
  }
  return BuildBox(Msg, DlgCaption(DlgType), Icon, Specs, Default, Cancel);
}

// The help context is ignored, and an answer from the hook is returned unchanged.
Integer MessageDlg(const WideString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, Integer) {
  if (g_Hook) return g_Hook(Msg, DlgCaption(DlgType), DlgTypeFlags(DlgType, Buttons));
  std::unique_ptr<TForm> Form(CreateMessageDialog(Msg, DlgType, Buttons));
  return Form->ShowModal();
}

void ShowMessage(const WideString& Msg) {
  if (g_Hook) {
    g_Hook(Msg, Application->Title(), MB_OK);
    return;
  }
  // mtCustom gives the application's title and no icon.
  std::unique_ptr<TForm> Form(CreateMessageDialog(Msg, mtCustom, TMsgDlgButtons{mbOK}));
  Form->ShowModal();
}

TCommonDialog::TCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}

// The file dialogs call this after their hosted panels have been put in place.
void TCommonDialog::DoShow() {
  if (OnShow) OnShow(this);
}

// TOpenDialog calls this after its session and window are gone, whether or not a name was
// accepted, so Handle() is already null in the handler. It is not called when running the dialog
// throws.
void TCommonDialog::DoClose() {
  if (OnClose) OnClose(this);
}

void GtSetDialogFormHook(const std::function<Integer(TForm* Form)>& Hook) { g_FormHook = Hook; }

Integer GtShowDialogForm(TForm* Form) { return g_FormHook ? g_FormHook(Form) : Form->ShowModal(); }

// Sets the form's client size as well, so Top must already lie below the other controls. With
// Width 260, OK spans 51 to 126 and Cancel starts at 134, leaving 8 between them.
void GtAddDialogButtons(TForm* Form, Integer Top, Integer Width, const WideString& OkCaption) {
  constexpr Integer Margin = 8, ButtonWidth = 75, ButtonHeight = 25;
  auto* Ok = new TButton(Form);
  Ok->SetName(u"OKButton");
  Ok->SetParent(Form);
  Ok->SetCaption(OkCaption);
  Ok->SetModalResult(mrOk);
  Ok->SetDefault(true);
  Ok->SetBounds(Width / 2 - ButtonWidth - 4, Top, ButtonWidth, ButtonHeight);
  auto* Cancel = new TButton(Form);
  Cancel->SetName(u"CancelButton");
  Cancel->SetParent(Form);
  Cancel->SetCaption(u"Cancel");
  Cancel->SetModalResult(mrCancel);
  Cancel->SetCancel(true);
  Cancel->SetBounds(Width / 2 + 4, Top, ButtonWidth, ButtonHeight);
  Form->SetClientWidth(Width);
  Form->SetClientHeight(Top + ButtonHeight + Margin);
}

bool InputQuery(const WideString& ACaption, const WideString& APrompt, WideString& Value) {
  constexpr Integer Margin = 8, Width = 260;
  std::unique_ptr<TForm> Form(new TForm(nullptr));
  Form->SetBorderStyle(bsDialog);
  Form->SetCaption(ACaption);
  Form->SetPosition(poScreenCenter);
  auto* Prompt = new TLabel(Form.get());
  Prompt->SetName(u"Prompt");
  Prompt->SetParent(Form.get());
  Prompt->SetBounds(Margin, Margin, Width - 2 * Margin, 13);
  Prompt->SetCaption(APrompt);
  auto* Edit = new TEdit(Form.get());
  Edit->SetName(u"Edit");
  Edit->SetParent(Form.get());
  // Placed from the prompt's actual height. A prompt 13 high puts the edit at 25; an edit 21 high
  // then puts the buttons at 58 and ends the client area at 91.
  Edit->SetBounds(Margin, Prompt->Top() + Prompt->Height() + 4, Width - 2 * Margin, 21);
  Edit->SetText(Value);
  // The old value is selected, so typing replaces it.
  Edit->SelectAll();
  GtAddDialogButtons(Form.get(), Edit->Top() + Edit->Height() + 12, Width, u"OK");
  Form->SetActiveControl(Edit);
  if (GtShowDialogForm(Form.get()) != mrOk) return false;
  // The edit belongs to Form, so its text is copied out before Form is freed on return.
  Value = Edit->Text();
  return true;
}
