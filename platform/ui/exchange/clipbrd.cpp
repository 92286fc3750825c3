// The clipboard over the platform's clipboard, with formats as MIME types.
#include "platform/ui/exchange/clipbrd.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/strutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/exchange/dragdrop.h"
#include "platform/ui/windows/private/window.h"
#include "platform/ui/windows/winuser.h"

namespace {

// Two maps kept in step under one lock: ByName finds the number by upper-cased name, Names gives
// back the first spelling. Next starts at 0xC000, where the numbers for registered formats begin.
struct TRegistry {
  std::mutex Lock;
  std::map<WideString, UINT> ByName;  // upper-cased name
  std::map<UINT, WideString> Names;
  UINT Next = 0xC000;
};
TRegistry& Registry() {
  // Allocated once and not deleted, so the registry can still be used while other static objects
  // are being destroyed at exit.
  static TRegistry* R = new TRegistry;
  return *R;
}

// One session runs OpenClipboard, EmptyClipboard, SetClipboardData, CloseClipboard. While IsOpen
// and Changing are both true, reads are answered from Pending; otherwise they go to the platform
// clipboard. Unlike the registry it has no lock, so the clipboard calls belong on the thread that
// uses QClipboard.
struct TState {
  bool IsOpen = false;
  HWND OpenBy = nullptr;
  HWND Owner = nullptr;
  bool Changing = false;  // emptied in this session: the pending formats replace the clipboard
  // Copies of the bytes, in the order the formats were first set; this order also decides how they
  // are listed while the session is open.
  std::vector<std::pair<UINT, std::vector<uint8_t>>> Pending;
  std::vector<HGLOBAL> Owned;         // blocks given by SetClipboardData
  std::map<UINT, HGLOBAL> Handed;     // blocks handed out by GetClipboardData
  bool Watching = false;
  std::vector<HWND> Listeners;
};
TState& State() {
  static TState* S = new TState;
  return *S;
}

// Blocks returned by GetClipboardData become invalid here. It runs when the contents change and
// when EmptyClipboard starts new contents.
void FreeHanded() {
  for (auto& H : State().Handed) GlobalFree(H.second);
  State().Handed.clear();
}

void FreeOwned() {
  for (HGLOBAL H : State().Owned) GlobalFree(H);
  State().Owned.clear();
}

// Gives the platform clipboard once windowing is up, and on the first call connects the change
// handler. Code that hands out blocks or adds listeners must have come through here, or changes
// would go unnoticed.
QClipboard* Board() {
  gtui::InitWindowing();
  TState& S = State();
  if (!S.Watching) {
    S.Watching = true;
    // Blocks handed out describe the old contents; they stay valid until the contents change.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, QGuiApplication::clipboard(),
                     [] {
                       FreeHanded();
                       std::vector<HWND>& L = State().Listeners;
                       // Windows destroyed without removing themselves are dropped first, so the
                       // loop below posts to live windows. Posting rather than sending lets each
                       // window react later, outside this signal handler.
                       L.erase(std::remove_if(L.begin(), L.end(), [](HWND W) { return !IsWindow(W); }), L.end());
                       for (HWND W : L) PostMessage(W, WM_CLIPBOARDUPDATE, 0, 0);
                     });
  }
  return QGuiApplication::clipboard();
}

bool IsText(UINT F) { return F == CF_TEXT || F == CF_OEMTEXT || F == CF_UNICODETEXT; }

// File lists travel as text/uri-list; whether they were cut or copied, as
// the two desktops' markers: the file managers' list with "cut" or "copy"
// in front, and a "1" for cut files.
const QString kUriList = QStringLiteral("text/uri-list");
const QString kCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
const QString kCutSelection = QStringLiteral("application/x-kde-cutselection");
UINT DropEffectFormat() { return RegisterClipboardFormat(CFSTR_PREFERREDDROPEFFECT); }
bool IsFileListMime(const QString& Mime) { return Mime == kUriList || Mime == kCopiedFiles || Mime == kCutSelection; }

// Least significant byte first, the layout of a DWORD in a global block: 2 becomes 02 00 00 00.
std::vector<uint8_t> DwordBytes(DWORD V) {
  return {static_cast<uint8_t>(V), static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V >> 16),
          static_cast<uint8_t>(V >> 24)};
}

// The file list of the platform clipboard as a dropped-files block.
bool ReadFileList(const QMimeData* M, std::vector<uint8_t>& Out) {
  std::string List;
  if (M->hasFormat(kCopiedFiles)) {
    List = M->data(kCopiedFiles).toStdString();
    size_t Eol = List.find('\n');
    List = Eol == std::string::npos ? std::string() : List.substr(Eol + 1);
  } else if (M->hasFormat(kUriList)) {
    List = M->data(kUriList).toStdString();
  } else {
    return false;
  }
  std::vector<WideString> Names = GtNamesOfUriList(List);
  HDROP H = GtCreateDropFiles(Names);
  if (!H) return false;
  // The block serves just to get the dropped-files layout: its bytes are copied to Out and it is
  // freed before returning, so nothing here is owned by the caller.
  auto* P = static_cast<const uint8_t*>(GlobalLock(H));
  Out.assign(P, P + GlobalSize(H));
  GlobalUnlock(H);
  GlobalFree(H);
  return true;
}

// DROPEFFECT_MOVE for cut files, DROPEFFECT_COPY for copied ones.
bool ReadCutMarker(const QMimeData* M, std::vector<uint8_t>& Out) {
  // Same preference as in ReadFileList, so that the marker and the files come from the same source
  // when the file managers' list is there.
  if (M->hasFormat(kCopiedFiles)) {
    QByteArray D = M->data(kCopiedFiles);
    Out = DwordBytes(D.startsWith("cut") ? DROPEFFECT_MOVE : DROPEFFECT_COPY);
    return true;
  }
  if (M->hasFormat(kCutSelection)) {
    Out = DwordBytes(M->data(kCutSelection).startsWith('1') ? DROPEFFECT_MOVE : DROPEFFECT_COPY);
    return true;
  }
  return false;
}

// Writes one file list in the forms both desktops understand. Effect may be null or shorter than
// four bytes, and the files then count as copied. A block that cannot be read as dropped files
// publishes nothing.
void PublishFileList(QMimeData* M, const std::vector<uint8_t>& Block, const std::vector<uint8_t>* Effect) {
  std::vector<WideString> Names;
  if (!GtReadDropFiles(Block.data(), Block.size(), Names)) return;
  std::string List = GtUriListOfNames(Names);
  M->setData(kUriList, QByteArray(List.data(), static_cast<qsizetype>(List.size())));
  bool Cut = false;
  if (Effect && Effect->size() >= 4) {
    DWORD V = static_cast<DWORD>((*Effect)[0]) | static_cast<DWORD>((*Effect)[1]) << 8 |
              static_cast<DWORD>((*Effect)[2]) << 16 | static_cast<DWORD>((*Effect)[3]) << 24;
    // The effect is a set of bits, so the move bit alone decides: 2 (move) and 3 (copy or move)
    // count as cut, while 5 (copy or link) counts as copied.
    Cut = (V & DROPEFFECT_MOVE) != 0;
  }
  // The file managers' list: one URL a line, no line end after the last.
  std::string Copied = Cut ? "cut" : "copy";
  size_t At = 0;
  // Each CRLF-ended URL is put behind a single line feed instead: "a\r\nb\r\n" with Cut set
  // becomes "cut\na\nb".
  while (At < List.size()) {
    size_t End = List.find("\r\n", At);
    Copied += "\n" + List.substr(At, End - At);
    At = End + 2;
  }
  M->setData(kCopiedFiles, QByteArray(Copied.data(), static_cast<qsizetype>(Copied.size())));
  if (Cut) M->setData(kCutSelection, QByteArray("1"));
}

// Copies a block's contents without taking it over. A block that cannot be locked, or has size
// zero, gives an empty vector.
std::vector<uint8_t> BlockBytes(HGLOBAL Mem) {
  std::vector<uint8_t> Out;
  size_t N = GlobalSize(Mem);
  void* P = GlobalLock(Mem);
  if (P && N) Out.assign(static_cast<uint8_t*>(P), static_cast<uint8_t*>(P) + N);
  if (P) GlobalUnlock(Mem);
  return Out;
}

// The reverse of BlockBytes: the caller, or the clipboard it is passed to, owns the new block.
// Empty input still gives a block, with no lock or copy attempted; null means the allocation
// failed.
HGLOBAL NewBlock(const std::vector<uint8_t>& Bytes) {
  HGLOBAL H = GlobalAlloc(GMEM_MOVEABLE, Bytes.size());
  if (!H) return nullptr;
  if (!Bytes.empty()) {
    void* P = GlobalLock(H);
    std::memcpy(P, Bytes.data(), Bytes.size());
    GlobalUnlock(H);
  }
  return H;
}

// Text of a text format's payload (up to its terminating zero).
QString TextOf(UINT F, const std::vector<uint8_t>& B) {
  if (F == CF_UNICODETEXT) {
    WideString W;
    // Units are stored low byte first: 41 00 42 00 00 00 reads as "AB". The bound i + 1 leaves out
    // an odd last byte, and data without a terminating zero is read to its end.
    for (size_t i = 0; i + 1 < B.size(); i += 2) {
      char16_t C = static_cast<char16_t>(B[i] | (B[i + 1] << 8));
      if (!C) break;
      W += C;
    }
    return QString::fromStdU16String(W);
  }
  AnsiString A;
  for (uint8_t C : B) {
    if (!C) break;
    A += static_cast<char>(C);
  }
  return QString::fromStdU16String(AnsiToWide(A));
}

// The counterpart of TextOf. The terminating zero is part of the payload, two bytes for wide text
// and one for the others: "A" gives 41 00 00 00 or 41 00. Readers rely on it to find the end of
// the text.
std::vector<uint8_t> PayloadOfText(UINT F, const QString& Text) {
  std::vector<uint8_t> Out;
  if (F == CF_UNICODETEXT) {
    WideString W = Text.toStdU16String();
    for (char16_t C : W) {
      Out.push_back(static_cast<uint8_t>(C & 0xFF));
      Out.push_back(static_cast<uint8_t>(C >> 8));
    }
    Out.push_back(0);
    Out.push_back(0);
  } else {
    AnsiString A = WideToAnsi(Text.toStdU16String());
    Out.assign(A.begin(), A.end());
    Out.push_back(0);
  }
  return Out;
}

// A 24-bit bottom-up packed DIB of an image.
std::vector<uint8_t> DibOfImage(const QImage& Source) {
  std::vector<uint8_t> Out;
  // A null image or one with a side above 65535 gives an empty result, which ReadFormat reports as
  // the format not being available.
  if (Source.isNull() || Source.width() > 65535 || Source.height() > 65535) return Out;
  QImage Img = Source.convertToFormat(QImage::Format_RGB888);
  BITMAPINFOHEADER H;
  H.biWidth = Img.width();
  H.biHeight = Img.height();
  H.biBitCount = 24;
  // Rows of a DIB are padded to a multiple of four bytes, so three 24-bit pixels take 12 bytes,
  // not 9. The padding stays zero from the resize below.
  size_t Row = DIBRowBytes(Img.width(), 24);
  H.biSizeImage = static_cast<DWORD>(Row * static_cast<size_t>(Img.height()));
  Out.resize(sizeof(H) + H.biSizeImage);
  std::memcpy(Out.data(), &H, sizeof(H));
  for (int y = 0; y < Img.height(); ++y) {
    const uchar* Src = Img.constScanLine(Img.height() - 1 - y);
    uint8_t* Dst = Out.data() + sizeof(H) + Row * static_cast<size_t>(y);
    for (int x = 0; x < Img.width(); ++x) {
      // RGB888 stores red first and a DIB blue first, so the outer two bytes of each pixel change
      // places.
      Dst[3 * x] = Src[3 * x + 2];
      Dst[3 * x + 1] = Src[3 * x + 1];
      Dst[3 * x + 2] = Src[3 * x];
    }
  }
  return Out;
}

const QMimeData* Current() { return Board()->mimeData(); }

// The formats the clipboard (or the pending contents) offers, in a stable order.
std::vector<UINT> OfferedFormats() {
  std::vector<UINT> Out;
  TState& S = State();
  // After EmptyClipboard the caller sees what it has set so far, not the platform's old contents,
  // which stay in place until the close.
  if (S.IsOpen && S.Changing) {
    bool Text = false;
    for (auto& P : S.Pending) {
      if (IsText(P.first)) {
        Text = true;
        continue;
      }
      Out.push_back(P.first);
    }
    // Setting any one text format offers all three, since ReadFormat converts between them. They
    // are listed once, in front, with the wide form first.
    if (Text) Out.insert(Out.begin(), {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT});
    return Out;
  }
  const QMimeData* M = Current();
  if (!M) return Out;
  if (M->hasText()) Out.insert(Out.end(), {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT});
  if (M->hasFormat(QStringLiteral("image/bmp")) || M->hasImage()) Out.push_back(CF_DIB);
  if (M->hasFormat(kUriList) || M->hasFormat(kCopiedFiles)) Out.push_back(CF_HDROP);
  if (M->hasFormat(kCopiedFiles) || M->hasFormat(kCutSelection)) Out.push_back(DropEffectFormat());
  for (const QString& Mime : M->formats()) {
    // These types have been turned into standard formats or the drop effect above; going on would
    // list them a second time under registered names.
    if (Mime == QLatin1String("text/plain") || Mime.startsWith(QLatin1String("text/plain;")) ||
        Mime == QLatin1String("image/bmp") || IsFileListMime(Mime))
      continue;
    UINT F = 0;
    std::vector<UINT> Known;
    {
      // The numbers are copied out first because GtClipboardMimeType takes the same lock, and a
      // std::mutex must not be locked again by the thread that holds it.
      TRegistry& R = Registry();
      std::lock_guard<std::mutex> L(R.Lock);
      for (auto& N : R.Names) Known.push_back(N.first);
    }
    // A format the program has registered wins over a new one: with "PNG" registered, image/png is
    // reported under that number. If several names give the same MIME type, the lowest number is
    // taken.
    for (UINT K : Known)
      if (!F && QString::fromStdString(GtClipboardMimeType(K)) == Mime) F = K;
    // An unknown type is registered under its MIME name. GtClipboardMimeType returns a name
    // containing "/" in lower case, so ReadFormat finds the data again from the number.
    if (!F) F = RegisterClipboardFormat(Mime.toStdU16String());
    if (F && std::find(Out.begin(), Out.end(), F) == Out.end()) Out.push_back(F);
  }
  return Out;
}

bool ReadFormat(UINT F, std::vector<uint8_t>& Out) {
  TState& S = State();
  if (S.IsOpen && S.Changing) {
    // An exact match comes first, so bytes set for a format come back unchanged. The conversion
    // from another text format below is the fallback.
    for (auto& P : S.Pending)
      if (P.first == F) {
        Out = P.second;
        return true;
      }
    if (IsText(F))
      for (auto& P : S.Pending)
        if (IsText(P.first)) {
          Out = PayloadOfText(F, TextOf(P.first, P.second));
          return true;
        }
    return false;
  }
  const QMimeData* M = Current();
  if (!M) return false;
  if (IsText(F)) {
    if (!M->hasText()) return false;
    Out = PayloadOfText(F, M->text());
    return true;
  }
  if (F == CF_DIB) {
    // The BMP bytes are preferred, as they keep the sender's own header and bit depth. If they are
    // absent or refused, the platform's decoded image is turned into a 24-bit DIB.
    QByteArray Bmp = M->data(QStringLiteral("image/bmp"));
    if (!Bmp.isEmpty() &&
        GtBmpFileToPackedDIB(reinterpret_cast<const uint8_t*>(Bmp.constData()), static_cast<size_t>(Bmp.size()), Out))
      return true;
    if (!M->hasImage()) return false;
    Out = DibOfImage(qvariant_cast<QImage>(M->imageData()));
    return !Out.empty();
  }
  if (F == CF_HDROP) return ReadFileList(M, Out);
  if (F == DropEffectFormat()) return ReadCutMarker(M, Out);
  AnsiString Mime = GtClipboardMimeType(F);
  // Standard formats without a mapping have no registered name, and so no MIME type: they are
  // never found on the platform clipboard.
  if (Mime.empty()) return false;
  QString Q = QString::fromStdString(Mime);
  if (!M->hasFormat(Q)) return false;
  QByteArray D = M->data(Q);
  Out.assign(D.constData(), D.constData() + D.size());
  return true;
}

// Turns Pending into one QMimeData object and hands it over in a single call, so other programs
// see all the formats appear together. Emptying without setting anything clears the platform
// clipboard.
void Publish() {
  TState& S = State();
  if (S.Pending.empty()) {
    Board()->clear();
    return;
  }
  auto* M = new QMimeData();
  bool HaveText = false;
  // The wide text wins over the 8-bit forms when both were set.
  for (UINT Pref : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT}) {
    if (HaveText) break;
    for (auto& P : S.Pending)
      if (P.first == Pref) {
        M->setText(TextOf(P.first, P.second));
        HaveText = true;
        break;
      }
  }
  const UINT Effect = DropEffectFormat();
  const std::vector<uint8_t>* EffectBytes = nullptr;
  // Looked up before the main loop because the effect may have been set after the file list it
  // describes. The pointer stays good as Pending does not change in this function.
  for (auto& P : S.Pending)
    if (P.first == Effect) EffectBytes = &P.second;
  for (auto& P : S.Pending) {
    if (IsText(P.first) || P.first == Effect) continue;
    if (P.first == CF_HDROP) {
      PublishFileList(M, P.second, EffectBytes);
      continue;
    }
    if (P.first == CF_DIB) {
      std::vector<uint8_t> Bmp;
      if (!GtPackedDIBToBmpFile(P.second.data(), P.second.size(), Bmp)) continue;
      QByteArray B(reinterpret_cast<const char*>(Bmp.data()), static_cast<qsizetype>(Bmp.size()));
      M->setData(QStringLiteral("image/bmp"), B);
      QImage Img;
      // Other programs mostly read images as PNG: the platform converts from the image.
      if (Img.loadFromData(B, "BMP")) M->setImageData(Img);
      continue;
    }
    AnsiString Mime = GtClipboardMimeType(P.first);
    if (Mime.empty()) continue;
    M->setData(QString::fromStdString(Mime),
               QByteArray(reinterpret_cast<const char*>(P.second.data()), static_cast<qsizetype>(P.second.size())));
  }
  // QClipboard takes ownership of M, so it is not deleted here. The change signal that follows
  // frees the handed-out blocks and notifies the listeners.
  Board()->setMimeData(M);
}

}  // namespace

UINT RegisterClipboardFormat(const WideString& Name) {
  if (Name.empty()) return 0;
  TRegistry& R = Registry();
  WideString Key = WideUpperCase(Name);
  std::lock_guard<std::mutex> L(R.Lock);
  auto It = R.ByName.find(Key);
  if (It != R.ByName.end()) return It->second;
  // The range ends at 0xFFFF, which leaves room for 16384 names. After that new names get 0, while
  // names already registered are still found above.
  if (R.Next > 0xFFFF) return 0;
  UINT Id = R.Next++;
  R.ByName[Key] = Id;
  R.Names[Id] = Name;
  return Id;
}

WideString GtClipboardFormatName(UINT Format) {
  TRegistry& R = Registry();
  std::lock_guard<std::mutex> L(R.Lock);
  auto It = R.Names.find(Format);
  return It == R.Names.end() ? WideString() : It->second;
}

Integer GetClipboardFormatName(UINT Format, WCHAR* Buffer, Integer MaxCount) {
  if (!Buffer || MaxCount <= 0) return 0;
  WideString N = GtClipboardFormatName(Format);
  // One place is kept for the zero: "PNG" with MaxCount 3 stores "PN" and a zero, and the answer
  // is 2.
  Integer Count = std::min<Integer>(static_cast<Integer>(N.size()), MaxCount - 1);
  std::copy(N.begin(), N.begin() + Count, Buffer);
  Buffer[Count] = 0;
  return Count;
}

AnsiString GtClipboardMimeType(UINT Format) {
  if (IsText(Format)) return "text/plain";
  if (Format == CF_DIB) return "image/bmp";
  if (Format == CF_HDROP) return "text/uri-list";
  WideString N = GtClipboardFormatName(Format);
  if (N.empty()) return AnsiString();
  AnsiString Lower = WideToUtf8(WideLowerCase(N));
  if (Lower == "png") return "image/png";
  // A name with a slash is taken to be a MIME type already, as for the types OfferedFormats
  // registers.
  if (Lower.find('/') != AnsiString::npos) return Lower;
  AnsiString Out = "application/x-";
  for (char C : Lower) {
    // The test is on UTF-8 bytes, so a character outside ASCII gives one "-" for each of its
    // bytes: "é" becomes "--".
    bool Ok = (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '.' || C == '+' || C == '-' || C == '_';
    Out += Ok ? C : '-';
  }
  return Out;
}

BOOL OpenClipboard(HWND NewOwner) {
  TState& S = State();
  // The same window may open again. That starts the session over with Changing false, so
  // SetClipboardData then needs a new EmptyClipboard.
  if (S.IsOpen && S.OpenBy != NewOwner) return FALSE;
  Board();
  S.IsOpen = true;
  S.OpenBy = NewOwner;
  S.Changing = false;
  return TRUE;
}

BOOL CloseClipboard() {
  TState& S = State();
  if (!S.IsOpen) return FALSE;
  // A session that only read, without EmptyClipboard, leaves the platform clipboard as it was.
  if (S.Changing) Publish();
  S.IsOpen = false;
  S.Changing = false;
  S.OpenBy = nullptr;
  return TRUE;
}

// Begins new contents and makes the opening window the owner. The platform clipboard is not
// touched until CloseClipboard, so other programs keep seeing the old data.
BOOL EmptyClipboard() {
  TState& S = State();
  if (!S.IsOpen) return FALSE;
  S.Pending.clear();
  FreeOwned();
  FreeHanded();
  S.Changing = true;
  S.Owner = S.OpenBy;
  return TRUE;
}

HGLOBAL SetClipboardData(UINT Format, HGLOBAL Mem) {
  TState& S = State();
  // Data is accepted only after EmptyClipboard in the same session. On null the block was not
  // taken and still belongs to the caller.
  if (!S.IsOpen || !Mem || !S.Changing) return nullptr;
  // The bytes are copied now, so later writes to the block are not published. Setting a format
  // again replaces its bytes but keeps its place; both blocks stay in Owned until they are freed
  // together.
  std::vector<uint8_t> Bytes = BlockBytes(Mem);
  auto It = std::find_if(S.Pending.begin(), S.Pending.end(), [Format](auto& P) { return P.first == Format; });
  if (It != S.Pending.end())
    It->second = std::move(Bytes);
  else
    S.Pending.emplace_back(Format, std::move(Bytes));
  S.Owned.push_back(Mem);
  return Mem;
}

HGLOBAL GetClipboardData(UINT Format) {
  TState& S = State();
  if (!S.IsOpen) return nullptr;
  auto It = S.Handed.find(Format);
  // Repeated reads of unchanged contents return the same block. While new contents are being set
  // the format may have been replaced, so it is read afresh and the earlier block is freed.
  if (It != S.Handed.end() && !S.Changing) return It->second;
  std::vector<uint8_t> Bytes;
  if (!ReadFormat(Format, Bytes)) return nullptr;
  HGLOBAL H = NewBlock(Bytes);
  if (!H) return nullptr;
  if (It != S.Handed.end()) GlobalFree(It->second);
  S.Handed[Format] = H;
  return H;
}

BOOL IsClipboardFormatAvailable(UINT Format) {
  std::vector<UINT> F = OfferedFormats();
  return std::find(F.begin(), F.end(), Format) != F.end() ? TRUE : FALSE;
}

UINT EnumClipboardFormats(UINT Format) {
  if (!State().IsOpen) return 0;
  std::vector<UINT> F = OfferedFormats();
  if (Format == 0) return F.empty() ? 0 : F[0];
  auto It = std::find(F.begin(), F.end(), Format);
  // The short-circuit matters: It is advanced only when Format was found, and a last or unknown
  // format ends the enumeration with 0.
  if (It == F.end() || ++It == F.end()) return 0;
  return *It;
}

Integer CountClipboardFormats() { return static_cast<Integer>(OfferedFormats().size()); }

HWND GetClipboardOwner() {
  // The owner is remembered by handle and may have been destroyed since, hence the check on each
  // call.
  HWND H = State().Owner;
  return IsWindow(H) ? H : nullptr;
}

HWND GetOpenClipboardWindow() { return State().IsOpen ? State().OpenBy : nullptr; }

BOOL AddClipboardFormatListener(HWND Wnd) {
  if (!IsWindow(Wnd)) return FALSE;
  Board();
  std::vector<HWND>& L = State().Listeners;
  if (std::find(L.begin(), L.end(), Wnd) == L.end()) L.push_back(Wnd);
  return TRUE;
}

BOOL RemoveClipboardFormatListener(HWND Wnd) {
  std::vector<HWND>& L = State().Listeners;
  auto It = std::find(L.begin(), L.end(), Wnd);
  if (It == L.end()) return FALSE;
  L.erase(It);
  return TRUE;
}

bool GtBmpFileToPackedDIB(const uint8_t* Data, size_t Size, std::vector<uint8_t>& Dib) {
  constexpr size_t FileHeader = 14;
  // At least 26 bytes are needed: the file header and the smallest DIB header of 12. This also
  // keeps Size - FileHeader below from wrapping round.
  if (!Data || Size < FileHeader + sizeof(BITMAPCOREHEADER) || Data[0] != 'B' || Data[1] != 'M') return false;
  DWORD HeaderSize;
  // Copied rather than read through a pointer, since offset 14 is not aligned for a DWORD.
  std::memcpy(&HeaderSize, Data + FileHeader, sizeof(HeaderSize));
  if (HeaderSize < sizeof(BITMAPCOREHEADER) || HeaderSize > Size - FileHeader) return false;
  Dib.assign(Data + FileHeader, Data + Size);
  return true;
}

bool GtPackedDIBToBmpFile(const uint8_t* Dib, size_t Size, std::vector<uint8_t>& Bmp) {
  if (!Dib || Size < sizeof(BITMAPCOREHEADER)) return false;
  DWORD HeaderSize;
  std::memcpy(&HeaderSize, Dib, sizeof(HeaderSize));
  // Accepted header sizes are 12, or 40 to 124. The upper limit is also the size of the local copy
  // below, so the memcpy cannot run past it.
  if (HeaderSize != sizeof(BITMAPCOREHEADER) && (HeaderSize < sizeof(BITMAPINFOHEADER) || HeaderSize > 124))
    return false;
  // The second test keeps 14 + Size within the 32-bit size field of the file header.
  if (HeaderSize > Size || Size > 0xFFFFFFFFu - 14) return false;
  // An aligned copy of the header; the layout helpers read it as a whole record.
  alignas(BITMAPINFOHEADER) uint8_t Header[124] = {};
  std::memcpy(Header, Dib, HeaderSize);
  size_t Offset = DIBPixelOffset(reinterpret_cast<const BITMAPINFOHEADER*>(Header));
  if (Offset > Size) return false;
  BITMAPFILEHEADER F;
  F.bfType = 0x4D42;
  F.bfSize = static_cast<DWORD>(14 + Size);
  // Pixel offsets in a file count from its start: a 40-byte header with no colour table gives 54,
  // and one with 256 four-byte colours gives 40 + 1024 + 14 = 1078.
  F.bfOffBits = static_cast<DWORD>(14 + Offset);
  Bmp.resize(14 + Size);
  std::memcpy(Bmp.data(), &F, 14);
  std::memcpy(Bmp.data() + 14, Dib, Size);
  return true;
}

// ---------------------------------------------------------------- TClipboard

TClipboard::~TClipboard() {
  if (FOpenRefCount > 0) CloseClipboard();
}

void TClipboard::Open() {
  if (FOpenRefCount == 0) {
    // A refused open throws before the count is raised, so the caller must not match it with a
    // Close.
    if (!OpenClipboard(FWindow)) throw Exception("Cannot open clipboard");
    FEmptied = false;
  }
  ++FOpenRefCount;
}

void TClipboard::Close() {
  if (FOpenRefCount == 0) return;
  if (--FOpenRefCount == 0) CloseClipboard();
}

// Called on its own, it publishes an empty clipboard at its Close. Inside an outer Open the count
// goes from 1 to 2 and back, and the contents are published when the outer Close comes.
void TClipboard::Clear() {
  Open();
  EmptyClipboard();
  Close();
}

// Lets several formats be set together: the first set in an outermost session empties the
// clipboard, and later ones find FEmptied true and add to it. It has to be called with the
// clipboard open.
void TClipboard::Adding() {
  if (FOpenRefCount != 0 && !FEmptied) {
    Clear();
    FEmptied = true;
  }
}

bool TClipboard::HasFormat(Word Format) { return IsClipboardFormatAvailable(Format) != FALSE; }

HGLOBAL TClipboard::GetAsHandle(Word Format) {
  Open();
  HGLOBAL H = GetClipboardData(Format);
  // The block outlives this Close because it is kept in Handed, not tied to the session.
  Close();
  return H;
}

void TClipboard::SetAsHandle(Word Format, HGLOBAL Value) {
  Open();
  try {
    Adding();
    SetClipboardData(Format, Value);
  } catch (...) {
    // Keeps the count balanced when a step throws; otherwise the outermost Close would never be
    // reached and the clipboard would stay open.
    Close();
    throw;
  }
  Close();
}

bool TClipboard::GetAsBytes(Word Format, std::vector<uint8_t>& Data) {
  Open();
  HGLOBAL H = GetClipboardData(Format);
  // Copied before Close, so Data does not depend on the life of the clipboard's block. When the
  // format is missing, Data keeps its former contents.
  if (H) Data = BlockBytes(H);
  Close();
  return H != nullptr;
}

void TClipboard::SetAsBytes(Word Format, const uint8_t* Data, size_t Size) {
  // The new block passes to the clipboard, which frees it later.
  SetAsHandle(Format, NewBlock(std::vector<uint8_t>(Data, Data + Size)));
}

void TClipboard::Assign(TPersistent* Source) {
  auto* Bmp = dynamic_cast<TBitmap*>(Source);
  if (!Bmp) {
    TPersistent::Assign(Source);
    return;
  }
  TMemoryStream File;
  Bmp->SaveToStream(&File);
  std::vector<uint8_t> Dib;
  // Converted before the clipboard is opened, so a bitmap that fails leaves the present contents
  // untouched.
  if (!GtBmpFileToPackedDIB(static_cast<const uint8_t*>(File.Memory()), static_cast<size_t>(File.Size()), Dib))
    throw Exception("The bitmap could not be put on the clipboard");
  Open();
  try {
    SetAsBytes(CF_DIB, Dib.data(), Dib.size());
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

WideString TClipboard::AsText() {
  std::vector<uint8_t> B;
  if (!GetAsBytes(CF_UNICODETEXT, B)) return WideString();
  return TextOf(CF_UNICODETEXT, B).toStdU16String();
}

void TClipboard::SetAsText(const WideString& Value) {
  // The text is published up to its first zero character, as TextOf stops there: "a", zero, "b"
  // arrives as "a".
  std::vector<uint8_t> B = PayloadOfText(CF_UNICODETEXT, QString::fromStdU16String(Value));
  SetAsBytes(CF_UNICODETEXT, B.data(), B.size());
}

Integer TClipboard::FormatCount() { return CountClipboardFormats(); }

Word TClipboard::Formats(Integer Index) {
  // The list is built anew on each call, so an index is good only while the contents stay the
  // same. The order is that of EnumClipboardFormats.
  std::vector<UINT> F = OfferedFormats();
  if (Index < 0 || Index >= static_cast<Integer>(F.size()))
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return static_cast<Word>(F[static_cast<size_t>(Index)]);
}

TClipboard* Clipboard() {
  // Created on first use and not deleted, so its destructor does not run at exit.
  static TClipboard* C = new TClipboard;
  return C;
}
