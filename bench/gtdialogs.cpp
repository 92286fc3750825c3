// The image dialogs' command-line driver for compare_thumbs.sh, one whole
// process per run, offscreen:
//   gtdialogs grid FILE.gif       loads every frame of an animation into a grid
//   gtdialogs preview FILE...     runs the open dialog through its scripted
//                                 hook, selects each file in turn and waits
//                                 until its preview is in the view
//   gtdialogs open [FOLDER]       shows the open dialog to a person (on a
//                                 display) and prints the names chosen
// Prints what it did (frames, or files previewed) so that a run that did
// nothing cannot pass for a fast one.
#include <cstdio>
#include <cstring>
#include <memory>

#include "browse/ieopensavedlg.h"
#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "imaging/core/base/iestartup.h"
#include "imaging/view/ievect.h"
#include "platform/base/strutils.h"
#include "platform/ui/dialogs/filedialogs.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/forms.h"

namespace {

WideString Folder(const WideString& Path) {
  const size_t Slash = Path.find_last_of(u'/');
  return Slash == WideString::npos ? WideString(u".") : Path.substr(0, Slash);
}

int Grid(TForm* Form, const char* File) {
  auto* G = new TZiduzUvMView(Form);
  G->SetParent(Form);
  G->SetBounds(0, 0, 640, 480);
  G->SetStoreType(ietNormal);
  TZiduzUvMIO* Mio = G->GetZiduzUvMIO();
  Mio->AutoAdjustDPI = false;
  Mio->LoadFromFile(Utf8ToWide(File));
  std::printf("%d frames\n", G->GetImageCount());
  return Mio->Aborting || G->GetImageCount() == 0 ? 1 : 0;
}

int Preview(TForm* Form, int Count, char** Files) {
  TOpenZiduzUvDialog D(Form);
  D.SetFilterIndex(2);  // all files
  D.SetInitialDir(Folder(Utf8ToWide(Files[0])));
  int Shown = 0;
  GtSetFileDialogHook([&](TGtFileDialogScript& Script) {
    for (int i = 0; i < Count; ++i) {
      const WideString Path = Utf8ToWide(Files[i]);
      if (!Script.SelectFile(Path.substr(Path.find_last_of(u'/') + 1))) continue;
      // The load runs inside the selection; the view then paints it.
      const bool Drawn = GtTestPumpUntil([&] { return D.PreviewView()->GetIEBitmap()->Width() > 1; }, 10000);
      D.PreviewView()->Repaint();
      Shown += Drawn;
    }
    Script.Cancel();
  });
  D.Execute();
  GtSetFileDialogHook(nullptr);
  std::printf("%d of %d previewed\n", Shown, Count);
  return Shown == Count ? 0 : 1;
}

int Open(const char* Folder) {
  TOpenZiduzUvDialog D(nullptr);
  D.SetOptions(TOpenOptions{ofHideReadOnly, ofAllowMultiSelect});
  D.SetFilterIndex(1);
  if (Folder) D.SetInitialDir(Utf8ToWide(Folder));
  if (!D.Execute()) {
    std::printf("cancelled\n");
    return 1;
  }
  for (Integer i = 0; i < D.Files()->Count(); ++i) std::printf("%s\n", WideToUtf8(D.Files()->Strings(i)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool open = argc >= 2 && std::strcmp(argv[1], "open") == 0;
  if (!open && (argc < 3 || (std::strcmp(argv[1], "grid") != 0 && std::strcmp(argv[1], "preview") != 0))) {
    std::fprintf(stderr, "usage: gtdialogs grid FILE.gif | gtdialogs preview FILE... | gtdialogs open [FOLDER]\n");
    return 2;
  }
  IEStartup();
  int Rc;
  {
    auto Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 700, 520);
    if (!open) Form->Show();
    Rc = open                                ? Open(argc > 2 ? argv[2] : nullptr)
         : std::strcmp(argv[1], "grid") == 0 ? Grid(Form.get(), argv[2])
                                             : Preview(Form.get(), argc - 2, argv + 2);
  }
  IEShutdown();
  return Rc;
}
