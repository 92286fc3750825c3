// The open/browse window's driver for compare_browse.sh, one whole process per
// run, offscreen: shows the window with its thumbnail grid on a folder and
// exits once the folder is listed and the grid's first page is drawn with
// every picture in it.
// Usage: gtbrowse FOLDER [TSIZE]   (TSIZE: the grid's cell size, default 120)
// The window opens on the user's pictures folder when no main window names a
// last folder: the caller points XDG_PICTURES_DIR (with a private
// XDG_CONFIG_HOME) at FOLDER, as the script does.
// Prints the count of listed files and of cells on the first page, then the
// paths on that page one a line, so that the peer works on the same files and
// a run that showed nothing cannot pass for a fast one.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/dialogs/frmopen.h"
#include "browse/shell/shellcontrols_list.h"
#include "browse/ziduzuvmview.h"
#include "imaging/core/base/iestartup.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/testsupport.h"

namespace {

// The cells of the first page, when every one of them holds its picture;
// empty while any is still loading.
std::vector<Integer> PageWhenDrawn(TZiduzUvMView* Grid) {
  std::vector<Integer> Page;
  for (Integer I = 0; I < Grid->GetImageCount(); ++I) {
    if (!Grid->IsImageVisible(I)) {
      if (!Page.empty()) break;  // past the page
      continue;
    }
    if (!Grid->HasImage(I) && !Grid->HasThumbnail(I)) return {};
    Page.push_back(I);
  }
  return Page;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gtbrowse FOLDER [TSIZE]\n");
    return 2;
  }
  const WideString Folder = ExcludeTrailingPathDelimiter(Utf8ToWide(argv[1]));
  const Integer Size = argc > 2 ? std::atoi(argv[2]) : 120;
  IEStartup();
  int Rc = 1;
  {
    auto* O = new TfrmOpen(nullptr);
    // As the main window's Open sets it up with the default settings, at a
    // size that leaves the grid a page of several rows.
    O->SetBounds(0, 0, 1024, 720);
    O->SPanel->SetLeft(220);
    O->FormResize(O);
    O->Thumb->SetThumbWidth(Size);
    O->Thumb->SetThumbHeight(Size);
    bool Populated = false;
    TNotifyEvent Own = O->FList->OnPopulated;
    O->FList->OnPopulated = [&](TObject* S) {
      Own(S);
      Populated = true;
    };
    O->Show();
    std::vector<Integer> Page;
    const bool Done = GtTestPumpUntil([&] {
      if (!Populated || !O->ShowsFolder(Folder) || O->Thumb->GetImageCount() != O->ListCount() ||
          O->ListCount() == 0)
        return false;
      Page = PageWhenDrawn(O->Thumb);
      return !Page.empty();
    }, 120000);
    if (Done) {
      // The last pictures reached the grid in its message handler: draw them.
      O->Thumb->Repaint();
      std::printf("%d listed, %d on the first page\n", O->ListCount(), static_cast<int>(Page.size()));
      for (Integer I : Page) std::printf("%s\n", WideToUtf8(O->Thumb->GetImageFileName(I)).c_str());
      Rc = 0;
    } else {
      std::printf("not shown: %d listed, %d cells\n", O->ListCount(), O->Thumb->GetImageCount());
    }
    O->Hide();
    delete O;
  }
  IEShutdown();
  return Rc;
}
