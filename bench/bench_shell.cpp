// The shell file list over a folder of 10,000 files, in-process on the
// offscreen platform (the list view alone is bench_listview): a full
// refresh, from the enumeration to the first rows painted (goal: under
// 0.3 s), and each scroll step by a page, from the scroll to the new rows
// filled and painted (goal: under 16 ms, one 60 Hz frame).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "browse/shell/shellcontrols_list.h"
#include "platform/base/fileutils.h"
#include "platform/base/sysutils.h"
#include "platform/ui/windows/forms.h"

namespace {

constexpr Integer FileCount = 10000;

struct TFolder {
  std::string Path;
  TFolder() {
    std::string t = "/tmp/gtbenchshellXXXXXX";
    if (!mkdtemp(t.data())) std::abort();
    Path = t;
    for (Integer i = 0; i < FileCount; ++i)
      std::ofstream(Path + "/picture " + std::to_string(100000 + i) + ".jpg") << "x";
  }
  ~TFolder() { std::system(("rm -rf '" + Path + "'").c_str()); }
};

// A list that notes the last row asked for its image.
class TBenchList : public TNsShellList {
 public:
  using TNsShellList::TNsShellList;
  Integer Asked = -1;

 protected:
  void GetImageIndex(TListItem* Item) override {
    Asked = Item->Index();
    TNsShellList::GetImageIndex(Item);
  }
};

struct TListFixture {
  std::unique_ptr<TForm> Form;
  TBenchList* List = nullptr;
  TListFixture() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    (void)static_cast<TApplication*>(Application);
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 640, 480);
    List = new TBenchList(Form.get());
    List->SetAlign(alClient);
    List->SetParent(Form.get());
    Form->Show();
  }
  bool PaintedUpTo(Integer Index) {
    for (int guard = 0; guard < 100000 && List->Asked < Index; ++guard) Application->ProcessMessages();
    return List->Asked >= Index;
  }
};

void BM_ShellListFullRefresh10k(benchmark::State& State) {
  State.SetLabel("in-process, offscreen platform");
  TFolder folder;
  TListFixture f;
  f.List->SetPath(WideFileName(folder.Path));
  f.PaintedUpTo(0);
  for (auto _ : State) {
    f.List->Asked = -1;
    f.List->FullRefresh();
    if (!f.PaintedUpTo(0)) State.SkipWithError("the refreshed list never painted");
  }
  if (f.List->Items()->Count() != FileCount) State.SkipWithError("not every file listed");
}
BENCHMARK(BM_ShellListFullRefresh10k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ShellListScrollStep(benchmark::State& State) {
  State.SetLabel("in-process, offscreen platform");
  TFolder folder;
  TListFixture f;
  f.List->SetPath(WideFileName(folder.Path));
  f.PaintedUpTo(0);
  const Integer page = f.List->VisibleRowCount();
  const Integer rowHeight = f.List->Items()->Item(0)->DisplayRect(drBounds).Height();
  for (auto _ : State) {
    TListItem* top = f.List->TopItem();
    Integer next = (top ? top->Index() : 0) + page;
    if (next + page >= FileCount) {
      State.PauseTiming();
      f.List->Items()->Item(0)->MakeVisible(false);
      f.List->Asked = -1;
      f.PaintedUpTo(0);
      State.ResumeTiming();
      next = page;
    }
    f.List->Scroll(0, page * rowHeight);
    if (!f.PaintedUpTo(next + page - 1)) State.SkipWithError("the scrolled rows never painted");
  }
}
BENCHMARK(BM_ShellListScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
