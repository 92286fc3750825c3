// The thumbnail grid's driver for compare_thumbs.sh, one whole process per
// run, offscreen: fills a 1920 x 1080 grid of 128 x 128 cells (pictures stored
// reduced to the cell) with the files named one per line in LIST, then pages
// from the top to the bottom, waiting on each page until every visible cell
// shows its picture.
//   gtthumbs THREADS LIST      THREADS: the grid's ThreadPoolSize (0: load while painting)
// Prints the pages and the pictures shown, so that a run that did nothing
// cannot pass for a fast one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "browse/ziduzuvmview.h"
#include "imaging/core/base/ieparallel.h"
#include "imaging/core/base/iestartup.h"
#include "platform/base/strutils.h"
#include "platform/ui/testsupport.h"
#include "platform/ui/windows/forms.h"

namespace {

int Run(TForm* Form, Integer Threads, const std::vector<std::string>& Names) {
  auto* G = new TZiduzUvMView(Form);
  G->SetBorderStyle(bsNone);
  G->SetParent(Form);
  G->SetBounds(0, 0, 1920, 1080);
  G->SetStoreType(ietThumb);
  G->SetThumbWidth(128);
  G->SetThumbHeight(128);
  G->SetGridWidth(-1);
  G->SetThreadPoolSize(Threads);
  Integer all = 0;
  G->OnAllDisplayed = [&](TObject*) { ++all; };
  G->LockPaint();
  for (size_t i = 0; i < Names.size(); ++i) {
    G->InsertImage(Integer(i));
    G->SetImageFileName(Integer(i), Utf8ToWide(Names[i]));
  }
  G->UnlockPaint();
  const Integer n = G->GetImageCount();
  auto complete = [&] {
    for (Integer i = 0; i < n; ++i)
      if (G->IsImageVisible(i) && !G->HasImage(i) && !G->HasThumbnail(i)) return false;
    return true;
  };
  Integer mx, my, pages = 0;
  std::vector<bool> seen(size_t(n), false);
  G->GetMaxViewXY(mx, my);
  for (Integer y = 0;; y = std::min(y + G->ClientHeight(), my)) {
    G->SetViewY(y);
    const Integer before = all;
    G->Invalidate();
    // A page is done when the grid says so, or when it had nothing left to load.
    if (!GtTestPumpUntil([&] { return all > before || complete(); }, 600000)) {
      std::fprintf(stderr, "page at %d never completed\n", y);
      return 1;
    }
    ++pages;
    // Counted per page: cells far behind give their pictures back as paging goes on.
    for (Integer i = 0; i < n; ++i)
      if (G->IsImageVisible(i) && (G->HasImage(i) || G->HasThumbnail(i))) seen[size_t(i)] = true;
    if (y >= my) break;
  }
  const Integer shown = Integer(std::count(seen.begin(), seen.end(), true));
  std::printf("%d pages, %d of %d pictures shown\n", pages, shown, n);
  return shown == n ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gtthumbs THREADS LIST\n");
    return 2;
  }
  std::vector<std::string> names;
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) names.push_back(line);
  IEStartup();
  // One thread means one: the reductions inside a load run on it too.
  if (std::atoi(argv[1]) == 1) IESetParallelThreads(1);
  int rc;
  {
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 1940, 1100);
    form->Show();
    rc = Run(form.get(), std::atoi(argv[1]), names);
  }
  IEShutdown();
  return rc;
}
