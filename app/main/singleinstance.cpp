// A second start finds the first by its named mutex and its window handle in
// the settings, writes the file to "Param" and posts WM_USER to that window.
#include "app/main/singleinstance.h"

#include <cstdio>

#include "app/main/frmmain.h"
#include "browse/shell/nsselectionlist.h"
#include "imaging/core/base/iestartup.h"
#include "platform/base/fileutils.h"
#include "platform/base/sysutils.h"
#include "platform/registry/registry.h"
#include "platform/ui/windows/crossprocess.h"
#include "platform/ui/windows/winuser.h"

bool GtHandOver(const WideString& File) {
  HANDLE Mutex = OpenMutex(MUTEX_ALL_ACCESS, FALSE, u"Gimro-Tal");
  if (!Mutex) return false;
  CloseHandle(Mutex);
  TRegistry Reg;
  if (!Reg.OpenKey(GtSettingsKey, false)) return false;
  Integer WH = 0;
  bool One = false;
  try {
    WH = Reg.ReadInteger(u"WH");
  } catch (const Exception&) {
  }
  try {
    One = Reg.ReadBool(u"OneInstance");
  } catch (const Exception&) {
  }
  if (One && File.empty()) return true;
  if (One && WH != 0 && !File.empty()) {
    try {
      Reg.WriteString(u"Param", File);
    } catch (const Exception&) {
      // The path travels with the message below all the same.
    }
    // The path travels with the message, so that two starts close together
    // each open their own file; a peer that cannot take data gets the post.
    const std::string Utf8 = WideToUtf8(File);
    COPYDATASTRUCT Cds;
    Cds.dwData = GtHandOverTag;
    Cds.cbData = static_cast<DWORD>(Utf8.size());
    Cds.lpData = Utf8.data();
    if (Utf8.size() <= GtCopyDataLimit && gtui::SendCopyDataToOtherProcess(static_cast<uint32_t>(WH), nullptr, Cds))
      return true;
    if (gtui::PostToOtherProcess(static_cast<uint32_t>(WH), WM_USER, 0, 0)) return true;
  }
  return false;
}

void TfrmMain::WMMypost(TMessage& Message) {
  WideString Path;
  const auto* Cds = Message.Msg == WM_COPYDATA ? reinterpret_cast<const COPYDATASTRUCT*>(Message.LParam) : nullptr;
  if (Cds) {
    // Only our own hand-over, a whole path of sane length, is taken.
    if (Cds->dwData != GtHandOverTag || Cds->cbData == 0 || Cds->cbData > GtCopyDataLimit || !Cds->lpData) return;
    const std::string Utf8(static_cast<const char*>(Cds->lpData), Cds->cbData);
    if (Utf8.find('\0') != std::string::npos || Utf8[0] != '/') return;
    Path = Utf8ToWide(Utf8);
    Message.Result = 1;
  }
  {
    TRegistry Reg;
    if (!Cds && !Reg.OpenKey(GtSettingsKey, false)) return;
    if (!Cds) {
      try {
        Path = Reg.ReadString(u"Param");
      } catch (const Exception&) {
      }
    }
    SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    SetWindowPos(Handle(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
  }
  if (!Path.empty()) OpenDirectly(Path);
}

int GtRunProgram(int argc, char** argv) {
  IEStartup();
  // A relative path means the folder the start was made in, not the
  // receiver's: make it absolute here.
  const WideString File = argc > 1 && argv[1][0] ? ExpandFileName(WideFileName(argv[1])) : WideString();
  if (GtHandOver(File)) return 0;
  Application->Initialize();
  Application->SetTitle(u"Gimro-Tal");
  TfrmMain* Main = nullptr;
  Application->CreateForm(Main);
  // The side windows the main window shows, made once at start.
  Main->OpenWindow();
  Main->FullScreen();
  Main->StartFile = File;
  // A file that arrives is announced on the standard output, where scripts
  // and checks can see it, before it opens.
  Main->OnOpenDirectly = [](const WideString& Path) {
    std::printf("Gimro-Tal: open %s\n", WideToUtf8(Path).c_str());
    std::fflush(stdout);
  };
  Main->SetWindowState(wsMaximized);
  Main->Show();
  Application->Run();
  delete Main;
  // The workers still at work for the open window (icons, thumbnails) use
  // the toolkit's file-type database, which the program's exit takes down
  // before the pool's own end: they are stopped while it is there.
  GlobalWorkerPool()->StopAll(true);
  return 0;
}
