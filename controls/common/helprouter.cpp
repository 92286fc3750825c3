// Routing of help requests to the help engines.
#include "controls/common/helprouter.h"

#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"

namespace {

// Takes over the application's help event while a router object lives and passes each request on
// to HTML help or WinHelp. HelpHandler lets the router's own event and then the previous handler
// answer first, stores the help file in CurrentHelpFileName, and picks one of the two Route
// methods, which read that name. The engine functions, the popup record and its strings are module
// state shared by all calls, so a second popup overwrites the record of the first.
THelpRouter* RouterInstance = nullptr;
THelpEngine Engine;

// Kept between requests like the rest of the module's state: the popup
// record points into these strings while the engine shows it.
WideString CurrentHelpFileName;
HH_POPUP PopupRecord;
WideString PopupText;
const WideString PopupFont = u"MS Sans Serif, 8";

// The size the popup record has always been declared with.
constexpr Integer PopupRecordSize = 52;

// The engine is looked up at each call, so SetHelpEngine takes effect with the next request, and a
// missing function falls back to the platform's on its own.
HWND CallHtmlHelp(HWND Caller, const WideString& File, UINT Command, ULONG_PTR Data) {
  return Engine.HtmlHelp ? Engine.HtmlHelp(Caller, File, Command, Data) : HtmlHelp(Caller, File, Command, Data);
}

BOOL CallWinHelp(HWND Caller, const WideString& File, UINT Command, ULONG_PTR Data) {
  return Engine.WinHelp ? Engine.WinHelp(Caller, File, Command, Data) : WinHelpW(Caller, File, Command, Data);
}

// Popup coordinates may be negative, on a monitor left of or above the main one: 0xFFF0 becomes
// -16, not 65520.
Integer SignExtended(Word Value) { return static_cast<int16_t>(Value); }

}  // namespace

void SetHelpEngine(const THelpEngine& NewEngine) { Engine = NewEngine; }

THelpRouter* THelpRouter::Instance() { return RouterInstance; }

THelpRouter::THelpRouter(TComponent* AOwner) : TComponent(AOwner) {
  // Thrown before OnHelp is touched, so the first router's handler stays installed.
  if (RouterInstance) throw Exception("Multiple instances of THelpRouter are not allowed");
  FPreviousHandler = Application->OnHelp;
  // The lambda holds this, so the handler must be given back before the router's memory goes; the
  // destructor does that.
  Application->OnHelp = [this](Word Command, intptr_t Data, bool& CallHelp) {
    return HelpHandler(Command, Data, CallHelp);
  };
  RouterInstance = this;
  FShowType = stDefault;
  FCHMPopupTopics = u"CSHelp.txt";
}

// A router that failed to register never gets here (its constructor threw),
// and only the registered one gives the handler back, so a refused second
// router cannot switch off the first.
THelpRouter::~THelpRouter() {
  if (RouterInstance != this) return;
  Application->OnHelp = FPreviousHandler;
  RouterInstance = nullptr;
}

TCustomForm* THelpRouter::ActiveHelpForm() const {
  if (TForm* F = Screen->ActiveForm()) return F;
  if (TCustomForm* F = Screen->ActiveCustomForm()) return F;
  if (!Owner()) return nullptr;
  auto* F = dynamic_cast<TCustomForm*>(Owner());
  if (!F) throw EInvalidCast("Invalid class typecast");
  return F;
}

// The router's own file wins, then that of the active form if its window exists, then the
// application's. Unless the router has its own file, this can raise the EInvalidCast of
// ActiveHelpForm.
WideString THelpRouter::CurrentHelpFile() const {
  if (!FHelpfile.empty()) return FHelpfile;
  WideString Result = Application->HelpFile();
  TCustomForm* F = ActiveHelpForm();
  if (F && F->HandleAllocated() && !F->HelpFile().empty()) Result = F->HelpFile();
  return Result;
}

HWND THelpRouter::HelpCallerWindow() const {
  TCustomForm* F = ActiveHelpForm();
  if (F && F->HandleAllocated()) return F->Handle();
  return Application->Handle();
}

bool THelpRouter::HelpHandler(Word Command, intptr_t Data, bool& CallHelp) {
  bool Result = false;
  if (OnHelp) Result = OnHelp(Command, Data, CallHelp);
  if (CallHelp && FPreviousHandler) Result = FPreviousHandler(Command, Data, CallHelp);
  if (!CallHelp) return Result;
  // From here the request counts as dealt with, so the caller does not start help a second time,
  // even if the engine call fails.
  CallHelp = false;
  CurrentHelpFileName = CurrentHelpFile();
  UINT Cmd = Command;
  // The translation comes before the engine is chosen: in mixed mode a popup turned into
  // HELP_CONTEXT therefore goes to HTML help. The position command becomes 0, which WinHelp
  // routing reports as done and HTML routing as not handled.
  if (FShowType == stMain) {
    if (Cmd == HELP_CONTEXTPOPUP) Cmd = HELP_CONTEXT;
    else if (Cmd == HELP_SETPOPUP_POS) Cmd = 0;
  }
  const bool Html =
      FHelpType == htHTMLhelp || (FHelpType == htMixedMode && Cmd != HELP_CONTEXTPOPUP && Cmd != HELP_SETPOPUP_POS);
  return Html ? RouteToHtmlHelp(Cmd, Data) : RouteToWinHelp(Cmd, Data);
}

bool THelpRouter::RouteToHtmlHelp(UINT Command, intptr_t Data) {
  const WideString File = ChangeFileExt(CurrentHelpFileName, u".chm");
  const auto Call = [](const WideString& F, UINT C, ULONG_PTR D) { return CallHtmlHelp(nullptr, F, C, D) != nullptr; };
  switch (Command) {
    case HELP_CONTEXT:
      return Call(File, HH_HELP_CONTEXT, static_cast<ULONG_PTR>(Data));
    case HELP_QUIT:
      return Call(WideString(), HH_CLOSE_ALL, 0);
    case HELP_INDEX:
    case HELP_FINDER:
      return Call(File, HH_DISPLAY_TOC, 0);
    case HELP_CONTEXTPOPUP: {
      // The point (0, 0) means that no position was set, so the popup appears at the mouse. It is
      // cleared again below, so a position serves one popup only.
      if (FPopupPos.X == 0 && FPopupPos.Y == 0) GetCursorPos(&FPopupPos);
      ShowPopupTopic(FPopupPos.X, FPopupPos.Y, WideString(), static_cast<Cardinal>(Data));
      FPopupPos = TPoint(0, 0);
      return true;
    }
    case HELP_SETPOPUP_POS: {
      // X is in the low word and Y in the high word: 0x0064FFF0 gives X = -16 and Y = 100. Nothing
      // is shown yet, hence the false.
      const auto Packed = static_cast<uintptr_t>(Data);
      FPopupPos = TPoint(SignExtended(static_cast<Word>(Packed)), SignExtended(static_cast<Word>(Packed >> 16)));
      return false;
    }
    case 15:
      return Call(File, Data != 0 ? HH_DISPLAY_INDEX : HH_DISPLAY_TOC, 0);
    case HELP_KEY:
    case HELP_PARTIALKEY:
      return Call(File, HH_DISPLAY_INDEX, static_cast<ULONG_PTR>(Data));
    default:
      return false;
  }
}

bool THelpRouter::RouteToWinHelp(UINT Command, intptr_t Data) {
  if (Command == 0) return true;
  WideString File = CurrentHelpFileName;
  if (Command == HELP_CONTEXTPOPUP && FHelpType == htMixedMode &&
      LowerCase(ExtractFileExt(FCHMPopupTopics)) == u".hlp") {
    // A plain name is looked for beside the help file: with C:\app\main.chm and pop.hlp the result
    // is C:\app\pop.hlp.
    File = DirectoryExists(FCHMPopupTopics) ? FCHMPopupTopics : ExtractFilePath(File) + FCHMPopupTopics;
  }
  return CallWinHelp(HelpCallerWindow(), ChangeFileExt(File, u".hlp"), Command, static_cast<ULONG_PTR>(Data)) != 0;
}

bool THelpRouter::ShowPopupTopic(Integer X, Integer Y, const WideString& Text, Cardinal ContextId) {
  PopupText = Text;
  PopupRecord = HH_POPUP();
  PopupRecord.cbStruct = PopupRecordSize;
  PopupRecord.hinst = nullptr;
  // Text takes precedence over the topic number. An id of 0 selects the text popup below, even
  // when the text is empty.
  PopupRecord.idString = Text.empty() ? ContextId : 0;
  PopupRecord.pszText = PopupText.c_str();
  PopupRecord.pt = TPoint(X, Y);
  PopupRecord.clrForeground = 0x1FFFFFFF;
  PopupRecord.clrBackground = 0x1FFFFFFF;
  PopupRecord.rcMargins = TRect(-1, -1, -1, -1);
  PopupRecord.pszFont = PopupFont.c_str();
  const auto Data = reinterpret_cast<ULONG_PTR>(&PopupRecord);
  if (PopupRecord.idString == 0) return CallHtmlHelp(HelpCallerWindow(), WideString(), HH_DISPLAY_TEXT_POPUP, Data) != nullptr;
  if (FCHMPopupTopics.empty()) FCHMPopupTopics = u"CSHelp.txt";
  // Asks for the help file afresh, since this method can be called without a request through
  // HelpHandler. For C:\app\main.chm the result is C:\app\main.chm::/CSHelp.txt.
  const WideString File = DirectoryExists(FCHMPopupTopics)
                              ? FCHMPopupTopics
                              : ChangeFileExt(CurrentHelpFile(), u".chm") + u"::/" + FCHMPopupTopics;
  return CallHtmlHelp(HelpCallerWindow(), File, HH_DISPLAY_TEXT_POPUP, Data) != nullptr;
}
