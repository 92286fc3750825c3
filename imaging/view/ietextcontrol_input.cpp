// What the rich text editor does with keys, the mouse, the clipboard and the
// font and colour dialogs, and the one-line edit's two key handlers.
#include <algorithm>
#include <cstring>

#include "imaging/view/ietextcontrol.h"
#include "platform/base/strutils.h"
#include "platform/ui/dialogs/choosedialogs.h"
#include "platform/ui/exchange/clipbrd.h"

namespace ietextcontrol_input {
namespace {

// The cast matters where char is signed: bytes from 128 up would compare as negative and accented
// letters would split words. Space, tab and line feed are all at or below 32 and so separate
// words.
bool IsWordByte(char C) { return static_cast<Byte>(C) > 32; }

// The special keys the editor handles itself instead of the dialog navigation:
// Tab, Page Up/Down, End, Home and the arrows.
bool IsEditorKey(WPARAM Key) { return Key == VK_TAB || (Key >= 33 && Key <= 40); }

}  // namespace
}  // namespace ietextcontrol_input

using namespace ietextcontrol_input;

// ---------------------------------------------------------------- caret geometry

Integer TIETextControl::LineStartOf(Integer Index) {
  // Cached Y values are -1 while stale, so the layout must be current before positions are
  // compared. The caches hold one entry more than the text, which makes index TextLength, the
  // caret after the last character, valid to read.
  EnsureLayout();
  Integer C = std::clamp(Index, 0, TextLength);
  const Integer Y = FCaches[static_cast<size_t>(C)].Y;
  while (C > 0 && FCaches[static_cast<size_t>(C) - 1].Y == Y && (*Text)[static_cast<size_t>(C) - 1] != '\n') --C;
  return C;
}

// Walks forward while the next position shares this line's Y. Reading entry C + 1 stays in range
// because C is below TextLength there and the caches have an entry for the final caret position.
Integer TIETextControl::LineEndOf(Integer Index) {
  EnsureLayout();
  Integer C = std::clamp(Index, 0, TextLength);
  const Integer Y = FCaches[static_cast<size_t>(C)].Y;
  // Stops before the byte 10 that ends a paragraph, or on the last character
  // of a wrapped line (the position after it is the next line's start).
  while (C < TextLength && (*Text)[static_cast<size_t>(C)] != '\n' && FCaches[static_cast<size_t>(C) + 1].Y == Y) ++C;
  return C;
}

// Works in two passes: the first finds the Y of the nearest line in the wanted direction, the
// second the position on that line closest to the caret's X. With lines at Y 0, 16 and 32 and the
// caret at 16, Down skips 0 and 16 and settles on 32, while Up settles on 0.
Integer TIETextControl::VerticalTarget(bool Down) {
  EnsureLayout();
  const TCharCache& At = FCaches[static_cast<size_t>(std::clamp(CaretPos, 0, TextLength))];
  bool Found = false;
  Integer LineY = 0;
  for (const TCharCache& Cell : FCaches) {
    if (Down ? Cell.Y <= At.Y : Cell.Y >= At.Y) continue;
    if (!Found || (Down ? Cell.Y < LineY : Cell.Y > LineY)) LineY = Cell.Y;
    Found = true;
  }
  // On the first or last line there is no candidate; returning the caret itself makes HandleKey
  // see no movement, so the selection stays as it is.
  if (!Found) return CaretPos;
  Integer Best = -1, BestDist = 0;
  for (Integer i = 0; i <= TextLength; ++i) {
    const TCharCache& Cell = FCaches[static_cast<size_t>(i)];
    if (Cell.Y != LineY) continue;
    const Integer D = std::abs(Cell.X - At.X);
    if (Best < 0 || D < BestDist) {  // ties keep the first candidate
      Best = i;
      BestDist = D;
    }
  }
  return Best < 0 ? CaretPos : Best;
}

// The first loop ends on the last position whose line starts at or above Y, which is the end of
// the line under the point; the second walks left from there. A point above all text gives 0. One
// pixel of tolerance is allowed: for a character at X 40, a point at 39 stays on it and 38 moves
// back.
Integer TIETextControl::PointToCaret(Integer X, Integer Y) {
  EnsureLayout();
  Integer C = 0;
  for (Integer i = 0; i <= TextLength; ++i)
    if (FCaches[static_cast<size_t>(i)].Y <= Y) C = i;
  // Back along the same line while the point lies left of the character.
  while (C > 0 && X < FCaches[static_cast<size_t>(C)].X - 1 &&
         FCaches[static_cast<size_t>(C) - 1].Y == FCaches[static_cast<size_t>(C)].Y)
    --C;
  return C;
}

// Previous tells which end of the selection the caret was holding, and that end follows it. With 3
// to 7 selected and the caret moving from 7 to 6, SelEnd becomes 6.
void TIETextControl::AfterCaretMove(Integer Previous, bool Shift) {
  if (Shift) {
    if (SelStart >= SelEnd) {
      SelStart = Previous;
      SelEnd = CaretPos;
    } else if (SelStart == Previous) {
      SelStart = CaretPos;
    } else if (SelEnd == Previous) {
      SelEnd = CaretPos;
    }
    // The moving end may pass the fixed one: with 5 to 6 selected and the caret jumping from 6 to
    // 2, the pair becomes 5 and 2 and is swapped to 2 and 5. The rest of the code treats SelStart
    // >= SelEnd as no selection.
    if (SelEnd < SelStart) std::swap(SelStart, SelEnd);
  } else {
    SelStart = SelEnd = 0;
  }
  CurrentFormatFromCaret();
}

// ---------------------------------------------------------------- keys

void TIETextControl::KeyDown(Word& Key, TShiftState Shift) {
  // HandleKey takes the key by value, so the inherited handler still receives the original key
  // after the edit has been made.
  HandleKey(Key, Shift);
  TCustomControl::KeyDown(Key, Shift);
}

// Shared by KeyDown and the clipboard messages in Dispatch. Editing keys refresh in their own
// case; caret keys only set CaretPos and CaretKey, and the common tail then updates the selection
// from Previous.
void TIETextControl::HandleKey(Word Key, TShiftState Shift) {
  const bool Ctrl = Shift.Contains(ssCtrl), Sh = Shift.Contains(ssShift);
  const Integer Previous = CaretPos;
  // Without a text buffer the word loops below get an empty string and a length of 0, so they stop
  // at once instead of reading through a null pointer.
  const char* T = Text ? Text->data() : "";
  const Integer N = Text ? TextLength : 0;
  bool CaretKey = false;
  switch (Key) {
    case VK_BACK:
      if (SelStart < SelEnd) {
        DeleteSelection();
      } else if (CaretPos > 0) {
        // The target is taken before the deletion and assigned after it, so the caret ends one
        // position to the left whatever DeleteChar does with CaretPos.
        const Integer C = CaretPos - 1;
        DeleteChar(C);
        CaretPos = C;
      }
      Refresh();
      break;
    case VK_RETURN:
      InsertChar('\n');
      Refresh();
      break;
    case VK_DELETE:
      if (SelStart < SelEnd)
        DeleteSelection();
      else
        DeleteChar(CaretPos);
      Refresh();
      break;
    case VK_INSERT: InsertMode = !InsertMode; break;
    case VK_LEFT:
      CaretKey = true;
      if (Ctrl) {
        // Skips separators first and then the word before them. In "one two" the caret goes from 7
        // to 4, and from 4 over the space to 0.
        Integer C = CaretPos;
        while (C > 0 && !IsWordByte(T[C - 1])) --C;
        while (C > 0 && IsWordByte(T[C - 1])) --C;
        CaretPos = std::clamp(C, 0, std::max(N - 1, 0));
      } else if (CaretPos > 0) {
        --CaretPos;
      }
      break;
    case VK_RIGHT:
      CaretKey = true;
      if (Ctrl) {
        // The mirror order of the leftward jump: the rest of the word, then the separators, so
        // that the caret lands on the start of the next word. In "one two" it goes from 0 through
        // 3 to 4.
        Integer C = CaretPos;
        while (C < N && IsWordByte(T[C])) ++C;
        while (C < N && !IsWordByte(T[C])) ++C;
        CaretPos = std::clamp(C, 0, std::max(N - 1, 0));
      } else if (CaretPos < N) {
        ++CaretPos;
      }
      break;
    case VK_UP:
    case VK_DOWN:
      CaretKey = true;
      if (N > 0) CaretPos = VerticalTarget(Key == VK_DOWN);
      break;
    case VK_HOME:
      CaretKey = true;
      // The condition is the whole of "Ctrl || N == 0", so an empty text goes to 0 without asking
      // for a line position.
      CaretPos = Ctrl || N == 0 ? 0 : LineStartOf(CaretPos);
      break;
    case VK_END:
      CaretKey = true;
      CaretPos = Ctrl || N == 0 ? N : LineEndOf(CaretPos);
      break;
    case VK_F1:
    case VK_F2:
      if (Sh) {
        if (Key == VK_F1)
          ShrinkFont();
        else
          GrowFont();
        Refresh();
      }
      break;
    default:
      // The shortcuts are variables in a table that can be changed at run time, so they are
      // compared here and cannot be case labels.
      if (!Ctrl) break;
      if (Key == IETextShortcuts.AlignLeft || Key == IETextShortcuts.AlignRight || Key == IETextShortcuts.AlignCenter ||
          Key == IETextShortcuts.Justify) {
        // The numbers are the codes stored in TIETextFormat::Alignment.
        SetAlignment(Key == IETextShortcuts.AlignLeft    ? 0
                     : Key == IETextShortcuts.AlignRight ? 1
                     : Key == IETextShortcuts.AlignCenter ? 2
                                                          : 3);
        Refresh();
      } else if (Key == IETextShortcuts.Copy) {
        CopyToClipboard();
      } else if (Key == IETextShortcuts.Cut) {
        // Only what reached the clipboard may leave the text.
        if (CopyToClipboard()) DeleteSelection();
        Refresh();
      } else if (Key == IETextShortcuts.Paste) {
        PasteFromClipboard();
        Refresh();
      } else if (Key == IETextShortcuts.FontDialog) {
        if (!FSingleFormat) {
          // The dialog edits a temporary font filled from the current format. SetFont is reached
          // only when the dialog call returns true, so otherwise the text keeps its formats.
          TFont F;
          F.SetName(AnsiToWide(FCurrentFormat->FontName(), CodePage()));
          F.SetHeight(FCurrentFormat->Height);
          F.SetStyle(FCurrentFormat->FontStyles());
          F.SetColor(FCurrentFormat->Color);
          if (GtChooseFont(HandleAllocated() ? Handle() : nullptr, &F)) {
            SetFont(&F);
            Refresh();
          }
        }
      } else if (Key == IETextShortcuts.BackColorDialog) {
        if (!FSingleFormat) {
          TColor C = FCurrentFormat->BackColor;
          if (GtChooseColor(HandleAllocated() ? Handle() : nullptr, C)) {
            SetBackColor(C);
            Refresh();
          }
        }
      } else if (Key == IETextShortcuts.Bold || Key == IETextShortcuts.Italic || Key == IETextShortcuts.Underline) {
        ToggleStyle(Key == IETextShortcuts.Bold ? ietfBold : Key == IETextShortcuts.Italic ? ietfItalic : ietfUnderline);
        Refresh();
      }
      break;
  }
  // A caret key that moves nothing, such as Left at position 0, leaves an existing selection
  // alone.
  if (CaretKey && CaretPos != Previous) {
    AfterCaretMove(Previous, Sh);
    Refresh();
  }
}

void TIETextControl::KeyPress(WideChar& Key) {
  // Codes below 32 and 127 are not typed as text. Enter and Backspace have already been carried
  // out by HandleKey, and inserting their characters here would act on the key twice.
  if (Key >= 32 && Key != 127) {
    const AnsiString A = WideToAnsi(WideString(1, Key), CodePage());
    DeleteSelection();
    // Overwrite mode is a deletion at the caret followed by the normal insertion.
    if (!InsertMode) DeleteChar(CaretPos);
    InsertChar(A.empty() ? '?' : A[0]);
    Refresh();
  }
  TCustomControl::KeyPress(Key);
}

void TIETextControl::CMWantSpecialKey(TMessage& Message) {
  if (IsEditorKey(Message.WParam)) {
    // A result of 1 claims the key for this control, so that it is not used to move the focus in a
    // dialog.
    Message.Result = 1;
    return;
  }
  TCustomControl::CMWantSpecialKey(Message);
}

void TIETextControl::Dispatch(TMessage& Message) {
  // Each message is translated into its shortcut letter plus Ctrl, so menu commands and keys take
  // the same path. The letter is read from the table, so the translation still holds when the
  // shortcuts are changed.
  Word Key = 0;
  switch (Message.Msg) {
    case WM_CUT: Key = IETextShortcuts.Cut; break;
    case WM_COPY: Key = IETextShortcuts.Copy; break;
    case WM_PASTE: Key = IETextShortcuts.Paste; break;
    default: TCustomControl::Dispatch(Message); return;
  }
  HandleKey(Key, TShiftState{ssCtrl});
  Message.Result = 0;
}

// ---------------------------------------------------------------- mouse

void TIETextControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // The second press of a double click comes after DblClick has selected the
  // word; handling it as a press would empty that selection again.
  if (Shift.Contains(ssDouble)) {
    TCustomControl::MouseDown(Button, Shift, X, Y);
    return;
  }
  if (CanFocus()) SetFocus();
  if (Shift.Contains(ssShift)) {
    // The previous press is kept as a point, not as a text index, and both points are resolved
    // against the current layout. This must happen before FClickPoint is overwritten below.
    const Integer A = PointToCaret(FClickPoint.X, FClickPoint.Y), B = PointToCaret(X, Y);
    SelStart = std::min(A, B);
    SelEnd = std::max(A, B);
    CaretPos = B;
  } else {
    SelStart = SelEnd = 0;
    CaretPos = PointToCaret(X, Y);
  }
  // MouseMove uses this point as the fixed end of a drag.
  FClickPoint = TPoint(X, Y);
  CurrentFormatFromCaret();
  Refresh();
  if (OnCursorMoved) OnCursorMoved(this);
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TIETextControl::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (Shift.Contains(ssLeft)) {
    const Integer A = PointToCaret(FClickPoint.X, FClickPoint.Y), B = PointToCaret(X, Y);
    // Mouse moves arrive far more often than the caret changes character, so the refresh is
    // skipped while the selection and caret stay the same. OnCursorMoved is still raised for each
    // move with the left button down.
    if (std::min(A, B) != SelStart || std::max(A, B) != SelEnd || CaretPos != B) {
      SelStart = std::min(A, B);
      SelEnd = std::max(A, B);
      CaretPos = B;
      CurrentFormatFromCaret();
      Refresh();
    }
    if (OnCursorMoved) OnCursorMoved(this);
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TIETextControl::DblClick() {
  if (Text && TextLength > 0) {
    const char* T = Text->data();
    // Grows both ways from the caret that the first press placed: in "one two" a caret at 5
    // selects 4 to 7. Between two separators both loops stop at once and the selection is empty.
    Integer S = std::clamp(CaretPos, 0, TextLength), E = S;
    while (S > 0 && IsWordByte(T[S - 1])) --S;
    while (E < TextLength && IsWordByte(T[E])) ++E;
    SelStart = S;
    SelEnd = E;
    Refresh();
  }
  TCustomControl::DblClick();
}

// ---------------------------------------------------------------- clipboard

bool IEParseTextMemoBlock(const Byte* Data, size_t Size, AnsiString& Text, TIETextFormatList& Formats) {
  // Both results are emptied first, so a refused block leaves nothing of an earlier call behind.
  Text.clear();
  Formats.clear();
  if (!Data) return false;
  const Byte* Zero = static_cast<const Byte*>(std::memchr(Data, 0, Size));
  if (!Zero) return false;
  // For two characters the block needs 2 + 1 + 560 = 563 bytes: (563 - 3) / 280 is 2 and passes,
  // while 562 bytes give 1 and are refused. Extra bytes at the end are accepted.
  const size_t N = static_cast<size_t>(Zero - Data);
  // N < Size here, so N + 1 + 280 N cannot overflow before it is compared.
  if ((Size - N - 1) / sizeof(TIETextFormat) < N) return false;
  Text.assign(reinterpret_cast<const char*>(Data), N);
  Formats.resize(N);
  for (size_t i = 0; i < N; ++i) {
    TIETextFormat F;
    std::memcpy(&F, Data + N + 1 + i * sizeof(TIETextFormat), sizeof(TIETextFormat));
    // Only the fields travel: padding, the name's tail and values outside
    // their ranges are made canonical, so equal formats stay equal.
    TIETextFormat& Out = Formats[i];
    // RefCount is deliberately not among the copied fields: it counts uses inside the text that
    // wrote the block, and here it stays 0.
    Out.SetFontName(F.FontName());
    Out.Height = F.Height;
    Out.Style = F.Style & 0x0F;
    Out.Color = F.Color;
    Out.BackColor = F.BackColor;
    Out.BrushStyle = F.BrushStyle <= bsDiagCross ? F.BrushStyle : static_cast<Byte>(bsSolid);
    Out.Alignment = F.Alignment <= 3 ? F.Alignment : 0;
  }
  return true;
}

bool TIETextControl::CopyToClipboard() {
  if (!Text || SelStart >= SelEnd) return false;
  const Integer From = std::clamp(SelStart, 0, TextLength), To = std::clamp(SelEnd, 0, TextLength);
  if (From >= To) return false;
  if (!OpenClipboard(HandleAllocated() ? Handle() : nullptr)) return false;
  EnsureText();
  const size_t N = static_cast<size_t>(To - From);
  // Plain text keeps the platform's line ends (LF); the private block keeps
  // the bytes exactly, and a paste drops CR either way.
  std::vector<Byte> Plain(Text->begin() + From, Text->begin() + To);
  Plain.push_back(0);
  // The buffer starts zeroed, which supplies the 0 between the text and the formats.
  std::vector<Byte> Memo(N + 1 + sizeof(TIETextFormat) * N, 0);
  std::memcpy(Memo.data(), Text->data() + From, N);
  for (size_t i = 0; i < N; ++i) {
    const Integer F = (*CharFormats)[static_cast<size_t>(From) + i];
    // A format index outside the list falls back to the current format, so each character still
    // gets a full record in the block.
    const TIETextFormat& Fm =
        F >= 0 && F < static_cast<Integer>(Formats->size()) ? (*Formats)[static_cast<size_t>(F)] : *FCurrentFormat;
    std::memcpy(Memo.data() + N + 1 + i * sizeof(TIETextFormat), &Fm, sizeof(TIETextFormat));
  }
  auto Block = [](const std::vector<Byte>& Bytes) {
    HGLOBAL H = GlobalAlloc(GMEM_MOVEABLE, Bytes.size());
    if (H) {
      std::memcpy(GlobalLock(H), Bytes.data(), Bytes.size());
      GlobalUnlock(H);
    }
    return H;
  };
  EmptyClipboard();
  bool Ok = true;
  for (auto [Format, Bytes] : {std::pair<UINT, const std::vector<Byte>*>{CF_TEXT, &Plain},
                               std::pair<UINT, const std::vector<Byte>*>{IETextCMemoFormat(), &Memo}}) {
    HGLOBAL H = Block(*Bytes);
    // Once SetClipboardData succeeds the system owns the memory, so it is freed here only on
    // failure. One failed format makes the whole call return false, and Cut then keeps the
    // selected text.
    if (!H || !SetClipboardData(Format, H)) {
      if (H) GlobalFree(H);
      Ok = false;
    }
  }
  CloseClipboard();
  return Ok;
}

bool TIETextControl::PasteFromClipboard() {
  if (!OpenClipboard(HandleAllocated() ? Handle() : nullptr)) return false;
  AnsiString Bytes;
  TIETextFormatList Fmts;
  bool Have = false;
  auto Read = [](UINT Format, std::vector<Byte>& Out) {
    HGLOBAL H = GetClipboardData(Format);
    if (!H) return false;
    // The size of a global block can be larger than what was requested, so the readers below rely
    // on the terminating 0 and not on this size to find the end of the text.
    const size_t Size = GlobalSize(H);
    const void* P = GlobalLock(H);
    if (P && Size) Out.assign(static_cast<const Byte*>(P), static_cast<const Byte*>(P) + Size);
    if (P) GlobalUnlock(H);
    return P != nullptr;
  };
  std::vector<Byte> Raw;
  const UINT Memo = IETextCMemoFormat();
  // The private format is preferred because it carries the formats; plain text is also the
  // fallback when that block is refused.
  if (IsClipboardFormatAvailable(Memo) && Read(Memo, Raw)) Have = IEParseTextMemoBlock(Raw.data(), Raw.size(), Bytes, Fmts);
  if (!Have && IsClipboardFormatAvailable(CF_TEXT) && Read(CF_TEXT, Raw)) {
    Fmts.clear();
    Bytes.clear();
    for (Byte B : Raw) {
      if (B == 0) break;
      if (B != 13) Bytes += static_cast<char>(B);
    }
    Have = true;
  }
  CloseClipboard();
  if (!Have) return false;
  // The selection is deleted only now, when the data has been read and accepted, so a failed paste
  // changes nothing.
  DeleteSelection();
  for (size_t i = 0; i < Bytes.size(); ++i) {
    // Fmts is either empty or holds exactly one entry per byte, so the index is valid. It must be
    // set before the insertion of its character.
    if (!Fmts.empty()) *FCurrentFormat = Fmts[i];
    InsertChar(Bytes[i]);
  }
  return true;
}

// ---------------------------------------------------------------- TIEEdit

void TIEEdit::CMWantSpecialKey(TMessage& Message) {
  // Tab is claimed here too, which keeps the focus in the edit; KeyPress then discards the
  // character.
  if (IsEditorKey(Message.WParam)) {
    Message.Result = 1;
    return;
  }
  TEdit::CMWantSpecialKey(Message);
}

void TIEEdit::KeyPress(WideChar& Key) {
  if (Key == u'\t') {
    // Clearing the key and returning early keeps the Tab from the inherited handler, so it is not
    // typed.
    Key = 0;
    return;
  }
  TEdit::KeyPress(Key);
}
