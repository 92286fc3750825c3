// Dropped-file lists, WM_DROPFILES and OLE drag and drop over the platform's
// drag and drop. Drops reach the layer through one application event filter
// (installed with the first window that takes drops), so that drops on any
// widget inside a window, item views' viewports included, find the nearest
// window that registered a target or accepts files.
#include "platform/ui/exchange/dragdrop.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <map>

#include "platform/base/fileutils.h"
#include "platform/ui/windows/private/window.h"
#include "platform/ui/testsupport.h"

using namespace gtui;

namespace {

// Turns lists of file names into dropped-files blocks and text/uri-list text and back, and joins
// the OLE drag calls to Qt's drag events. An incoming event passes from the application filter to
// HandleDrag, which finds the window and either calls its registered target or posts WM_DROPFILES.
// The drag being followed is kept in g_In between events, with counted references to its target
// and data. DoDragDrop runs the outgoing side and publishes its data object in g_OutData, so a
// drop back into this program gets the original object instead of one rebuilt from file names.
constexpr size_t kHead = sizeof(DROPFILES);
static_assert(kHead == 20, "the dropped-files head keeps its 20-byte layout");

const QString kUriList = QStringLiteral("text/uri-list");

// ------------------------------------------------------------ the block

std::vector<uint8_t> DropFilesBytes(const std::vector<WideString>& Names, TPoint Pt, bool NonClient) {
  // The default DROPFILES already has pFiles = 20 and fWide = TRUE, so only the point and the
  // non-client flag are filled in. The names "ab" and "c" need 1 + 3 + 2 = 6 units, which makes a
  // block of 20 + 12 = 32 bytes.
  DROPFILES Head;
  Head.pt = Pt;
  Head.fNC = NonClient ? TRUE : FALSE;
  size_t Units = 1;
  for (const WideString& N : Names) Units += N.size() + 1;
  std::vector<uint8_t> Out(kHead + Units * 2, 0);
  std::memcpy(Out.data(), &Head, kHead);
  size_t At = kHead;
  for (const WideString& N : Names) {
    // A zero inside a name would end the list early: the name stops there.
    for (char16_t C : N) {
      if (!C) break;
      Out[At] = static_cast<uint8_t>(C & 0xFF);
      Out[At + 1] = static_cast<uint8_t>(C >> 8);
      At += 2;
    }
    // The buffer was zero-filled, so stepping over two bytes leaves the name's ending zero in
    // place.
    At += 2;
  }
  // Keeps one more zero unit to end the list. The size shrinks when a name was cut at an inner
  // zero, because Units counted its full length.
  Out.resize(At + 2);
  return Out;
}

// The names of a locked block; false when it is not a dropped-files block.
bool NamesOf(HDROP Drop, std::vector<WideString>& Names, DROPFILES* Head = nullptr) {
  // The lock is held just for the parse and the head copy; the names are copied out, so nothing
  // points into the block after GlobalUnlock. Head is written only when the whole list was read.
  Names.clear();
  if (!Drop) return false;
  size_t Size = GlobalSize(Drop);
  auto* P = static_cast<const uint8_t*>(GlobalLock(Drop));
  if (!P) return false;
  bool Ok = GtReadDropFiles(P, Size, Names);
  if (Ok && Head) std::memcpy(Head, P, kHead);
  GlobalUnlock(Drop);
  return Ok;
}

// ------------------------------------------------------------ URLs

bool Unreserved(unsigned char C) {
  // Spelled-out ranges keep the test independent of the locale. The slash is included so that path
  // separators stay readable in the URL.
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '.' ||
         C == '_' || C == '~' || C == '/';
}

// Answers -1 for anything but a hex digit, which lets PathOfFileUrl tell a real escape from a
// stray percent sign.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Only S is lowered, so Prefix has to be given in lower case.
bool StartsNoCase(const std::string& S, const char* Prefix) {
  size_t N = std::strlen(Prefix);
  if (S.size() < N) return false;
  for (size_t i = 0; i < N; ++i)
    if (std::tolower(static_cast<unsigned char>(S[i])) != Prefix[i]) return false;
  return true;
}

QString LocalHostName() {
  // One byte less than the buffer is offered, so the last zero survives even when a long host name
  // is cut without an ending zero.
  char Buf[256] = {};
  if (gethostname(Buf, sizeof Buf - 1) != 0) return QString();
  return QString::fromLocal8Bit(Buf);
}

// The path bytes of a local file URL, or false.
bool PathOfFileUrl(const std::string& Url, std::string& Path) {
  if (!StartsNoCase(Url, "file:")) return false;
  std::string Rest = Url.substr(5);
  if (Rest.rfind("//", 0) == 0) {
    size_t Slash = Rest.find('/', 2);
    if (Slash == std::string::npos) return false;
    QString Host = QString::fromStdString(Rest.substr(2, Slash - 2));
    if (!Host.isEmpty() && Host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
        Host.compare(LocalHostName(), Qt::CaseInsensitive) != 0)
      return false;  // a file on another machine
    Rest = Rest.substr(Slash);
  }
  if (Rest.empty() || Rest[0] != '/') return false;
  Path.clear();
  for (size_t i = 0; i < Rest.size(); ++i) {
    char C = Rest[i];
    // Decodes once from the raw text: "%2541" gives "%41", not "A". A percent sign without two hex
    // digits is kept as it is. An escaped "%3F" takes this branch, so it stays in the name as a
    // question mark and does not start a query.
    if (C == '%' && i + 2 < Rest.size() && HexValue(Rest[i + 1]) >= 0 && HexValue(Rest[i + 2]) >= 0) {
      C = static_cast<char>(HexValue(Rest[i + 1]) * 16 + HexValue(Rest[i + 2]));
      i += 2;
    } else if (C == '?' || C == '#') {
      break;  // a query or fragment is no part of a file's name
    }
    if (C == 0) return false;  // no name holds a zero byte
    Path += C;
  }
  return true;
}

// ------------------------------------------------------------ data objects

// Offers a list of names as CF_HDROP.
class TFileDataObject : public TGtComObject<IDataObject> {
 public:
  explicit TFileDataObject(std::vector<WideString> ANames) : Names(std::move(ANames)) {}
  // Makes a fresh block from Names at each call. With pUnkForRelease null, the caller's
  // ReleaseStgMedium frees that block itself.
  HRESULT GetData(const FORMATETC* F, STGMEDIUM* M) override {
    if (!F || !M) return E_POINTER;
    HRESULT R = QueryGetData(F);
    if (R != S_OK) return R;
    M->tymed = TYMED_HGLOBAL;
    M->pUnkForRelease = nullptr;
    M->hGlobal = GtCreateDropFiles(Names);
    if (!M->hGlobal) return E_OUTOFMEMORY;
    return S_OK;
  }
  HRESULT QueryGetData(const FORMATETC* F) override {
    if (!F) return E_POINTER;
    if (F->cfFormat != CF_HDROP) return DV_E_FORMATETC;
    // tymed is a set of flags, so a caller that lists other media as well is still served as long
    // as the global-memory bit is there.
    if (!(F->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    return S_OK;
  }
  std::vector<WideString> Names;
};

// Maps flag by flag, as ActionsOf does the other way; actions without a matching effect are
// dropped.
DWORD EffectsOf(Qt::DropActions A) {
  DWORD E = 0;
  if (A & Qt::CopyAction) E |= DROPEFFECT_COPY;
  if (A & Qt::MoveAction) E |= DROPEFFECT_MOVE;
  if (A & Qt::LinkAction) E |= DROPEFFECT_LINK;
  return E;
}

Qt::DropActions ActionsOf(DWORD E) {
  Qt::DropActions A;
  if (E & DROPEFFECT_COPY) A |= Qt::CopyAction;
  if (E & DROPEFFECT_MOVE) A |= Qt::MoveAction;
  if (E & DROPEFFECT_LINK) A |= Qt::LinkAction;
  return A;
}

// One effect out of a set the target answered: the proposed one when it is
// in the set, else copy, move, link in that order.
Qt::DropAction OneAction(DWORD E, Qt::DropAction Proposed) {
  // With copy and move in the set, a proposed move stays a move, while a proposed link falls
  // through to copy. An empty set ends as IgnoreAction, which callers use as a refusal.
  if (ActionsOf(E) & Proposed) return Proposed;
  if (E & DROPEFFECT_COPY) return Qt::CopyAction;
  if (E & DROPEFFECT_MOVE) return Qt::MoveAction;
  if (E & DROPEFFECT_LINK) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

// Builds the MK_ flags that drop targets and the drop source receive from Qt's separate button and
// modifier sets.
DWORD KeyStateOf(Qt::MouseButtons B, Qt::KeyboardModifiers M) {
  DWORD K = 0;
  if (B & Qt::LeftButton) K |= MK_LBUTTON;
  if (B & Qt::RightButton) K |= MK_RBUTTON;
  if (B & Qt::MiddleButton) K |= MK_MBUTTON;
  if (M & Qt::ShiftModifier) K |= MK_SHIFT;
  if (M & Qt::ControlModifier) K |= MK_CONTROL;
  if (M & Qt::AltModifier) K |= 0x20;  // MK_ALT
  return K;
}

// A payload without a URI list gives an empty list, which HandleDrag takes as nothing to offer a
// window that has no target.
std::vector<WideString> NamesOfMime(const QMimeData* M) {
  if (!M || !M->hasFormat(kUriList)) return {};
  return GtNamesOfUriList(M->data(kUriList).toStdString());
}

// ------------------------------------------------------------ state

std::map<HWND, IDropTarget*>& Targets() {
  // Allocated once and not destroyed at exit, so windows that go away late in shutdown can still
  // look themselves up. The map holds one reference for each target in it.
  static auto* T = new std::map<HWND, IDropTarget*>;
  return *T;
}

// The drag now over one of the program's windows.
struct TIncoming {
  // Null while no drag is followed. It can be set with Target still null: that is a window that
  // takes files as WM_DROPFILES.
  HWND Window = nullptr;
  IDropTarget* Target = nullptr;  // held while the drag is over the window
  // Set together with Target and counted in the same way, so the drop code can use it without a
  // null check once Target is set.
  IDataObject* Data = nullptr;
  std::vector<WideString> Names;
};
TIncoming g_In;

// The drag this process runs (DoDragDrop): its own windows get the source's data object.
IDataObject* g_OutData = nullptr;
// Compared by address alone to recognise the program's own drag; it is cleared together with
// g_OutData when the drag ends.
const QMimeData* g_OutMime = nullptr;

// Gives back the references and forgets the drag. It does not call DragLeave: callers that owe the
// target that call make it first, while g_In still holds the target.
void EndIncoming() {
  if (g_In.Target) g_In.Target->Release();
  if (g_In.Data) g_In.Data->Release();
  g_In = TIncoming();
}

// The nearest window from W up that takes drops.
TWindow* DropWindow(TWindow* W) {
  // The search goes outward and stops at the first match, so a child that accepts files is chosen
  // before a parent with a registered target.
  for (; W; W = W->Parent)
    if (Targets().count(W->Handle) || (W->ExStyle & WS_EX_ACCEPTFILES)) return W;
  return nullptr;
}

// Switches Qt's own flag, without which the widget would get no drag events for the filter to see.
// Both ways of taking drops share this flag, so callers pass On as true while either is still in
// use.
void AcceptDropsOn(TWindow* W, bool On) {
  if (!W || !W->Client) return;
  W->Client->setAcceptDrops(On);
  // Item views receive drops in their viewport.
  if (auto* Area = qobject_cast<QAbstractScrollArea*>(W->Client)) Area->viewport()->setAcceptDrops(On);
}

// Declared ahead because the filter class below calls it.
bool HandleDrag(QWidget* Widget, QEvent* E);

// Sees drag events for the whole application and passes those aimed at widgets to HandleDrag.
// Answering true stops the event there; false lets Qt deliver it as usual.
class TDropFilter : public QObject {
 public:
  bool eventFilter(QObject* Obj, QEvent* E) override {
    switch (E->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::DragLeave:
      case QEvent::Drop:
        // Qt sends drag events to the QWindow first and then to the widget under the point. The
        // window's event must pass through, or the widget's event would not be made.
        if (Obj->isWidgetType()) return HandleDrag(static_cast<QWidget*>(Obj), E);
        return false;
      default: return false;
    }
  }
};

// Can be called often; the static pointer makes the second and later calls return at once. The
// filter stays installed for the rest of the run.
void InstallFilter() {
  static TDropFilter* F = nullptr;
  if (F) return;
  InitWindowing();
  F = new TDropFilter;
  qApp->installEventFilter(F);
}

// Follows one drag through enter, move, leave and drop. The first event over a window fills g_In
// and calls DragEnter, later ones call DragOver, and a leave or a drop empties g_In again. True
// means the event was dealt with here, even when the answer to the drag is a refusal.
bool HandleDrag(QWidget* Widget, QEvent* E) {
  // Handled before the cast below, because a leave event is not a QDropEvent and has no position,
  // buttons or payload.
  if (E->type() == QEvent::DragLeave) {
    if (!g_In.Window) return false;
    TQtEntry Entry;
    if (g_In.Target) g_In.Target->DragLeave();
    EndIncoming();
    return true;
  }
  TWindow* W = DropWindow(WindowOfWidget(Widget));
  if (!W) return false;
  TQtEntry Entry;
  auto* D = static_cast<QDropEvent*>(E);
  // Qt gives the point relative to the widget hit, which may be a viewport or a child. Drop
  // targets expect screen coordinates.
  QPoint Global = Widget->mapToGlobal(D->position().toPoint());
  TPoint Pt(Global.x(), Global.y());
  DWORD Keys = KeyStateOf(D->buttons(), D->modifiers());
  DWORD Allowed = EffectsOf(D->possibleActions());
  HWND Wnd = W->Handle;

  // Compares windows, not widgets: moving between widgets of one window goes on with DragOver
  // instead of entering the target a second time.
  if (g_In.Window != Wnd) {
    // A new window under the drag (the enter, or a move that skipped it).
    if (g_In.Window && g_In.Target) g_In.Target->DragLeave();
    EndIncoming();
    g_In.Window = Wnd;
    // Read once on entering the window and reused for each move and for the drop.
    g_In.Names = NamesOfMime(D->mimeData());
    auto It = Targets().find(Wnd);
    if (It != Targets().end()) {
      g_In.Target = It->second;
      g_In.Target->AddRef();
      // The program's own drag hands over the source's object with whatever formats it has. It
      // gets an extra reference here, whereas the object made in the other branch already starts
      // with a count of 1; EndIncoming releases either one.
      if (g_OutData && D->mimeData() == g_OutMime) {
        g_In.Data = g_OutData;
        g_In.Data->AddRef();
      } else {
        g_In.Data = GtCreateFileDataObject(g_In.Names);
      }
      DWORD Effect = Allowed;
      HRESULT R = g_In.Target->DragEnter(g_In.Data, Keys, Pt, &Effect);
      if (FAILED(R)) Effect = DROPEFFECT_NONE;
      // Removes what the source did not allow. With only copy allowed (1), a target that answers
      // move (2) is left with 0, which becomes IgnoreAction.
      Effect &= Allowed;
      // The enter is taken either way: the target may want a later point.
      D->setDropAction(OneAction(Effect, D->proposedAction()));
      D->accept();
      // An enter is finished at this point. A move or a drop that was the first event over the
      // window goes on below, so the target gets DragOver or Drop right after its DragEnter.
      if (E->type() == QEvent::DragEnter) return true;
    } else if (E->type() == QEvent::DragEnter) {
      if (g_In.Names.empty()) {
        // Forgets the window again, so that the next event over it starts afresh.
        EndIncoming();
        D->ignore();
        return true;
      }
      // Copy is answered whenever it is allowed, even if another action was proposed: allowed copy
      // and move (3) with a proposed move still gives copy. Only without copy does the source's
      // remaining set decide.
      D->setDropAction(OneAction(Allowed & DROPEFFECT_COPY ? DROPEFFECT_COPY : Allowed, D->proposedAction()));
      D->accept();
      return true;
    }
  }

  if (E->type() == QEvent::DragEnter || E->type() == QEvent::DragMove) {
    if (g_In.Target) {
      // Starts from the allowed set on each call, since the target overwrites the value with its
      // answer.
      DWORD Effect = Allowed;
      HRESULT R = g_In.Target->DragOver(Keys, Pt, &Effect);
      if (FAILED(R)) Effect = DROPEFFECT_NONE;
      Effect &= Allowed;
      Qt::DropAction A = OneAction(Effect, D->proposedAction());
      D->setDropAction(A);
      D->setAccepted(A != Qt::IgnoreAction);
    } else {
      bool Take = !g_In.Names.empty();
      D->setDropAction(Take ? OneAction(Allowed & DROPEFFECT_COPY ? DROPEFFECT_COPY : Allowed, D->proposedAction())
                            : Qt::IgnoreAction);
      D->setAccepted(Take);
    }
    return true;
  }

  // The drop.
  if (g_In.Target) {
    IDropTarget* T = g_In.Target;
    IDataObject* Data = g_In.Data;
    // Own references keep both objects alive through Drop. EndIncoming gives up those in g_In
    // before the call, so a target that revokes itself or starts another drag from inside Drop
    // finds no old drag state.
    T->AddRef();
    Data->AddRef();
    EndIncoming();
    DWORD Effect = Allowed;
    HRESULT R = T->Drop(Data, Keys, Pt, &Effect);
    T->Release();
    Data->Release();
    if (FAILED(R)) Effect = DROPEFFECT_NONE;
    Effect &= Allowed;
    Qt::DropAction A = OneAction(Effect, D->proposedAction());
    D->setDropAction(A);
    D->setAccepted(A != Qt::IgnoreAction);
    return true;
  }
  // The names are copied out before EndIncoming clears them. If none were kept, the payload of the
  // drop itself is read.
  std::vector<WideString> Names = g_In.Names.empty() ? NamesOfMime(D->mimeData()) : g_In.Names;
  EndIncoming();
  if (Names.empty()) {
    D->ignore();
    return true;
  }
  // The dropped-files head holds a point in the client area, so the screen point is converted
  // before the block is made.
  TPoint Client = Pt;
  ScreenToClient(Wnd, &Client);
  HDROP Drop = GtCreateDropFiles(Names, Client, false);
  // Once posted, the block belongs to the window, which frees it with DragFinish. If posting fails
  // nobody else has the handle, so it is freed here and the drop is refused.
  if (!Drop || !PostMessage(Wnd, WM_DROPFILES, reinterpret_cast<WPARAM>(Drop), 0)) {
    if (Drop) GlobalFree(Drop);
    D->ignore();
    return true;
  }
  D->setDropAction(OneAction(Allowed & DROPEFFECT_COPY ? DROPEFFECT_COPY : Allowed, D->proposedAction()));
  D->accept();
  return true;
}

// Asks the drop source while the platform's drag runs: its answer decides
// Escape, other buttons and the release of the dragging button.
class TSourceFilter : public QObject {
 public:
  // Takes no reference of its own; DoDragDrop holds one for as long as the filter is in use.
  explicit TSourceFilter(IDropSource* ASource) : Source(ASource) {}
  IDropSource* Source;
  // The last known buttons and modifiers. DoDragDrop fills them in at the start, so a key press
  // that comes before any mouse event still reports the button being held.
  Qt::MouseButtons Buttons;
  Qt::KeyboardModifiers Mods;
  bool eventFilter(QObject*, QEvent* E) override {
    bool Escape = false;
    switch (E->type()) {
      case QEvent::KeyPress:
        Mods = static_cast<QKeyEvent*>(E)->modifiers();
        Escape = static_cast<QKeyEvent*>(E)->key() == Qt::Key_Escape;
        break;
      // Remembers the new modifiers for the next question, without asking the source now.
      case QEvent::KeyRelease: Mods = static_cast<QKeyEvent*>(E)->modifiers(); return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
        Buttons = static_cast<QMouseEvent*>(E)->buttons();
        Mods = static_cast<QMouseEvent*>(E)->modifiers();
        break;
      default: return false;
    }
    TQtEntry Entry;
    HRESULT R = Source->QueryContinueDrag(Escape ? TRUE : FALSE, KeyStateOf(Buttons, Mods));
    if (R == DRAGDROP_S_CANCEL) {
      // The event is swallowed as well, so the platform does not act on the same key or button
      // after the cancel.
      QDrag::cancel();
      return true;
    }
    // Going on: the platform must not drop at this release or end at this key.
    if (R == S_OK) return E->type() != QEvent::KeyPress || Escape;
    return false;  // DRAGDROP_S_DROP: the platform drops at this release
  }
};

}  // namespace

// ------------------------------------------------------------ dropped files

bool GtReadDropFiles(const uint8_t* Data, size_t Size, std::vector<WideString>& Names) {
  // Reads a block with every offset checked against Size. After false, Names may already hold the
  // entries read before the fault, so the answer decides whether to use them.
  Names.clear();
  if (!Data || Size < kHead) return false;
  DROPFILES Head;
  std::memcpy(&Head, Data, kHead);
  // The list may not start inside the head. An offset equal to Size passes here but fails at the
  // first read, so even an empty list needs its ending zero.
  if (Head.pFiles < kHead || Head.pFiles > Size) return false;
  size_t At = Head.pFiles;
  if (Head.fWide) {
    for (;;) {
      if (At + 2 > Size) return false;
      WideString N;
      for (;;) {
        if (At + 2 > Size) return false;  // a name without its zero
        // Puts the unit together from two bytes, low byte first, so the list may start at an odd
        // offset. The bytes 61 00 00 00 00 00 read as the name "a" followed by the empty name that
        // ends the list.
        char16_t C = static_cast<char16_t>(Data[At] | (Data[At + 1] << 8));
        At += 2;
        if (!C) break;
        N += C;
      }
      if (N.empty()) return true;
      Names.push_back(std::move(N));
    }
  }
  // 8-bit names: the system's bytes.
  for (;;) {
    std::string N;
    for (;;) {
      if (At >= Size) return false;
      char C = static_cast<char>(Data[At++]);
      if (!C) break;
      N += C;
    }
    if (N.empty()) return true;
    Names.push_back(WideFileName(N));
  }
}

// The caller owns the handle until it passes it on. The block is moveable memory, so its bytes are
// reached through a lock.
HDROP GtCreateDropFiles(const std::vector<WideString>& Names, TPoint Pt, bool NonClient) {
  std::vector<uint8_t> B = DropFilesBytes(Names, Pt, NonClient);
  HGLOBAL H = GlobalAlloc(GMEM_MOVEABLE, B.size());
  if (!H) return nullptr;
  void* P = GlobalLock(H);
  std::memcpy(P, B.data(), B.size());
  GlobalUnlock(H);
  return H;
}

std::string GtUriListOfNames(const std::vector<WideString>& Names) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string Out;
  for (const WideString& N : Names) {
    std::string Path = NativeFileName(N);
    // A name that is empty or holds a zero byte is left out, since no usable file URL can be made
    // from it.
    if (Path.empty() || Path.find('\0') != std::string::npos) continue;
    Out += "file://";
    // Goes byte by byte and unsigned: a space (0x20) becomes %20 and byte 0xC3 becomes %C3. With a
    // signed char, bytes from 0x80 up would index outside Hex.
    for (unsigned char C : Path) {
      if (Unreserved(C)) {
        Out += static_cast<char>(C);
      } else {
        Out += '%';
        Out += Hex[C >> 4];
        Out += Hex[C & 15];
      }
    }
    Out += "\r\n";
  }
  return Out;
}

// Splits at LF and trims a trailing CR, so both line endings work, and the last line needs none.
// Lines that start with # are comments in this format and are skipped along with blank ones.
std::vector<WideString> GtNamesOfUriList(const std::string& UriList) {
  std::vector<WideString> Out;
  size_t At = 0;
  while (At < UriList.size()) {
    size_t End = UriList.find('\n', At);
    if (End == std::string::npos) End = UriList.size();
    std::string Line = UriList.substr(At, End - At);
    At = End + 1;
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ' || Line.back() == '\t')) Line.pop_back();
    if (Line.empty() || Line[0] == '#') continue;
    std::string Path;
    if (PathOfFileUrl(Line, Path)) Out.push_back(WideFileName(Path));
  }
  return Out;
}

UINT DragQueryFileW(HDROP hDrop, UINT iFile, WCHAR* lpszFile, UINT cch) {
  std::vector<WideString> Names;
  // Parses the whole block at each call, so asking for the count and then for n names reads the
  // list n + 1 times.
  if (!NamesOf(hDrop, Names)) return 0;
  if (iFile == 0xFFFFFFFFu) return static_cast<UINT>(Names.size());
  if (iFile >= Names.size()) return 0;
  const WideString& N = Names[iFile];
  if (lpszFile && cch > 0) {
    // A 10-character name with cch = 5 copies 4 characters and a zero and still answers 10. cch is
    // above 0 here, so cch - 1 cannot wrap around.
    size_t Copy = std::min<size_t>(N.size(), cch - 1);
    std::memcpy(lpszFile, N.data(), Copy * sizeof(WCHAR));
    lpszFile[Copy] = 0;
  }
  return static_cast<UINT>(N.size());
}

BOOL DragQueryPoint(HDROP hDrop, TPoint* lppt) {
  std::vector<WideString> Names;
  DROPFILES Head;
  // Goes through the full parse, so a block with a broken name list gives FALSE and leaves the
  // caller's point untouched. For a non-client drop the point is stored although the answer is
  // FALSE.
  if (!lppt || !NamesOf(hDrop, Names, &Head)) return FALSE;
  *lppt = Head.pt;
  return Head.fNC ? FALSE : TRUE;
}

void DragFinish(HDROP hDrop) {
  if (hDrop) GlobalFree(hDrop);
}

void DragAcceptFiles(HWND hWnd, BOOL fAccept) {
  TWindow* W = Lookup(hWnd);
  if (!W) return;
  InstallFilter();
  if (fAccept)
    W->ExStyle |= WS_EX_ACCEPTFILES;
  else
    W->ExStyle &= ~static_cast<DWORD>(WS_EX_ACCEPTFILES);
  // Turning file drops off must not silence a registered target, so the widget goes on accepting
  // while one exists. RevokeDragDrop makes the matching check on the style bit.
  AcceptDropsOn(W, fAccept || Targets().count(hWnd));
}

// ------------------------------------------------------------ OLE

void ReleaseStgMedium(STGMEDIUM* M) {
  // When pUnkForRelease is set, that object looks after the block, so the block is not freed here
  // too. The medium is reset at the end, so a second call finds nothing to free.
  if (!M) return;
  if (M->pUnkForRelease)
    M->pUnkForRelease->Release();
  else if (M->tymed == TYMED_HGLOBAL && M->hGlobal)
    GlobalFree(M->hGlobal);
  *M = STGMEDIUM();
}

IDataObject* GtCreateFileDataObject(const std::vector<WideString>& Names) { return new TFileDataObject(Names); }

bool GtFileNamesOfDataObject(IDataObject* Data, std::vector<WideString>& Names) {
  Names.clear();
  if (!Data) return false;
  FORMATETC F;
  F.cfFormat = CF_HDROP;
  STGMEDIUM M;
  if (Data->GetData(&F, &M) != S_OK) return false;
  // The names are copied before the medium is released, and the release happens whether or not the
  // block could be read.
  bool Ok = M.tymed == TYMED_HGLOBAL && NamesOf(M.hGlobal, Names);
  ReleaseStgMedium(&M);
  return Ok;
}

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* pDropTarget) {
  TWindow* W = Lookup(hwnd);
  if (!W || W->Kind == wkMessage) return DRAGDROP_E_INVALIDHWND;
  if (!pDropTarget) return E_INVALIDARG;
  if (Targets().count(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
  InstallFilter();
  // The map's reference, given back by RevokeDragDrop or DropTargetsWindowGone.
  pDropTarget->AddRef();
  Targets()[hwnd] = pDropTarget;
  AcceptDropsOn(W, true);
  return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
  auto It = Targets().find(hwnd);
  if (It == Targets().end()) return DRAGDROP_E_NOTREGISTERED;
  IDropTarget* T = It->second;
  // The entry goes first and the reference last: Release may destroy the target, and code run from
  // there must not find it in the map. T keeps the pointer because erase ends the iterator.
  Targets().erase(It);
  if (g_In.Window == hwnd) EndIncoming();
  if (TWindow* W = Lookup(hwnd)) AcceptDropsOn(W, (W->ExStyle & WS_EX_ACCEPTFILES) != 0);
  T->Release();
  return S_OK;
}

namespace gtui {
// Does the clean-up of RevokeDragDrop for a window that is ending, without touching its widget. A
// drag over the window is dropped from g_In without a DragLeave call.
void DropTargetsWindowGone(TWindow* W) {
  if (g_In.Window == W->Handle) EndIncoming();
  auto It = Targets().find(W->Handle);
  if (It == Targets().end()) return;
  IDropTarget* T = It->second;
  Targets().erase(It);
  T->Release();
}
}  // namespace gtui

HRESULT DoDragDrop(IDataObject* pDataObj, IDropSource* pDropSource, DWORD dwOKEffects, DWORD* pdwEffect) {
  if (!pDataObj || !pDropSource || !pdwEffect) return E_INVALIDARG;
  *pdwEffect = DROPEFFECT_NONE;
  InitWindowing();
  InstallFilter();
  // g_OutData doubles as the busy mark. It is checked before anything is allocated or referenced,
  // so this return has nothing to undo.
  if (g_OutData) return E_UNEXPECTED;  // one drag at a time
  std::vector<WideString> Names;
  // Only file names are offered to other programs. An object without CF_HDROP gives an empty list,
  // and the drag still runs for the program's own windows, which get the object itself.
  GtFileNamesOfDataObject(pDataObj, Names);
  auto* Mime = new QMimeData;
  std::string List = GtUriListOfNames(Names);
  Mime->setData(kUriList, QByteArray(List.data(), static_cast<qsizetype>(List.size())));
  // The pointer's widget is the drag's source; the application when there is none.
  QObject* Owner = QApplication::widgetAt(QCursor::pos());
  if (!Owner) Owner = qApp;
  // The owner widget may be destroyed while exec runs its event loop and would take its child
  // QDrag with it; the QPointer then turns null. Mime belongs to the QDrag once it is set.
  QPointer<QDrag> Drag = new QDrag(Owner);
  Drag->setMimeData(Mime);
  // Held for the whole drag, because exec runs other code of the program that may give up its own
  // references.
  pDataObj->AddRef();
  pDropSource->AddRef();
  g_OutData = pDataObj;
  g_OutMime = Mime;
  TSourceFilter Filter(pDropSource);
  Filter.Buttons = QGuiApplication::mouseButtons();
  Filter.Mods = QGuiApplication::keyboardModifiers();
  // The source hears of an effect when the action changes, not at each move. Drag is the context
  // object, so the connection ends with it.
  QObject::connect(Drag, &QDrag::actionChanged, Drag,
                   [pDropSource](Qt::DropAction A) { pDropSource->GiveFeedback(EffectsOf(A)); });
  // The platform's drag watches the input through its own filter, installed
  // when it starts; the source's filter goes in after it, so it is asked first.
  // The guard drops the call when the drag ends before events run.
  QObject Guard;
  QTimer::singleShot(0, &Guard, [&Filter] { qApp->installEventFilter(&Filter); });
  // If no effect is allowed the drag is not started and the call ends as cancelled. Otherwise the
  // default is move, then copy, then link, whichever is allowed first.
  Qt::DropActions Allowed = ActionsOf(dwOKEffects);
  Qt::DropAction Default = Allowed & Qt::MoveAction ? Qt::MoveAction
                           : Allowed & Qt::CopyAction ? Qt::CopyAction
                                                      : Qt::LinkAction;
  Qt::DropAction Result = Allowed ? Drag->exec(Allowed, Default) : Qt::IgnoreAction;
  // Has no effect if the timer did not get to install the filter.
  qApp->removeEventFilter(&Filter);
  if (Drag) Drag->deleteLater();
  g_OutData = nullptr;
  g_OutMime = nullptr;
  pDataObj->Release();
  pDropSource->Release();
  if (Result == Qt::IgnoreAction) return DRAGDROP_S_CANCEL;
  *pdwEffect = EffectsOf(Result) & dwOKEffects;
  return DRAGDROP_S_DROP;
}

// ------------------------------------------------------------ tests

DWORD GtTestDragFiles(HWND Wnd, TGtDragStage Stage, Integer X, Integer Y, const std::string& UriList,
                      DWORD Effects, DWORD KeyState) {
  // Events go to the top-level QWindow, so they take Qt's normal way to the widget and through the
  // application filter, as in a real drag.
  TWindow* W = Lookup(Wnd);
  if (!W || !W->Client) return DROPEFFECT_NONE;
  QWidget* Top = W->Client->window();
  QWindow* Win = Top->windowHandle();
  if (!Win) return DROPEFFECT_NONE;
  // One payload per test drag, kept until the next one starts.
  static QMimeData* Mime = nullptr;
  // Stages share one payload because Qt's drag events keep only a pointer to it. UriList is
  // therefore read at the enter, or when no payload exists yet, and ignored at other stages.
  if (Stage == gdsEnter || !Mime) {
    delete Mime;
    Mime = new QMimeData;
    Mime->setData(kUriList, QByteArray(UriList.data(), static_cast<qsizetype>(UriList.size())));
  }
  // X and Y are relative to the window's client widget, while the events need a point relative to
  // the top-level window.
  QPoint Local = W->Client->mapTo(Top, QPoint(X, Y));
  Qt::MouseButtons B;
  if (KeyState & MK_LBUTTON) B |= Qt::LeftButton;
  if (KeyState & MK_RBUTTON) B |= Qt::RightButton;
  Qt::KeyboardModifiers M;
  if (KeyState & MK_SHIFT) M |= Qt::ShiftModifier;
  if (KeyState & MK_CONTROL) M |= Qt::ControlModifier;
  Qt::DropActions A = ActionsOf(Effects);
  DWORD Answer = DROPEFFECT_NONE;
  switch (Stage) {
    case gdsEnter: {
      QDragEnterEvent E(Local, A, Mime, B, M);
      QCoreApplication::sendEvent(Win, &E);
      // A refused event leaves the answer at DROPEFFECT_NONE, whatever action is still set in it.
      // A leave also answers DROPEFFECT_NONE.
      if (E.isAccepted()) Answer = EffectsOf(E.dropAction());
      break;
    }
    case gdsMove: {
      QDragMoveEvent E(Local, A, Mime, B, M);
      QCoreApplication::sendEvent(Win, &E);
      if (E.isAccepted()) Answer = EffectsOf(E.dropAction());
      break;
    }
    case gdsLeave: {
      QDragLeaveEvent E;
      QCoreApplication::sendEvent(Win, &E);
      break;
    }
    case gdsDrop: {
      QDropEvent E(Local, A, Mime, B, M);
      QCoreApplication::sendEvent(Win, &E);
      if (E.isAccepted()) Answer = EffectsOf(E.dropAction());
      break;
    }
  }
  return Answer;
}
