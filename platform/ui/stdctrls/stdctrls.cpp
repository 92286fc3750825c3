// Standard controls over Qt widgets, and the self-drawn label and group box.
#include "platform/ui/stdctrls/stdctrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>

#include "platform/base/strutils.h"
#include "platform/ui/windows/private/native.h"

using namespace gtui;

namespace {

// Text measured with a control's font on the screen DC (the control may have no window yet).
TRect MeasureText(TFont* Font, const WideString& Text, Integer MaxWidth, UINT Flags) {
  // DT_CALCRECT draws nothing and only fits R to the text. As R starts at 0, 0, R.Right is the
  // text's width and R.Bottom its height. Without a DC the result is MaxWidth wide and 0 high.
  HDC DC = GetDC(nullptr);
  TRect R(0, 0, MaxWidth, 0);
  if (!DC) return R;
  HGDIOBJ Old = SelectObject(DC, Font->Handle());
  DrawTextW(DC, Text.c_str(), static_cast<Integer>(Text.size()), &R, Flags | DT_CALCRECT);
  // The old font goes back before the DC is released; the font handle belongs to the TFont and is
  // not deleted here.
  SelectObject(DC, Old);
  ReleaseDC(nullptr, DC);
  return R;
}

// The native button leaves its caption's letter to the dialog's keys (the
// control's CM_DIALOGCHAR).
void NoMnemonic(QAbstractButton* B) { B->setShortcut(QKeySequence()); }

WideString ApplyCase(const WideString& S, TEditCharCase Case) {
  switch (Case) {
    case ecUpperCase: return WideUpperCase(S);
    case ecLowerCase: return WideLowerCase(S);
    default: return S;
  }
}

// Qt separates lines with a lone LF, the controls' texts with CR LF: "a\nb" becomes "a\r\nb". The
// input must not hold CR LF pairs already, or their CR would be doubled.
WideString NewlinesToCRLF(const QString& S) {
  WideString In = FromQString(S), Out;
  Out.reserve(In.size());
  for (WideChar C : In) {
    if (C == u'\n') Out += u'\r';
    Out += C;
  }
  return Out;
}

// The text of a string list without the line break after its last line.
WideString JoinedText(TStrings* Lines) {
  WideString T = Lines->Text();
  // At most one break is cut, so an empty last line survives: "a\r\n\r\n" becomes "a\r\n".
  if (T.size() >= 2 && T.compare(T.size() - 2, 2, u"\r\n") == 0) T.resize(T.size() - 2);
  return T;
}

// The way back from NewlinesToCRLF: the CR of a pair is dropped and a lone CR becomes LF, so
// "a\r\nb\rc" gives "a\nb\nc".
QString ForWidget(const WideString& S) {
  WideString Out;
  Out.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] == u'\r' && i + 1 < S.size() && S[i + 1] == u'\n') continue;
    Out += S[i] == u'\r' ? u'\n' : S[i];
  }
  return ToQString(Out);
}

}  // namespace

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  FControlStyle.Include(csReplicatable);
  SetBounds(0, 0, 65, 17);
  AdjustBounds();
}

void TLabel::SetAlignment(TAlignment Value) {
  if (FAlignment == Value) return;
  FAlignment = Value;
  Invalidate();
}

void TLabel::SetLayout(TTextLayout Value) {
  if (FLayout == Value) return;
  FLayout = Value;
  Invalidate();
}

void TLabel::SetAutoSize(bool Value) {
  if (FAutoSize == Value) return;
  FAutoSize = Value;
  // Turning AutoSize off leaves the label at its present size, since AdjustBounds then returns at
  // once.
  AdjustBounds();
}

void TLabel::SetWordWrap(bool Value) {
  if (FWordWrap == Value) return;
  FWordWrap = Value;
  AdjustBounds();
  Invalidate();
}

void TLabel::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  // Paint fills the background only when the label is not transparent, so csOpaque has to change
  // together with the flag.
  if (Value)
    FControlStyle.Exclude(csOpaque);
  else
    FControlStyle.Include(csOpaque);
  Invalidate();
}

void TLabel::SetShowAccelChar(bool Value) {
  if (FShowAccelChar == Value) return;
  FShowAccelChar = Value;
  AdjustBounds();
  Invalidate();
}

// Shared by AdjustBounds and Paint: a flag that changes how text is broken or how "&" is treated
// must act on both, or the measured size no longer fits what is drawn.
UINT TLabel::DrawFlags() const {
  UINT F = DT_EXPANDTABS;
  if (FWordWrap) F |= DT_WORDBREAK;
  if (FAlignment == taRightJustify) F |= DT_RIGHT;
  if (FAlignment == taCenter) F |= DT_CENTER;
  if (!FShowAccelChar) F |= DT_NOPREFIX;
  return F;
}

void TLabel::TextChanged() {
  AdjustBounds();
  Invalidate();
}

void TLabel::FontChanged() {
  TGraphicControl::FontChanged();
  AdjustBounds();
}

void TLabel::AdjustBounds() {
  if (!FAutoSize) return;
  WideString T = Caption();
  // An empty caption, or a lone "&" that only announces an accelerator, has nothing to measure;
  // the added blank keeps the label one line high.
  if (T.empty() || (FShowAccelChar && T == u"&")) T += u' ';
  // With word wrap the lines break at the present width; otherwise 0x7FFF leaves room for the
  // longest line. The alignment flags are taken out because R.Right and R.Bottom serve as the size
  // and have to be counted from 0.
  TRect R = MeasureText(FFont.get(), T, FWordWrap ? FWidth : 0x7FFF, DrawFlags() & ~static_cast<UINT>(DT_RIGHT | DT_CENTER));
  Integer X = FLeft;
  // Right-aligned text keeps its right edge: at left 100 and width 65, a new width of 40 gives X =
  // 125, and the edge stays at 165.
  if (FAlignment == taRightJustify) X += FWidth - R.Right;
  SetBounds(X, FTop, R.Right, R.Bottom);
}

void TLabel::Paint() {
  TRect R = ClientRect();
  TCanvas* C = Canvas();
  if (!FTransparent) {
    C->Brush()->SetColor(FColor);
    C->Brush()->SetStyle(bsSolid);
    C->FillRect(R);
  }
  C->Brush()->SetStyle(bsClear);
  C->SetFont(FFont.get());
  WideString T = Caption();
  UINT Flags = DrawFlags();
  if (FLayout != tlTop) {
    // DrawTextW has no vertical placing for text of several lines, so the height is measured on a
    // copy and R is moved down. In a label 40 high, text 16 high moves by 24 for the bottom and by
    // 12 for the centre.
    TRect Calc = R;
    DrawTextW(C->Handle(), T.c_str(), static_cast<Integer>(T.size()), &Calc, Flags | DT_CALCRECT);
    Integer Off = FLayout == tlBottom ? R.Height() - Calc.Height() : (R.Height() - Calc.Height()) / 2;
    OffsetRect(R, 0, Off);
  }
  if (!FEnabled) {
    // Disabled text: a highlight shadow under grey text.
    TRect Shifted = R;
    OffsetRect(Shifted, 1, 1);
    C->Font()->SetColor(clBtnHighlight);
    DrawTextW(C->Handle(), T.c_str(), static_cast<Integer>(T.size()), &Shifted, Flags);
    C->Font()->SetColor(clBtnShadow);
  }
  DrawTextW(C->Handle(), T.c_str(), static_cast<Integer>(T.size()), &R, Flags);
}

// ---------------------------------------------------------------- buttons

TButtonControl::TButtonControl(TComponent* AOwner) : TWinControl(AOwner) {
  // The widget reports clicks itself; mouse messages must not click a second time.
  FControlStyle = TControlStyle{csSetCaption, csDoubleClicks};
  FTabStop = true;
}

void TButtonControl::Dispatch(TMessage& M) {
  // A button's letter typed with Alt presses it at once, as the system's
  // dialog manager does. The toolkit's own mnemonic (taken off the widget)
  // pressed it a moment later, after the keys typed behind the letter: Alt+Y
  // and two Returns answered a question with Return as well, and the other
  // Return went to what the answer opened, not to the window after it.
  if (M.Msg == CM_DIALOGCHAR) {
    WideChar Accel = 0;
    StripAccel(FText, &Accel);
    // Case is ignored, so "&Yes" answers to y and to Y. Accel starts at 0, and a button whose
    // caption gave no letter must not answer. A match sets the result and skips the base class,
    // which marks the letter as used.
    if (Accel && QChar(Accel).toUpper() == QChar(static_cast<char16_t>(M.WParam)).toUpper() && CanFocus()) {
      AccelPressed();
      M.Result = 1;
      return;
    }
  }
  TWinControl::Dispatch(M);
}

// The letter simply clicks a plain button. The check box and the radio button override this to
// take the focus and change their state, and the click follows from that change.
void TButtonControl::AccelPressed() { Click(); }

void TButtonControl::TextChanged() { SyncWidget(); }

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) { SetBounds(0, 0, 75, 25); }

void TButton::SetDefault(bool Value) {
  FDefault = Value;
  SyncWidget();
}

// The form gets its modal result before the inherited Click, so whatever the click runs already
// finds it set.
void TButton::Click() {
  if (FModalResult != mrNone)
    if (TCustomForm* F = GetParentForm(this)) F->SetModalResult(FModalResult);
  TButtonControl::Click();
}

void TButton::CreateWindowHandle(const TCreateParams& P) {
  auto* B = new QPushButton(ToQString(FText));
  NoMnemonic(B);
  // With Qt's auto default a focused button would take over the default look by itself. Here
  // FDefault alone decides it, and Return is handled in Dispatch.
  B->setAutoDefault(false);
  B->setDefault(FDefault);
  QObject::connect(B, &QPushButton::clicked, B, [this] { Guarded([this] { Click(); }); });
  CreateNativeWindow(P, B, [this](TMessage& M) { MainWndProc(M); }, &FHandle, FFont.get());
}

void TButton::SyncWidget() {
  if (auto* B = NativeOf<QPushButton>(FHandle)) {
    B->setText(ToQString(FText));
    // setText derives a shortcut from the "&" in the caption again, so it has to be taken off
    // after each new text, not just once at creation.
    NoMnemonic(B);
    B->setDefault(FDefault);
  }
}

void TButton::Dispatch(TMessage& M) {
  switch (M.Msg) {
    case CM_DIALOGKEY: {
      TWinControl* Focus = FindControl(GetFocus());
      // Return belongs to the focused button. The default button gets it only while no other
      // TButton has the focus: with OK as default and the focus on Cancel, Return presses Cancel.
      bool Active = Focus == this || (FDefault && !dynamic_cast<TButton*>(Focus));
      // Escape presses the cancel button wherever the focus is. Neither key counts together with
      // Shift, Ctrl or Alt, and a button that cannot take the focus leaves the key to others.
      if (((M.WParam == VK_RETURN && Active) || (M.WParam == VK_ESCAPE && FCancel)) &&
          KeyDataToShiftState(M.LParam).Empty() && CanFocus()) {
        Click();
        M.Result = 1;
        return;
      }
      break;
    }
    case WM_GETDLGCODE: M.Result = DLGC_BUTTON | (FDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON); return;
    default: break;
  }
  TButtonControl::Dispatch(M);
}

TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner) { SetBounds(0, 0, 97, 17); }

// Changes by the program and by the caption's letter come through here: the state is stored, the
// widget follows, and Click reports it once. Setting the state it already has does not click. A
// mouse click on the widget takes the handler in CreateWindowHandle instead.
void TCustomCheckBox::SetState(TCheckBoxState Value) {
  if (FState == Value) return;
  FState = Value;
  SyncWidget();
  Click();
}

void TCustomCheckBox::AccelPressed() {
  SetFocus();
  // SetFocus need not succeed; without the focus the box keeps its state.
  if (!Focused()) return;
  // The round is unchecked, checked, grayed and back to unchecked; without AllowGrayed a checked
  // box goes straight to unchecked.
  SetState(FState == cbUnchecked ? cbChecked : FState == cbChecked && FAllowGrayed ? cbGrayed : cbUnchecked);
}

void TCustomCheckBox::SetAllowGrayed(bool Value) {
  FAllowGrayed = Value;
  // A grayed box has no place once the third state is gone, so it becomes unchecked. That goes
  // through SetState and therefore counts as a click.
  if (!Value && FState == cbGrayed) SetState(cbUnchecked);
  SyncWidget();
}

void TCustomCheckBox::CreateWindowHandle(const TCreateParams& P) {
  auto* C = new QCheckBox(ToQString(FText));
  QObject::connect(C, &QCheckBox::clicked, C, [this, C] {
    Guarded([this, C] {
      // The widget has already moved on when clicked arrives, so the new state is read from it,
      // not worked out from FState.
      TCheckBoxState S = C->checkState() == Qt::Checked ? cbChecked
                         : C->checkState() == Qt::PartiallyChecked ? cbGrayed
                                                                    : cbUnchecked;
      if (S == FState) return;
      // Stored directly, since the widget already shows it, and before Click, so that a handler
      // reads the new state.
      FState = S;
      Click();
    });
  });
  CreateNativeWindow(P, C, [this](TMessage& M) { MainWndProc(M); }, &FHandle, FFont.get());
  SyncWidget();
}

void TCustomCheckBox::SyncWidget() {
  auto* C = NativeOf<QCheckBox>(FHandle);
  if (!C) return;
  const QSignalBlocker Block(C);
  C->setText(ToQString(FText));
  NoMnemonic(C);
  // A box that the program grayed needs the third state even while AllowGrayed is off.
  C->setTristate(FAllowGrayed || FState == cbGrayed);
  C->setCheckState(FState == cbChecked ? Qt::Checked : FState == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}

TRadioButton::TRadioButton(TComponent* AOwner) : TButtonControl(AOwner) {
  SetBounds(0, 0, 113, 17);
  // An unchecked radio button is no tab stop; SetChecked moves the tab stop along with the check,
  // so Tab reaches a group at its checked button.
  FTabStop = false;
}

void TRadioButton::SetChecked(bool Value) {
  if (FChecked == Value) return;
  // Stored before the siblings are visited, so that a nested call for this button with the same
  // value returns at the test above.
  FChecked = Value;
  SetTabStop(Value);
  SyncWidget();
  // Unchecking ends here, without a click and without a look at the siblings. This is what lets
  // the loop below call SetChecked(false) on them without starting a new round.
  if (!Value) return;
  if (FParent)
    for (Integer i = 0; i < FParent->ControlCount(); ++i)
      if (auto* R = dynamic_cast<TRadioButton*>(FParent->Controls(i)))
        if (R != this) R->SetChecked(false);
  // The group is formed by the radio buttons directly on the same parent. The click comes last,
  // after the others have been cleared, so a handler does not find two of them checked.
  Click();
}

void TRadioButton::AccelPressed() {
  SetFocus();
  if (Focused()) SetChecked(true);
}

void TRadioButton::CreateWindowHandle(const TCreateParams& P) {
  auto* R = new QRadioButton(ToQString(FText));
  // Qt's own exclusion would uncheck sibling widgets without their FChecked learning of it.
  // SetChecked does that work over the parent's controls instead.
  R->setAutoExclusive(false);
  QObject::connect(R, &QRadioButton::clicked, R, [this] {
    Guarded([this] {
      if (FChecked)
        SyncWidget();  // a click on the checked button leaves it checked
      else
        SetChecked(true);
    });
  });
  CreateNativeWindow(P, R, [this](TMessage& M) { MainWndProc(M); }, &FHandle, FFont.get());
  SyncWidget();
}

void TRadioButton::SyncWidget() {
  auto* R = NativeOf<QRadioButton>(FHandle);
  if (!R) return;
  const QSignalBlocker Block(R);
  R->setText(ToQString(FText));
  NoMnemonic(R);
  R->setChecked(FChecked);
}

// ---------------------------------------------------------------- edits

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
  FControlStyle = TControlStyle{csCaptureMouse, csSetCaption, csDoubleClicks};
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::SetMaxLength(Integer Value) {
  // The limit stops typing; a text that is longer already stays (the widget's own limit would cut it).
  FMaxLength = std::max(0, Value);
}

void TCustomEdit::SetReadOnly(bool Value) {
  FReadOnly = Value;
  // Here and in the methods below at most one of the two lookups finds a widget: TEdit creates a
  // QLineEdit and TMemo a QPlainTextEdit. Before the window exists neither does, and the stored
  // field is used when it is created.
  if (auto* E = NativeOf<QLineEdit>(FHandle)) E->setReadOnly(Value);
  if (auto* M = NativeOf<QPlainTextEdit>(FHandle)) M->setReadOnly(Value);
}

void TCustomEdit::SetBorderStyle(TBorderStyle Value) {
  FBorderStyle = Value;
  if (auto* E = NativeOf<QLineEdit>(FHandle)) E->setFrame(Value != bsNone);
}

void TCustomEdit::SetCharCase(TEditCharCase Value) {
  if (FCharCase == Value) return;
  FCharCase = Value;
  SetText(ApplyCase(GetText(), Value));
}

Integer TCustomEdit::SelStart() {
  // QLineEdit gives -1 as the start when nothing is selected, so the caret's position stands in
  // for it.
  if (auto* E = NativeOf<QLineEdit>(FHandle)) return E->hasSelectedText() ? E->selectionStart() : E->cursorPosition();
  if (auto* M = NativeOf<QPlainTextEdit>(FHandle)) return M->textCursor().selectionStart();
  return 0;
}

void TCustomEdit::SetSelStart(Integer Value) {
  if (auto* E = NativeOf<QLineEdit>(FHandle)) E->setCursorPosition(Value);
  if (auto* M = NativeOf<QPlainTextEdit>(FHandle)) {
    QTextCursor C = M->textCursor();
    // characterCount includes the document's closing paragraph mark, so the last valid position is
    // one less: "abc" counts 4 and takes positions 0 to 3.
    C.setPosition(std::clamp(Value, 0, static_cast<Integer>(M->document()->characterCount() - 1)));
    M->setTextCursor(C);
  }
}

Integer TCustomEdit::SelLength() {
  if (auto* E = NativeOf<QLineEdit>(FHandle)) return static_cast<Integer>(E->selectedText().size());
  if (auto* M = NativeOf<QPlainTextEdit>(FHandle)) {
    QTextCursor C = M->textCursor();
    return C.selectionEnd() - C.selectionStart();
  }
  return 0;
}

void TCustomEdit::SetSelLength(Integer Value) {
  Integer Start = SelStart();
  if (auto* E = NativeOf<QLineEdit>(FHandle)) E->setSelection(Start, Value);
  if (auto* M = NativeOf<QPlainTextEdit>(FHandle)) {
    QTextCursor C = M->textCursor();
    // The first setPosition drops the old selection and sets the anchor, the second moves only the
    // caret. Start 2 and length 3 put the anchor at 2 and the caret at 5, or at the end of a
    // shorter text.
    C.setPosition(Start);
    C.setPosition(std::clamp(Start + Value, 0, static_cast<Integer>(M->document()->characterCount() - 1)),
                  QTextCursor::KeepAnchor);
    M->setTextCursor(C);
  }
}

WideString TCustomEdit::SelText() {
  if (auto* E = NativeOf<QLineEdit>(FHandle)) return FromQString(E->selectedText());
  // Qt separates the paragraphs of a selection with U+2029, not LF; it is made LF first, so that
  // NewlinesToCRLF finds the breaks.
  if (auto* M = NativeOf<QPlainTextEdit>(FHandle)) return NewlinesToCRLF(M->textCursor().selectedText().replace(QChar(0x2029), QChar('\n')));
  return WideString();
}

void TCustomEdit::SetSelText(const WideString& Value) {
  if (auto* E = NativeOf<QLineEdit>(FHandle)) E->insert(ToQString(Value));
  if (auto* M = NativeOf<QPlainTextEdit>(FHandle)) M->insertPlainText(ForWidget(Value));
}

void TCustomEdit::SelectAll() {
  if (auto* E = NativeOf<QLineEdit>(FHandle)) E->selectAll();
  if (auto* M = NativeOf<QPlainTextEdit>(FHandle)) M->selectAll();
}

void TCustomEdit::Dispatch(TMessage& M) {
  if (M.Msg == WM_GETDLGCODE) {
    M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
    return;
  }
  // A one-line box that takes the focus from the keyboard, from the program
  // or as its window is shown holds its text selected, so that what is typed
  // next replaces it (a dialog's number, the name a window offers): typed
  // after a number or a name left unselected, "200" became "120200" and a
  // path "a.png/tmp/...". A click places the caret where it is; the window
  // coming back to the front gives the box back its focus as it was. Before
  // the box's own enter handler, which may place the caret itself.
  if (M.Msg == CM_SHOWINGCHANGED) FFocusSeen = false;
  if (M.Msg == WM_SETFOCUS) {
    // The focus counts as returning only if the box has had it since it was last shown. The first
    // focus after a show therefore selects the text even when it comes with LParam 1.
    const bool Returning = M.LParam == 1 && FFocusSeen;
    FFocusSeen = true;
    if (!Returning && !(QGuiApplication::mouseButtons() & Qt::LeftButton))
      if (auto* E = NativeOf<QLineEdit>(FHandle)) E->selectAll();
  }
  TWinControl::Dispatch(M);
  // ApplyColors reads the present colour and font, so it runs after the base class has dealt with
  // the message.
  if (M.Msg == CM_COLORCHANGED || M.Msg == CM_FONTCHANGED) ApplyColors();
}

void TCustomEdit::ApplyColors() {
  // Only colours that differ from the system's change the edit's palette,
  // so that ordinary edits keep the platform's look.
  auto* W = NativeOf<QWidget>(FHandle);
  if (!W) return;
  QPalette P = W->palette();
  auto rgb = [](TColor C) {
    const Integer V = ColorToRGB(C);
    return QColor(GetRValue(V), GetGValue(V), GetBValue(V));
  };
  const bool base = FColor != clWindow, text = Font()->Color() != clWindowText;
  if (!base && !text) return;
  if (base) P.setColor(QPalette::Base, rgb(FColor));
  if (text) P.setColor(QPalette::Text, rgb(Font()->Color()));
  W->setPalette(P);
}

namespace {

// The native box of an edit: it tells a paste (by its keys, its menu or the
// middle button) or a drop, whose characters bypass the box's key handlers,
// from typing, which goes through them, and from the program's own changes.
class TLineEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  // Read by TEdit's textChanged handler. It counts only for changes made before the wrapped Qt
  // handler returns, as While then puts the former value back.
  bool Pasting = false;

 protected:
  void keyPressEvent(QKeyEvent* E) override {
    While(E->matches(QKeySequence::Paste), [&] { QLineEdit::keyPressEvent(E); });
  }
  void contextMenuEvent(QContextMenuEvent* E) override { While(true, [&] { QLineEdit::contextMenuEvent(E); }); }
  void mouseReleaseEvent(QMouseEvent* E) override {
    While(E->button() == Qt::MiddleButton, [&] { QLineEdit::mouseReleaseEvent(E); });
  }
  void dropEvent(QDropEvent* E) override { While(true, [&] { QLineEdit::dropEvent(E); }); }

 private:
  template <class F>
  void While(bool Paste, F&& Handle) {
    // The former value is restored, not plain false: a handler that runs inside another must leave
    // the outer one's flag as it found it.
    const bool Was = Pasting;
    Pasting = Paste;
    Handle();
    Pasting = Was;
  }
};

}  // namespace

// Cuts off the start and the end that both texts share and offers each character in between to
// DoKeyPress as if it had been typed. From "12" to "1a2" both Head and Tail are 1, so only "a" is
// asked about.
bool TEdit::TakesPasted(const WideString& Before, const WideString& After) {
  // The characters that came between what stayed before and after them.
  size_t Head = 0;
  while (Head < Before.size() && Head < After.size() && Before[Head] == After[Head]) ++Head;
  size_t Tail = 0;
  // The tail must not run into the head, or the same characters would count twice: from "aa" to
  // "aaa" Head is 2, which leaves Tail at 0 and exactly one new "a".
  while (Tail < Before.size() - Head && Tail < After.size() - Head &&
         Before[Before.size() - 1 - Tail] == After[After.size() - 1 - Tail])
    ++Tail;
  for (size_t I = Head; I < After.size() - Tail; ++I) {
    TMessage M;
    M.Msg = WM_CHAR;
    M.WParam = After[I];
    // A true result means a handler took the key, a changed WParam that it put another character
    // in its place. Either one refuses the whole paste; the replacement itself is not used.
    if (DoKeyPress(M) || M.WParam != After[I]) return false;
  }
  // Also reached when nothing was added, since the loop then has no character to ask about.
  return true;
}

TEdit::TEdit(TComponent* AOwner) : TCustomEdit(AOwner) { SetBounds(0, 0, 121, 21); }

void TEdit::SetPasswordChar(WideChar Value) {
  FPasswordChar = Value;
  if (auto* E = NativeOf<QLineEdit>(FHandle)) E->setEchoMode(Value ? QLineEdit::Password : QLineEdit::Normal);
}

void TEdit::CreateWindowHandle(const TCreateParams& P) {
  auto* E = new TLineEdit(ToQString(FText));
  E->setMaxLength(32767);
  E->setReadOnly(FReadOnly);
  E->setFrame(FBorderStyle != bsNone);
  E->setEchoMode(FPasswordChar ? QLineEdit::Password : QLineEdit::Normal);
  QObject::connect(E, &QLineEdit::textChanged, E, [this, E](const QString& S) {
    // FSyncing is up while this class itself sets the widget's text, in the corrections below and
    // in TextChanged. Without it each setText would come back here as a change by the user.
    if (FSyncing) return;
    Guarded([this, E, &S] {
      WideString T = FromQString(S), Cased = ApplyCase(T, FCharCase);
      // Only growth past the limit is refused. With a limit of 5, a text of 8 set by the program
      // may still be shortened to 7, although 7 is over the limit too.
      if (FMaxLength > 0 && T.size() > static_cast<size_t>(FMaxLength) && T.size() > FText.size()) {
        // Typed or pasted past the limit: the edit keeps what it had.
        FSyncing = true;
        // FText still holds the text before the change, so the difference in length is what came
        // in. With 5 characters and the caret at 3, two more make T 7 long and the caret 5; 5 - 2
        // puts it back at 3.
        Integer Pos = E->cursorPosition() - static_cast<Integer>(T.size() - FText.size());
        E->setText(ToQString(FText));
        E->setCursorPosition(std::max(0, Pos));
        FSyncing = false;
        return;
      }
      if (E->Pasting && !TakesPasted(FText, T)) {
        // A paste that holds a character the box's key handlers refuse (a
        // letter in a number box) is refused whole, as typing it would be.
        FSyncing = true;
        // The lengths are subtracted as signed numbers because a paste over a selection can
        // shorten the text: from 6 to 4 characters with the caret at 2 gives 2 - (4 - 6) = 4.
        const Integer Pos = E->cursorPosition() - (static_cast<Integer>(T.size()) - static_cast<Integer>(FText.size()));
        E->setText(ToQString(FText));
        E->setCursorPosition(std::clamp(Pos, 0, static_cast<Integer>(FText.size())));
        FSyncing = false;
        return;
      }
      if (Cased != T) {
        FSyncing = true;
        // Read before setText, which moves the caret to the end; otherwise typing in the middle of
        // an upper-case box would jump there after each letter.
        Integer Pos = E->cursorPosition();
        E->setText(ToQString(Cased));
        E->setCursorPosition(Pos);
        FSyncing = false;
      }
      // FText is brought up to date before Change, so that OnChange finds the new text. It also
      // serves as the "before" text of the next change. FModified is set here for the user's
      // edits; TextChanged leaves it alone.
      FText = Cased;
      FModified = true;
      Change();
    });
  });
  CreateNativeWindow(P, E, [this](TMessage& M) { MainWndProc(M); }, &FHandle, FFont.get());
  // Colours set while there was no window found no widget to change, so they are applied now.
  ApplyColors();
}

WideString TEdit::GetText() const {
  if (auto* E = NativeOf<QLineEdit>(FHandle)) return FromQString(E->text());
  return FText;
}

// FText already holds the text set by the program; it is put in the box's case and copied to the
// widget. As FSyncing keeps the widget's signal quiet, Change is called here, once, with or
// without a window.
void TEdit::TextChanged() {
  FText = ApplyCase(FText, FCharCase);
  if (auto* E = NativeOf<QLineEdit>(FHandle)) {
    FSyncing = true;
    E->setText(ToQString(FText));
    FSyncing = false;
  }
  Change();
}

TMemo::TMemo(TComponent* AOwner) : TCustomEdit(AOwner), FLines(std::make_unique<TStringList>()) {
  SetBounds(0, 0, 185, 89);
  // Lines and text are two forms of one content. A changed line updates FText and the widget, a
  // new text updates the lines, and FSyncing keeps either side from answering the other.
  FLines->OnChange = [this](TObject*) { LinesChanged(); };
}

// The hook holds this pointer and the list is destroyed only after this body, so it is taken off
// first; the list can then no longer call into a memo that is going away.
TMemo::~TMemo() { FLines->OnChange = nullptr; }

void TMemo::LinesChanged() {
  if (FSyncing) return;
  // The break after the last line is not part of the text: the lines "a" and "b" give "a\r\nb".
  FText = JoinedText(FLines.get());
  if (auto* M = NativeOf<QPlainTextEdit>(FHandle)) {
    FSyncing = true;
    M->setPlainText(ForWidget(FText));
    FSyncing = false;
  }
  Change();
}

void TMemo::SetWordWrap(bool Value) {
  FWordWrap = Value;
  if (auto* M = NativeOf<QPlainTextEdit>(FHandle))
    M->setLineWrapMode(Value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::SetScrollBars(TScrollStyle Value) {
  FScrollBars = Value;
  if (auto* M = NativeOf<QPlainTextEdit>(FHandle)) {
    M->setHorizontalScrollBarPolicy(Value == ssHorizontal || Value == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    M->setVerticalScrollBarPolicy(Value == ssVertical || Value == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  }
}

void TMemo::CreateWindowHandle(const TCreateParams& P) {
  auto* M = new QPlainTextEdit(ForWidget(FText));
  M->setReadOnly(FReadOnly);
  M->setTabChangesFocus(!FWantTabs);
  QObject::connect(M, &QPlainTextEdit::textChanged, M, [this, M] {
    if (FSyncing) return;
    Guarded([this, M] {
      FText = NewlinesToCRLF(M->toPlainText());
      // SetText makes the list fire its OnChange. Without the flag LinesChanged would write the
      // text back into the widget while the user types, lose the caret and call Change a second
      // time.
      FSyncing = true;
      FLines->SetText(FText);
      FSyncing = false;
      FModified = true;
      Change();
    });
  });
  CreateNativeWindow(P, M, [this](TMessage& Msg) { MainWndProc(Msg); }, &FHandle, FFont.get());
  // Both setters also push their value to the widget, so calling them with the stored values
  // brings the new widget up to date.
  SetWordWrap(FWordWrap);
  SetScrollBars(FScrollBars);
}

WideString TMemo::GetText() const { return FText; }

void TMemo::TextChanged() {
  FSyncing = true;
  FLines->SetText(FText);
  FSyncing = false;
  if (auto* M = NativeOf<QPlainTextEdit>(FHandle)) {
    FSyncing = true;
    M->setPlainText(ForWidget(FText));
    FSyncing = false;
  }
  Change();
}

void TMemo::Dispatch(TMessage& Msg) {
  if (Msg.Msg == WM_GETDLGCODE) {
    Msg.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
    // A memo that wants returns asks for all keys, so that Return starts a new line and does not
    // go to the dialog's buttons.
    if (FWantReturns) Msg.Result |= DLGC_WANTALLKEYS;
    if (FWantTabs) Msg.Result |= DLGC_WANTTAB;
    return;
  }
  TCustomEdit::Dispatch(Msg);
}

// ---------------------------------------------------------------- TComboBox

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner), FItems(std::make_unique<TStringList>()) {
  FControlStyle = TControlStyle{csCaptureMouse, csSetCaption, csDoubleClicks};
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
  SetBounds(0, 0, 145, 21);
  FItems->OnChange = [this](TObject*) { ItemsChanged(); };
}

TComboBox::~TComboBox() { FItems->OnChange = nullptr; }

void TComboBox::ItemsChanged() {
  // The chosen index is kept by position, not by text; it is dropped only when the list has become
  // too short for it.
  if (FItemIndex >= FItems->Count()) FItemIndex = -1;
  auto* C = NativeOf<QComboBox>(FHandle);
  if (!C) return;
  FSyncing = true;
  // Taken before clear, which can empty the edit. It goes back below when no item is chosen, so
  // changing the list does not lose what was typed.
  WideString EditText = GetText();
  C->clear();
  for (Integer i = 0; i < FItems->Count(); ++i) C->addItem(ToQString(FItems->Strings(i)));
  C->setCurrentIndex(FItemIndex);
  if (C->isEditable()) C->setEditText(ToQString(FItemIndex >= 0 ? FItems->Strings(FItemIndex) : EditText));
  FSyncing = false;
}

void TComboBox::SetItemIndex(Integer Value) {
  // An index out of range means no selection and is not an error. No event is fired from here.
  if (Value < -1 || Value >= FItems->Count()) Value = -1;
  FItemIndex = Value;
  if (Value >= 0) FText = FItems->Strings(Value);
  if (auto* C = NativeOf<QComboBox>(FHandle)) {
    FSyncing = true;
    C->setCurrentIndex(Value);
    if (C->isEditable()) C->setEditText(ToQString(Value >= 0 ? FText : WideString()));
    FSyncing = false;
  }
  if (Value < 0 && FStyle == csDropDownList) FText.clear();
}

void TComboBox::SetStyle(TComboBoxStyle Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  // Whether the widget has an edit is decided in CreateWindowHandle, so a new style needs a new
  // window.
  RecreateWnd();
}

void TComboBox::SetDropDownCount(Integer Value) {
  FDropDownCount = std::max(1, Value);
  if (auto* C = NativeOf<QComboBox>(FHandle)) C->setMaxVisibleItems(FDropDownCount);
}

bool TComboBox::DroppedDown() const {
  auto* C = NativeOf<QComboBox>(FHandle);
  return C && C->view() && C->view()->isVisible();
}

void TComboBox::SetDroppedDown(bool Value) {
  if (auto* C = NativeOf<QComboBox>(FHandle)) {
    if (Value)
      C->showPopup();
    else
      C->hidePopup();
  }
}

void TComboBox::Clear() {
  FItems->Clear();
  SetText(WideString());
}

void TComboBox::CreateWindowHandle(const TCreateParams& P) {
  auto* C = new QComboBox();
  C->setEditable(FStyle == csDropDown || FStyle == csSimple);
  // Qt would otherwise add a typed text to the widget's own list on Return, and its rows would no
  // longer match FItems.
  C->setInsertPolicy(QComboBox::NoInsert);
  C->setMaxVisibleItems(FDropDownCount);
  // The index the widget last announced through currentIndexChanged. The edit's handler compares
  // it with the current index to tell typing from a choice that is still being announced.
  FWidgetIndex = C->currentIndex();
  // Qt sends activated only for the user's choices, including a new choice of the item already
  // shown, so OnChange and OnSelect fire for that as well.
  QObject::connect(C, QOverload<int>::of(&QComboBox::activated), C, [this](int Index) {
    if (FSyncing) return;
    Guarded([this, Index] {
      FItemIndex = Index;
      if (Index >= 0 && Index < FItems->Count()) FText = FItems->Strings(Index);
      if (OnChange) OnChange(this);
      if (OnSelect) OnSelect(this);
    });
  });
  QObject::connect(C, &QComboBox::editTextChanged, C, [this, C](const QString& S) {
    if (FSyncing) return;
    Guarded([this, C, &S] {
      FText = FromQString(S);
      // A choice from the list or by the arrow keys puts the item's text in
      // the edit before the widget announces the new item, and then reports
      // it as activated, which tells of the change: one choice, one OnChange.
      if (C->currentIndex() != FWidgetIndex) return;
      // Typing leaves the widget's index where it was, so the item counts as chosen only while the
      // text still equals it.
      if (C->currentIndex() >= 0 && C->itemText(C->currentIndex()) != S) FItemIndex = -1;
      if (OnChange) OnChange(this);
    });
  });
  // There is no FSyncing test here on purpose: index changes made by the program must be recorded
  // too, or the next typed character would look like a choice and be passed over.
  QObject::connect(C, &QComboBox::currentIndexChanged, C, [this](int Index) { FWidgetIndex = Index; });
  CreateNativeWindow(P, C, [this](TMessage& M) { MainWndProc(M); }, &FHandle, FFont.get());
  // ItemsChanged takes the edit's text from the new widget, which is still empty. A text that
  // belongs to no item is therefore kept aside and put in afterwards.
  WideString Keep = FText;
  ItemsChanged();
  if (C->isEditable() && FItemIndex < 0) {
    FSyncing = true;
    C->setEditText(ToQString(Keep));
    FSyncing = false;
  }
}

WideString TComboBox::GetText() const {
  if (auto* C = NativeOf<QComboBox>(FHandle)) return FromQString(C->currentText());
  return FText;
}

void TComboBox::TextChanged() {
  Integer Found = FItems->IndexOf(FText);
  if (FStyle == csDropDownList) {
    // A list without an edit can show only its own items: a text that is not among them gives -1
    // and leaves the box empty. OnChange is not fired on this path.
    SetItemIndex(Found);
    return;
  }
  FItemIndex = Found;
  if (auto* C = NativeOf<QComboBox>(FHandle)) {
    FSyncing = true;
    // The index goes first because setCurrentIndex replaces the edit's text; the other way round,
    // a text that matches no item would be wiped out.
    C->setCurrentIndex(Found);
    C->setEditText(ToQString(FText));
    FSyncing = false;
  }
  if (OnChange) OnChange(this);
}

void TComboBox::Dispatch(TMessage& M) {
  if (M.Msg == WM_GETDLGCODE) {
    M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    return;
  }
  TWinControl::Dispatch(M);
}

// ---------------------------------------------------------------- TListBox

TListBox::TListBox(TComponent* AOwner) : TWinControl(AOwner), FItems(std::make_unique<TStringList>()) {
  // Clicks come from the list's selection changes, not from the mouse messages.
  FControlStyle = TControlStyle{csSetCaption, csDoubleClicks, csOpaque};
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
  SetBounds(0, 0, 121, 97);
  FItems->OnChange = [this](TObject*) { ItemsChanged(); };
}

TListBox::~TListBox() { FItems->OnChange = nullptr; }

void TListBox::ItemsChanged() {
  // The flags must be as many as the items: Selected and SetSelected check an index only against
  // Count before they reach into them.
  FSelected.assign(static_cast<size_t>(FItems->Count()), false);
  if (FItemIndex >= FItems->Count()) FItemIndex = -1;
  auto* L = NativeOf<QListWidget>(FHandle);
  if (!L) return;
  FSyncing = true;
  L->clear();
  for (Integer i = 0; i < FItems->Count(); ++i) L->addItem(ToQString(FItems->Strings(i)));
  FSyncing = false;
  SyncSelection();
}

void TListBox::SyncSelection() {
  auto* L = NativeOf<QListWidget>(FHandle);
  if (!L) return;
  FSyncing = true;
  // With single selection the current row is the selection. With multiple selection it only moves
  // the current row, and the loop below sets each row from its flag.
  L->setCurrentRow(FItemIndex, FMultiSelect ? QItemSelectionModel::NoUpdate : QItemSelectionModel::ClearAndSelect);
  if (FMultiSelect)
    for (Integer i = 0; i < L->count(); ++i)
      L->item(i)->setSelected(static_cast<size_t>(i) < FSelected.size() && FSelected[static_cast<size_t>(i)]);
  FSyncing = false;
}

Integer TListBox::ItemIndex() const { return FItemIndex; }

void TListBox::SetItemIndex(Integer Value) {
  if (Value < -1 || Value >= FItems->Count()) Value = -1;
  FItemIndex = Value;
  // With single selection the flags are set from the index. With multiple selection the index is
  // only the current row, so the flags stay as they are.
  if (!FMultiSelect) {
    FSelected.assign(static_cast<size_t>(FItems->Count()), false);
    if (Value >= 0) FSelected[static_cast<size_t>(Value)] = true;
  }
  SyncSelection();
}

void TListBox::SetMultiSelect(bool Value) {
  FMultiSelect = Value;
  if (auto* L = NativeOf<QListWidget>(FHandle))
    L->setSelectionMode(Value ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  SyncSelection();
}

bool TListBox::Selected(Integer Index) const {
  if (Index < 0 || Index >= FItems->Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FSelected[static_cast<size_t>(Index)];
}

void TListBox::SetSelected(Integer Index, bool Value) {
  if (Index < 0 || Index >= FItems->Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  if (!FMultiSelect) {
    // Taking the selection off a row that is not the chosen one changes nothing: with item 2
    // chosen, SetSelected(5, false) leaves 2.
    SetItemIndex(Value ? Index : (FItemIndex == Index ? -1 : FItemIndex));
    return;
  }
  FSelected[static_cast<size_t>(Index)] = Value;
  SyncSelection();
}

Integer TListBox::SelCount() const {
  // -1 says that the box has single selection, not that nothing is selected.
  if (!FMultiSelect) return -1;
  return static_cast<Integer>(std::count(FSelected.begin(), FSelected.end(), true));
}

Integer TListBox::TopIndex() const {
  auto* L = NativeOf<QListWidget>(FHandle);
  if (!L) return 0;
  // The row under a point just inside the corner is the top one; an empty list has none there and
  // gives 0.
  QModelIndex I = L->indexAt(QPoint(1, 1));
  return I.isValid() ? I.row() : 0;
}

void TListBox::SetTopIndex(Integer Value) {
  if (auto* L = NativeOf<QListWidget>(FHandle))
    if (QListWidgetItem* I = L->item(Value)) L->scrollToItem(I, QAbstractItemView::PositionAtTop);
}

Integer TListBox::ItemAtPos(const TPoint& Pos, bool Existing) {
  auto* L = NativeOf<QListWidget>(FHandle);
  if (!L) return -1;
  // Pos is relative to the control, but indexAt counts from the viewport, which the frame shifts.
  QPoint P = L->viewport()->mapFrom(L, QPoint(Pos.X, Pos.Y));
  QModelIndex I = L->indexAt(P);
  if (I.isValid()) return I.row();
  // Away from the items the answer is -1, or, when Existing is false, Count, the place after the
  // last item.
  return Existing ? -1 : FItems->Count();
}

void TListBox::CreateWindowHandle(const TCreateParams& P) {
  auto* L = new QListWidget();
  L->setSelectionMode(FMultiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  QObject::connect(L, &QListWidget::itemSelectionChanged, L, [this, L] {
    if (FSyncing) return;
    Guarded([this, L] {
      FSelected.assign(static_cast<size_t>(FItems->Count()), false);
      for (QListWidgetItem* I : L->selectedItems()) {
        int Row = L->row(I);
        if (Row >= 0 && Row < FItems->Count()) FSelected[static_cast<size_t>(Row)] = true;
      }
      // Flags and index are both taken over before Click, so that a handler sees the new
      // selection.
      FItemIndex = L->currentRow();
      Click();
    });
  });
  QObject::connect(L, &QListWidget::itemDoubleClicked, L, [this](QListWidgetItem*) { Guarded([this] { DblClick(); }); });
  CreateNativeWindow(P, L, [this](TMessage& M) { MainWndProc(M); }, &FHandle, FFont.get());
  ItemsChanged();
}

void TListBox::Dispatch(TMessage& M) {
  if (M.Msg == WM_GETDLGCODE) {
    M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    return;
  }
  TWinControl::Dispatch(M);
}

// ---------------------------------------------------------------- TGroupBox

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  SetBounds(0, 0, 185, 105);
}

void TGroupBox::AdjustClientRect(TRect& Rect) {
  TCustomControl::AdjustClientRect(Rect);
  Rect.Top += MeasureText(FFont.get(), u"0", 0x7FFF, DT_SINGLELINE).Bottom;
  InflateRect(Rect, -1, -1);
  if (FCtl3D) InflateRect(Rect, -1, -1);
}

void TGroupBox::Paint() {
  TCanvas* C = Canvas();
  C->SetFont(FFont.get());
  Integer H = C->TextHeight(u"0");
  // The frame's top edge runs through the middle of the caption: a text height of 13 puts it at 13
  // / 2 - 1 = 5.
  TRect R(0, H / 2 - 1, FWidth, FHeight);
  DrawEdge(C->Handle(), &R, FCtl3D ? UINT(EDGE_ETCHED) : UINT(BDR_OUTER), UINT(BF_RECT) | (FCtl3D ? 0u : UINT(BF_MONO)));
  if (FText.empty()) return;
  TRect T(8, 0, 0, H);
  DrawTextW(C->Handle(), FText.c_str(), static_cast<Integer>(FText.size()), &T, DT_SINGLELINE | DT_CALCRECT);
  C->Brush()->SetColor(FColor);
  C->Brush()->SetStyle(bsSolid);
  SetBkColor(C->Handle(), static_cast<COLORREF>(ColorToRGB(FColor)));
  // Drawn opaque in the box's colour, the caption covers the piece of frame line behind it;
  // transparent text would be crossed by that line.
  SetBkMode(C->Handle(), OPAQUE);
  DrawTextW(C->Handle(), FText.c_str(), static_cast<Integer>(FText.size()), &T, DT_SINGLELINE);
}

// ---------------------------------------------------------------- TScrollBar

TScrollBar::TScrollBar(TComponent* AOwner) : TWinControl(AOwner) {
  FControlStyle = TControlStyle{csFramed, csDoubleClicks, csOpaque};
  FTabStop = true;
  SetBounds(0, 0, 121, GetSystemMetrics(SM_CYHSCROLL));
}

void TScrollBar::SetKind(TScrollBarKind Value) {
  if (FKind == Value) return;
  FKind = Value;
  // Width and height change places, so a bar 121 wide and 16 high becomes 16 wide and 121 high.
  SetBounds(FLeft, FTop, FHeight, FWidth);
  SyncWidget();
}

void TScrollBar::SetParams(Integer APosition, Integer AMin, Integer AMax) {
  // Thrown before any field changes, so a refused call leaves the bar as it was. A position
  // outside the range is no error and is moved to the nearer end.
  if (AMax < AMin) throw EInvalidOperation("Scroll bar property out of range");
  APosition = std::clamp(APosition, AMin, AMax);
  bool Changed = APosition != FPosition;
  FMin = AMin;
  FMax = AMax;
  FPosition = APosition;
  SyncWidget();
  if (Changed && OnChange) OnChange(this);
}

void TScrollBar::SetPageSize(Integer Value) {
  FPageSize = std::max(0, Value);
  SyncWidget();
}

void TScrollBar::SetSmallChange(Integer Value) {
  FSmallChange = std::max(1, Value);
  SyncWidget();
}

void TScrollBar::SetLargeChange(Integer Value) {
  FLargeChange = std::max(1, Value);
  SyncWidget();
}

void TScrollBar::SyncWidget() {
  auto* B = NativeOf<QScrollBar>(FHandle);
  if (!B || FSyncing) return;
  const QSignalBlocker Block(B);
  B->setOrientation(FKind == sbHorizontal ? Qt::Horizontal : Qt::Vertical);
  // Qt's maximum is the highest position the thumb can take, so the page is taken off: a range of
  // 0 to 100 with a page of 10 ends at 91, where the page covers 91 to 100. A page of 0 or 1 takes
  // nothing off.
  B->setRange(FMin, std::max(FMin, FMax - std::max(FPageSize - 1, 0)));
  // Qt sizes the thumb by its page step. Without a page size LargeChange stands in; the distance
  // scrolled is worked out in the action handler either way.
  B->setPageStep(std::max(1, FPageSize ? FPageSize : FLargeChange));
  B->setSingleStep(FSmallChange);
  B->setValue(FPosition);
}

void TScrollBar::UserScroll(TScrollCode Code, Integer Pos) {
  // OnScroll comes first, then SetPosition, which stores the position and fires OnChange if it
  // differs. A scroll code that brings no new position therefore gives OnScroll alone.
  if (OnScroll) OnScroll(this, Code, Pos);
  SetPosition(Pos);
}

void TScrollBar::CreateWindowHandle(const TCreateParams& P) {
  auto* B = new QScrollBar(FKind == sbHorizontal ? Qt::Horizontal : Qt::Vertical);
  QObject::connect(B, &QAbstractSlider::actionTriggered, B, [this, B](int Action) {
    Guarded([this, B, Action] {
      TScrollCode Code;
      // Qt sends actionTriggered before its value changes, so the step starts from FPosition and
      // uses the control's own SmallChange and LargeChange.
      Integer Pos = FPosition;
      switch (Action) {
        case QAbstractSlider::SliderSingleStepAdd: Code = scLineDown; Pos += FSmallChange; break;
        case QAbstractSlider::SliderSingleStepSub: Code = scLineUp; Pos -= FSmallChange; break;
        case QAbstractSlider::SliderPageStepAdd: Code = scPageDown; Pos += FLargeChange; break;
        case QAbstractSlider::SliderPageStepSub: Code = scPageUp; Pos -= FLargeChange; break;
        case QAbstractSlider::SliderToMinimum: Code = scTop; Pos = FMin; break;
        case QAbstractSlider::SliderToMaximum: Code = scBottom; Pos = FMax; break;
        case QAbstractSlider::SliderMove: Code = scTrack; Pos = B->sliderPosition(); break;
        default: return;
      }
      // A step may run past the end: from 98 with a LargeChange of 10 and a Max of 100, 108
      // becomes 100.
      Pos = std::clamp(Pos, FMin, FMax);
      UserScroll(Code, Pos);
      // Qt takes its value from the slider position after this signal, so the position the control
      // settled on is put there in place of Qt's own step. During a drag the thumb is left where
      // the mouse holds it.
      if (Action != QAbstractSlider::SliderMove) B->setSliderPosition(FPosition);
    });
  });
  QObject::connect(B, &QAbstractSlider::sliderReleased, B, [this, B] {
    Guarded([this, B] {
      // Letting go sends the final position and then the end of the scroll; FPosition is read
      // again for the second call because the first may have changed it.
      UserScroll(scPosition, B->sliderPosition());
      UserScroll(scEndScroll, FPosition);
    });
  });
  CreateNativeWindow(P, B, [this](TMessage& M) { MainWndProc(M); }, &FHandle, FFont.get());
  // Range, steps and position set before the window existed reach the bar here.
  SyncWidget();
}
