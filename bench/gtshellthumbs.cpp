// The shell file list's thumbnail view for compare_thumbs.sh, one whole
// process per run, offscreen: shows FOLDER in a 1920 x 1080 TNsShellList with
// thumbnails of 128 x 128, pages from the top to the bottom, waiting on each
// page until every item the list has asked a thumbnail for has had its
// answer, and exits once every item of the folder has one. The thumbnails go
// through the desktop's thumbnail cache (XDG_CACHE_HOME), a PNG per file.
//   gtshellthumbs THREADS FOLDER [warm]
// THREADS: the worker pool's MaxThreads (1 also keeps the imaging library's
// reductions on one thread). With "warm" the folder is shown a second time in
// the same process over the cache the first pass filled, and the time from
// showing each page to its last visible thumbnail is printed: an in-process
// figure, not one to set against a whole peer process.
// Prints the pages and the thumbnails that arrived, so that a run that did
// nothing cannot pass for a fast one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shellcontrols_list.h"
#include "browse/shell/threadpool.h"
#include "imaging/core/base/ieparallel.h"
#include "imaging/core/base/iestartup.h"
#include "platform/base/strutils.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/forms.h"

namespace {

// A list that notes which items were given a thumbnail slot and which of
// them have had their answer (a picture, or none for a file without one).
class TCountingList : public TNsShellList {
 public:
  using TNsShellList::TNsShellList;
  std::set<const void*> Asked, Arrived;
  Integer Pictures = 0;

  void ThumbnailReady(TBitmap* Bitmap, Integer ImageIndex, const void* OwnerKey) override {
    Arrived.insert(OwnerKey);
    if (Bitmap) ++Pictures;
    TNsShellList::ThumbnailReady(Bitmap, ImageIndex, OwnerKey);
  }

 protected:
  void GetImageIndex(TListItem* Item) override {
    const bool fresh = Item->ImageIndex() < 0;
    TNsShellList::GetImageIndex(Item);
    if (fresh && Item->ImageIndex() >= 0 && !static_cast<TNsShellListItem*>(Item)->IsParentFolder())
      Asked.insert(Item);
  }
};

struct TPass {
  Integer Pages = 0;
  std::vector<double> PageSeconds;
  bool Ok = true;
};

// Shows the folder and pages through it; each page waits for every
// thumbnail asked so far.
TPass ShowFolder(TForm* Form, const std::string& Folder, TCountingList*& Out) {
  TPass pass;
  auto* list = new TCountingList(Form);
  Out = list;
  list->SetBounds(0, 0, 1920, 1080);
  list->SetViewStyle(vsIcon);
  list->SetParent(Form);
  list->SetThumbnailWidth(128);
  list->SetThumbnailHeight(128);
  list->SetThumbnails(true);
  using clock = std::chrono::steady_clock;
  auto start = clock::now();
  list->SetPath(Utf8ToWide(Folder));
  const Integer count = list->Items()->Count();
  if (count == 0) {
    pass.Ok = false;
    return pass;
  }
  TListItem* last = list->Items()->Item(count - 1);
  for (;;) {
    const size_t before = list->Asked.size();
    list->Invalidate();
    // Painted: the list has asked for the rows that came into view; then
    // every answer.
    if (!GtTestPumpUntil(
            [&] { return list->Asked.size() > before && list->Asked.size() == list->Arrived.size(); }, 600000)) {
      std::fprintf(stderr, "page %d never completed\n", pass.Pages);
      pass.Ok = false;
      return pass;
    }
    pass.PageSeconds.push_back(std::chrono::duration<double>(clock::now() - start).count());
    ++pass.Pages;
    const Integer lastTop = last->DisplayRect(drBounds).Top;
    if (last->DisplayRect(drBounds).Bottom <= list->ClientHeight()) break;
    start = clock::now();
    list->Scroll(0, list->ClientHeight());
    // A view that no longer moves has shown its end.
    if (last->DisplayRect(drBounds).Top == lastTop) break;
  }
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "warm")) {
    std::fprintf(stderr, "usage: gtshellthumbs THREADS FOLDER [warm]\n");
    return 2;
  }
  const Integer threads = std::atoi(argv[1]);
  IEStartup();
  if (threads == 1) IESetParallelThreads(1);
  if (threads > 0) GlobalWorkerPool()->SetMaxThreads(threads);
  int rc = 0;
  {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 1940, 1100);
    form->Show();
    TCountingList* list = nullptr;
    TPass cold = ShowFolder(form.get(), argv[2], list);
    const Integer items = list->Items()->Count() - (list->Items()->Count() > 0 &&
                                                    static_cast<TNsShellListItem*>(list->Items()->Item(0))->IsParentFolder());
    std::printf("%d pages, %zu of %d thumbnails arrived, %d pictures\n", cold.Pages, list->Arrived.size(), items,
                list->Pictures);
    rc = cold.Ok && Integer(list->Arrived.size()) == items ? 0 : 1;
    if (rc == 0 && argc == 4) {
      delete list;
      TPass warm = ShowFolder(form.get(), argv[2], list);
      std::vector<double> s = warm.PageSeconds;
      std::sort(s.begin(), s.end());
      if (!warm.Ok || s.empty()) {
        rc = 1;
      } else {
        std::printf("warm cache, in process: %d pages, every visible thumbnail within %.3f s (median page %.3f s)\n",
                    warm.Pages, s.back(), s[s.size() / 2]);
      }
    }
  }
  IEShutdown();
  return rc;
}
