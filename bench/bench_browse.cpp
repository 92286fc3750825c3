// Scrolling the thumbnail grid, in process: a 1920 x 1080 grid of 10,000
// slots whose thumbnails are all cached, each frame moving the origin one
// scroll step (one row pitch) down and painting the whole client area with
// PaintToBitmap, wrapping to the top at the end. One thread.
//
//   bench_browse [benchmark options]      (pin it to one core with taskset)
//
// Reports the mean time per frame, "max_ms", the slowest frame seen, and
// "over_16ms", the frames that missed the goal of 16 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "browse/ziduzuvmview.h"
#include "imaging/core/base/ieparallel.h"
#include "imaging/core/base/iestartup.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "platform/base/strutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/windows/forms.h"

namespace {

constexpr Integer kSlots = 10000;

std::unique_ptr<TForm> gForm;
TZiduzUvMView* gGrid = nullptr;

void MakeGrid() {
  gForm = std::make_unique<TForm>(nullptr);
  gForm->SetBounds(0, 0, 1960, 1120);
  gForm->Show();
  gGrid = new TZiduzUvMView(gForm.get());
  gGrid->SetBorderStyle(bsNone);
  gGrid->SetParent(gForm.get());
  gGrid->SetBounds(0, 0, 1920, 1080);
  gGrid->SetGridWidth(-1);
  gGrid->SetThreadPoolSize(0);
  TIEBitmap pic;
  pic.Allocate(160, 120, ie24RGB);
  gGrid->LockPaint();
  for (Integer i = 0; i < kSlots; ++i) {
    pic.Fill(double((Cardinal(i) * 2654435761u) & 0xFFFFFF));
    gGrid->InsertImage(i);
    // A name makes the stored picture reloadable, so paging gives it back
    // and only the cached thumbnail stays, as in a folder being browsed.
    gGrid->SetImageFileName(i, u"/nowhere/p" + IntToStr(i) + u".jpg");
    gGrid->StoreImage(i, &pic);
  }
  gGrid->UnlockPaint();
  // One pass over every page fills the thumbnail cache.
  TBitmap out;
  Integer mx, my;
  gGrid->GetMaxViewXY(mx, my);
  for (Integer y = 0;; y = std::min(y + gGrid->ClientHeight(), my)) {
    gGrid->SetViewY(y);
    gGrid->PaintToBitmap(&out);
    if (y >= my) break;
  }
  gGrid->SetViewY(0);
}

void BM_GridScrollStep(benchmark::State& State) {
  TBitmap out;
  gGrid->PaintToBitmap(&out);
  Integer mx, my;
  gGrid->GetMaxViewXY(mx, my);
  const Integer step = gGrid->ThumbHeight() + gGrid->VertBorder();
  double worst = 0;
  int64_t over = 0;
  double worstCpu = 0;
  auto cpuMs = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  };
  for (auto _ : State) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuMs();
    const Integer y = gGrid->ViewY() + step;
    gGrid->SetViewY(y > my ? 0 : y);
    gGrid->PaintToBitmap(&out);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    worst = std::max(worst, ms);
    worstCpu = std::max(worstCpu, cpuMs() - c0);
    over += ms >= 16;
  }
  State.counters["max_ms"] = worst;
  State.counters["over_16ms"] = double(over);
  // The slowest frame in this thread's own processor time: on a loaded
  // machine the wall clock also counts time the core spent on others.
  State.counters["max_cpu_ms"] = worstCpu;
  Integer cached = 0;
  for (Integer i = 0; i < kSlots; ++i) cached += gGrid->HasThumbnail(i);
  State.counters["cached"] = cached;
}
BENCHMARK(BM_GridScrollStep)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  IEStartup();
  IESetParallelThreads(1);
  MakeGrid();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gForm.reset();
  IEShutdown();
  return 0;
}
