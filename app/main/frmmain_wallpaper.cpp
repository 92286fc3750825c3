// The wallpaper commands: the active picture as the desktop's wallpaper
// (centred, tiled or stretched), no wallpaper, and back to the previous one.
// The values live in the current user's "Control Panel\Desktop" key with the
// previous ones beside them; the platform layer shows what they say.
#include "app/main/frmchild.h"
#include "app/main/frmmain.h"
#include "app/main/frmmain_save.h"
#include "app/main/htmlalbum.h"
#include "app/main/uitexts.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/proc/ziduzuvproc.h"
#include "imaging/view/ziduzuvview.h"
#include "platform/base/fileutils.h"
#include "platform/base/xdgdirs.h"
#include "platform/registry/registry.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/winuser.h"

namespace {

const WideString DesktopKey = u"\\Control Panel\\Desktop";
const WideString Wallpaper1 = u"Gimro-Tal_Wallpaper1.bmp", Wallpaper2 = u"Gimro-Tal_Wallpaper2.bmp";

// Where the wallpaper files go: the pictures folder, else the program's data
// folder, never the working folder.
WideString WallpaperFolder() {
  WideString Dir;
  TfrmMain::GetDir(u"mypictures", Dir);
  if (!Dir.empty()) return Dir;
  Dir = IncludeTrailingPathDelimiter(GtXdgDataHome()) + u"gimro-tal/";
  ForceDirectories(Dir);
  return Dir;
}

}  // namespace

void TfrmMain::ResizeToWH(TZiduzUvView* View, Integer MaxWidth, Integer MaxHeight) {
  ::ResizeToWH(View->GetProc(), MaxWidth, MaxHeight, Ini.Int(u"ZoomFilter"));
}

void TfrmMain::mnuCenterClick(TObject* Sender) {
  TfrmChild* C = ActiveChild();
  const bool Clear = Sender == Item("mnuClear");
  if (!C && !Clear) return;
  HardWait();
  WideString Path;
  TRegistry R;
  R.OpenKey(DesktopKey, true);
  if (!Clear) {
    Path = WallpaperFolder() + (R.ReadString(u"Wallpaper").find(Wallpaper1) == WideString::npos ? Wallpaper1 : Wallpaper2);
    // A copy of the whole picture, its objects on it, is saved, shrunk to
    // the screen when larger: the document stays as it is.
    TIEBitmap Copy;
    RenderFlattened(C->IE1, &Copy);
    std::unique_ptr<TZiduzUvIO> IO = TZiduzUvIO::CreateForBitmap(&Copy);
    std::unique_ptr<TZiduzUvProc> Proc = TZiduzUvProc::CreateFromBitmap(&Copy);
    IO->OnProgress = [this](TObject* S, Integer Percent) { Progress(S, Percent); };
    if (Copy.Width() > Screen->Width() || Copy.Height() > Screen->Height())
      ::ResizeToWH(Proc.get(), Screen->Width(), Screen->Height(), Ini.Int(u"ZoomFilter"));
    bool Saved = false;
    try {
      IO->SaveToFileBMP(Path);
      Saved = !IO->Aborting();
    } catch (const Exception&) {
    }
    // A picture that was not written is not named as the wallpaper.
    if (!Saved) {
      HardFinished();
      ShowMessageF1("ErrorWritingFile", Path, MB_ICONERROR);
      return;
    }
  }
  const bool Tile = Sender == Item("mnuTile"), Stretch = Sender == Item("mnuStretch");
  const WideString Style = Stretch ? u"2" : u"0", TileText = Tile ? u"1" : u"0";
  const WideString Previous[3] = {R.ReadString(u"Wallpaper"), R.ReadString(u"WallpaperStyle"),
                                  R.ReadString(u"TileWallpaper")};
  R.WriteString(u"PrevWallpaper", Previous[0]);
  R.WriteString(u"PrevWallpaperStyle", Previous[1]);
  R.WriteString(u"PrevTileWallpaper", Previous[2]);
  R.WriteString(u"Wallpaper", Path);
  R.WriteString(u"WallpaperStyle", Style);
  R.WriteString(u"TileWallpaper", TileText);
  R.CloseKey();
  SystemParametersInfo(SPI_SETDESKWALLPAPER, 0, nullptr, SPIF_SENDCHANGE);
  HardFinished();
}

void TfrmMain::mnuPreviousWallPClick(TObject*) {
  TRegistry R;
  if (R.OpenKey(DesktopKey, false)) {
    const WideString Names[3] = {u"Wallpaper", u"WallpaperStyle", u"TileWallpaper"};
    WideString Current[3];
    for (int I = 0; I < 3; ++I) Current[I] = R.ReadString(Names[I]);
    for (int I = 0; I < 3; ++I) R.WriteString(Names[I], R.ReadString(u"Prev" + Names[I]));
    for (int I = 0; I < 3; ++I) R.WriteString(u"Prev" + Names[I], Current[I]);
    R.CloseKey();
  }
  SystemParametersInfo(SPI_SETDESKWALLPAPER, 0, nullptr, SPIF_SENDCHANGE);
}
