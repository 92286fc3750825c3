// How the grid's pictures reach "ILIST": synchronously on demand, or in the
// background. A loader thread sleeps on a condition variable until visible
// cells are queued, then starts at most ThreadPoolSize reads, each on a
// worker of its own. A worker reads the file and reduces the picture to the
// cell; the grid's thread stores it. Loads name their slot by its id, so
// insertions and removals meanwhile never misplace a picture.
#include <algorithm>
#include <chrono>

#include "browse/ziduzuvmio.h"
#include "browse/ziduzuvmview.h"
#include "browse/ziduzuvmview_loader.h"
#include "imaging/core/kernels/ievirtualimagelist.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/windows/winuser.h"

namespace {

// Slots this far from the visible ones give their picture back.
constexpr Integer kTrimDistance = 15;
// File types read frame by frame through the media calls: none, AVI and the
// two media-file types.
bool IsMediaType(Integer FileType) { return FileType == 0 || FileType == 15 || FileType == 22 || FileType == 23; }
constexpr Integer kGifFileType = 2;

bool IsMetafileName(const WideString& Name) {
  const WideString ext = UpperCase(ExtractFileExt(Name));
  return ext == u".EMF" || ext == u".WMF";
}

}  // namespace

// A name of the form path "::" n names frame n of that file. The split is at
// the last "::" followed only by decimal digits, so that a path holding "::"
// itself stays whole.
bool IEMViewSplitFrameName(const WideString& Name, WideString& Path, Integer& Frame) {
  const size_t at = Name.rfind(u"::");
  if (at == WideString::npos || at + 2 >= Name.size()) return false;
  int64_t n = 0;
  for (size_t i = at + 2; i < Name.size(); ++i) {
    const char16_t c = Name[i];
    if (c < u'0' || c > u'9') return false;
    n = std::min<int64_t>(n * 10 + (c - u'0'), 0x7FFFFFFF);
  }
  Path = Name.substr(0, at);
  Frame = static_cast<Integer>(n);
  return true;
}

Integer TZiduzUvMView::IndexOfSlotId(uint64_t Id) const {
  for (size_t i = 0; i < FSlots.size(); ++i)
    if (FSlots[i]->Id == Id) return static_cast<Integer>(i);
  return -1;
}

void TZiduzUvMView::ApplyLoadOptions(TIOParamsVals& P) {
  if (FStoreType == ietThumb) {
    P.JPEG_SCALE = 0;
    P.WIDTH = FThumbWidth;
    P.HEIGHT = FThumbHeight;
    P.JPEG_DCTMETHOD = 1;
    const bool exif = FThumbWidth <= 200 && FThumbHeight <= 200 && FEnableLoadEXIFThumbnails;
    P.SetGetThumbnail(exif);
    P.SetJPEGGetExifThumbnail(exif);
    P.SetRAWGetExifThumbnail(exif);
  } else {
    P.JPEG_SCALE = 1;
  }
  P.SetEnableAdjustOrientation(FEnableAdjustOrientation);
}

bool TZiduzUvMView::IsReloadable(Integer idx) const {
  const TIEImageSlot* s = Slot(idx);
  if (!s) return false;
  return !s->FileName.empty() || (s->ImageID >= 0 && (OnImageIDRequest || OnImageIDRequestEx));
}

Integer TZiduzUvMView::QueuedLoadCount() {
  std::lock_guard lock(FLock);
  return static_cast<Integer>(FQueue.size());
}

std::vector<Integer> TZiduzUvMView::QueuedSlotIndexes() {
  std::lock_guard lock(FLock);
  std::vector<Integer> r;
  for (uint64_t id : FQueue) r.push_back(IndexOfSlotId(id));
  return r;
}

Integer TZiduzUvMView::RunningLoadCount() {
  std::lock_guard lock(FLock);
  return static_cast<Integer>(FLoaders.size());
}

// ---------------------------------------------------------------------------
// The queue

void TZiduzUvMView::PurgeLoadQueue() {
  std::lock_guard lock(FLock);
  std::erase_if(FQueue, [this](uint64_t id) {
    const Integer idx = IndexOfSlotId(id);
    return idx < 0 || !IsSlotShownLocked(idx);
  });
}

bool TZiduzUvMView::EnqueueLoad(Integer idx, Integer Position) {
  std::lock_guard lock(FLock);
  TIEImageSlot* s = Slot(idx);
  if (!s) return false;
  WideString path;
  Integer frame;
  // Frames of multi-frame files are always read synchronously.
  if (IEMViewSplitFrameName(s->FileName, path, frame)) return false;
  struct TWake {
    TZiduzUvMView* V;
    ~TWake() { V->FWake.notify_all(); }
  } wake{this};
  if (s->Image) return true;
  PurgeLoadQueue();
  // Clamped to 0..length: a position equal to the length appends, so that
  // cells queued in drawing order stay in that order.
  const Integer length = static_cast<Integer>(FQueue.size());
  if (Position >= 0) Position = std::clamp(Position, 0, length);
  auto it = std::find(FQueue.begin(), FQueue.end(), s->Id);
  if (it != FQueue.end()) {
    if (Position >= 0) {
      FQueue.erase(it);
      FQueue.insert(FQueue.begin() + std::min<Integer>(Position, static_cast<Integer>(FQueue.size())), s->Id);
    }
    return true;
  }
  for (auto& l : FLoaders)
    if (l->Tag >= 0 && l->SlotId == s->Id) return true;
  // A picture read and waiting for the grid's thread to store it is not read
  // again by a paint that comes first.
  for (auto& r : FResults)
    if (r->SlotId == s->Id) return true;
  PurgeLoaders();
  if (s->ImageID >= 0 && (OnImageIDRequest || OnImageIDRequestEx)) return false;
  if (s->FileName.empty()) return false;
  if (Position < 0)
    FQueue.push_back(s->Id);
  else
    FQueue.insert(FQueue.begin() + Position, s->Id);
  return true;
}

void TZiduzUvMView::CancelLoad(Integer idx) {
  std::lock_guard lock(FLock);
  const TIEImageSlot* s = Slot(idx);
  if (!s) return;
  std::erase(FQueue, s->Id);
  for (auto& l : FLoaders)
    if (l->Tag >= 0 && l->SlotId == s->Id) {
      l->Tag = -2;
      l->IO->SetAborting(true);
      break;
    }
}

// ---------------------------------------------------------------------------
// The loader thread and its workers

void TZiduzUvMView::PurgeLoaders() {
  std::lock_guard lock(FLock);
  // A finished worker touches nothing of the grid after Done is set, so it
  // can be joined under the lock.
  std::erase_if(FLoaders, [](std::unique_ptr<TLoader>& l) {
    if (!l->Done) return false;
    if (l->Worker.joinable()) l->Worker.join();
    return true;
  });
  for (auto& l : FLoaders) {
    if (l->Tag < 0) continue;
    const Integer idx = IndexOfSlotId(l->SlotId);
    if (idx < 0 || !IsSlotShownLocked(idx)) {
      l->Tag = -2;
      l->IO->SetAborting(true);
    }
  }
}

void TZiduzUvMView::StartLoader(Integer idx) {
  TIEImageSlot* s = Slot(idx);
  auto l = std::make_unique<TLoader>();
  l->SlotId = s->Id;
  l->Tag = idx;
  l->FileName = s->FileName;
  l->Background = s->Background;
  l->StoreType = FStoreType;
  l->CellWidth = FThumbWidth;
  l->CellHeight = FThumbHeight;
  l->Bitmap = std::make_unique<TIEBitmap>();
  l->IO = TZiduzUvIO::CreateForBitmap(l->Bitmap.get());
  l->IO->SetBackground(s->Background);
  ApplyLoadOptions(l->IO->Params());
  TLoader* raw = l.get();
  FLoaders.push_back(std::move(l));
  raw->Worker = std::thread([this, raw] { RunLoader(raw); });
}

void TZiduzUvMView::RunLoader(TLoader* L) {
  if (FBeforeRead) FBeforeRead(L->FileName);
  // Metafiles render at the cell's width, keeping their ratio.
  bool failed = false;
  try {
    if (IsMetafileName(L->FileName))
      L->IO->LoadFromFileMetafile(L->FileName, L->CellWidth, -1, true);
    else
      L->IO->LoadFromFileAuto(L->FileName);
    failed = L->IO->Aborting();
  } catch (...) {
    failed = true;
  }
  // The reduction to the cell runs here, so the grid's thread only stores.
  auto result = std::make_unique<TLoadResult>();
  result->SlotId = L->SlotId;
  result->Failed = failed;
  result->Background = L->IO->Background();
  result->Params = std::make_unique<TIOParamsVals>(nullptr);
  result->Params->Assign(&L->IO->Params());
  if (!failed) {
    std::unique_ptr<TIEBitmap> made = PrepareForStore(L->Bitmap.get(), L->StoreType, L->CellWidth, L->CellHeight);
    result->Bitmap = made ? std::move(made) : std::move(L->Bitmap);
  }
  bool post = false;
  {
    std::lock_guard lock(FLock);
    if (L->Tag >= 0 && !FDestroying) {
      FResults.push_back(std::move(result));
      post = !FResultsPosted;
      FResultsPosted = true;
    }
    L->Tag = -1;
    L->Done = true;
    FWake.notify_all();
    // The post runs under the lock so that the grid cannot be going at the
    // same time; the grid never waits for a worker while holding it.
    if (post) PostIOMessage(IEM_MVIEW_LOADED, 0, 0);
  }
}

void TZiduzUvMView::StarterExecute() {
  std::unique_lock lock(FLock);
  while (!FStarterStop) {
    PurgeLoaders();
    PurgeLoadQueue();
    auto running = [this] {
      return static_cast<Integer>(std::count_if(FLoaders.begin(), FLoaders.end(), [](auto& l) { return !l->Done; }));
    };
    while (!FStarterStop && !FQueue.empty() && running() < FThreadPoolSize) {
      const Integer idx = IndexOfSlotId(FQueue.front());
      FQueue.pop_front();
      if (idx >= 0 && !FSlots[static_cast<size_t>(idx)]->Image) StartLoader(idx);
    }
    FWake.wait(lock, [&] {
      if (FStarterStop) return true;
      for (auto& l : FLoaders)
        if (l->Done) return true;
      return !FQueue.empty() && running() < FThreadPoolSize;
    });
  }
}

void TZiduzUvMView::StoreLoadResults() {
  std::vector<std::unique_ptr<TLoadResult>> results;
  {
    std::lock_guard lock(FLock);
    results = std::move(FResults);
    FResults.clear();
    FResultsPosted = false;
    for (auto& r : results) {
      const Integer idx = IndexOfSlotId(r->SlotId);
      if (idx < 0) continue;  // the slot went while its picture was read
      std::unique_ptr<TIEBitmap> wrong;
      if (r->Failed) {
        wrong = std::make_unique<TIEBitmap>();
        MakeWrongImage(wrong.get(), idx);
        r->Params->FILETYPE = 0;
      }
      StoreLoaded(idx, r->Failed ? wrong.get() : r->Bitmap.get(), *r->Params, r->Background, r->Failed);
    }
  }
  Invalidate();
}

void TZiduzUvMView::StoreLoaded(Integer idx, TIEBitmap* Bitmap, const TIOParamsVals& Params, TColor Background,
                                bool) {
  std::lock_guard lock(FLock);
  TIEImageSlot* s = Slot(idx);
  if (!s) return;
  if (TIOParamsVals* rec = GetZiduzUvMIO()->GetFrameParams(idx)) rec->Assign(&Params);
  s->Background = Background;
  StoreImage(idx, Bitmap);
  if (s->Image && Params.ORIGINALWIDTH > 0 && Params.ORIGINALHEIGHT > 0) {
    FImageList->SetOriginalWidth(s->Image, Params.ORIGINALWIDTH);
    FImageList->SetOriginalHeight(s->Image, Params.ORIGINALHEIGHT);
  }
}

void TZiduzUvMView::StopLoading() {
  {
    std::lock_guard lock(FLock);
    FQueue.clear();
    for (auto& l : FLoaders)
      if (l->Tag >= 0) {
        l->Tag = -2;
        l->IO->SetAborting(true);
      }
    FWake.notify_all();
  }
  for (Integer i = 0; i < 10; ++i) {
    if (RunningLoadCount() == 0) break;
    if (FSleep)
      FSleep(100);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void TZiduzUvMView::EndLoading() {
  {
    std::lock_guard lock(FLock);
    FStarterStop = true;
    FQueue.clear();
    for (auto& l : FLoaders) {
      l->Tag = -2;
      l->IO->SetAborting(true);
    }
    FWake.notify_all();
  }
  if (FStarter.joinable()) FStarter.join();
  // Workers finish under the lock, so none may be held while waiting.
  std::vector<std::unique_ptr<TLoader>> loaders;
  {
    std::lock_guard lock(FLock);
    loaders = std::move(FLoaders);
    FLoaders.clear();
  }
  for (auto& l : loaders)
    if (l->Worker.joinable()) l->Worker.join();
  std::lock_guard lock(FLock);
  FResults.clear();
}

// ---------------------------------------------------------------------------
// Synchronous loads

TZiduzUvIO* TZiduzUvMView::SourceReader(const WideString& Path) {
  for (auto& r : FSourceReaders)
    if (r->Params().FILENAME == Path) return r.get();
  auto r = std::make_unique<TZiduzUvIO>(nullptr);
  r->Params().FILENAME = Path;
  FSourceReaders.push_back(std::move(r));
  return FSourceReaders.back().get();
}

bool TZiduzUvMView::ReadFrame(TIEImageSlot* S, TZiduzUvIO* Reader, const WideString& Path, Integer Frame) {
  TIEFileFormatInfoRef info = IEFindFormatInfoByExtension(ExtractFileExt(Path));
  if (info && !IsMediaType(info->FileType)) {
    Reader->Params().SetImageIndex(Frame);
    Reader->LoadFromFileAuto(Path);
    S->Delay = info->FileType == kGifFileType ? Reader->Params().GIF_DELAYTIME * 10 : 0;
  } else {
    if (Reader->Params().MEDIAFILE_FRAMECOUNT <= 0) Reader->OpenMediaFile(Path);
    Reader->LoadMediaFileFrame(Frame);
    // Already in milliseconds, unlike the GIF delay in hundredths.
    S->Delay = Reader->Params().MEDIAFILE_FRAMEDELAYTIME;
  }
  Reader->Params().FILENAME = Path;
  return !Reader->Aborting();
}

bool TZiduzUvMView::LoadImageNow(Integer idx) {
  std::lock_guard lock(FLock);
  TIEImageSlot* s = Slot(idx);
  if (!s) return true;
  if (s->ImageID >= 0 && OnImageIDRequest) {
    TBitmap* b = nullptr;
    OnImageIDRequest(this, s->ImageID, b);
    if (b) StoreTBitmap(idx, b);
    return true;
  }
  if (s->ImageID >= 0 && OnImageIDRequestEx) {
    TIEBitmap* b = nullptr;
    OnImageIDRequestEx(this, s->ImageID, b);
    if (b) StoreImage(idx, b);
    return true;
  }
  if (s->FileName.empty()) return true;
  WideString path;
  Integer frame = 0;
  const bool isFrame = IEMViewSplitFrameName(s->FileName, path, frame);
  TZiduzUvIO* reader = isFrame ? SourceReader(path) : FIO;
  auto bitmap = std::make_unique<TIEBitmap>();
  reader->AttachIEBitmap(bitmap.get());
  reader->SetBackground(s->Background);
  reader->OnProgress = OnIOProgress;
  ApplyLoadOptions(reader->Params());
  if (FMIO) reader->SetAutoAdjustDPI(FMIO->AutoAdjustDPI);
  bool ok = false;
  try {
    if (isFrame)
      ok = ReadFrame(s, reader, path, frame);
    else {
      if (IsMetafileName(s->FileName))
        reader->LoadFromFileMetafile(s->FileName, FThumbWidth, -1, true);
      else
        reader->LoadFromFileAuto(s->FileName);
      ok = !reader->Aborting();
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    MakeWrongImage(bitmap.get(), idx);
    reader->Params().FILETYPE = 0;
  }
  StoreLoaded(idx, bitmap.get(), reader->Params(), reader->Background(), !ok);
  reader->AttachIEBitmap(nullptr);
  reader->OnProgress = nullptr;
  return ok;
}

bool TZiduzUvMView::LoadImageInto(Integer idx, Integer Frame, const std::function<void(TZiduzUvIO*)>& Read) {
  std::lock_guard lock(FLock);
  TIEImageSlot* s = Slot(idx);
  if (!s) return false;
  auto bitmap = std::make_unique<TIEBitmap>();
  FIO->AttachIEBitmap(bitmap.get());
  FIO->SetBackground(s->Background);
  FIO->OnProgress = OnIOProgress;
  FIO->SetAutoAdjustDPI(GetZiduzUvMIO()->AutoAdjustDPI);
  FIO->Params().SetImageIndex(Frame);
  ApplyLoadOptions(FIO->Params());
  bool ok = false;
  try {
    Read(FIO);
    ok = !FIO->Aborting();
  } catch (...) {
  }
  if (!ok) {
    MakeWrongImage(bitmap.get(), idx);
    FIO->Params().FILETYPE = 0;
  }
  StoreLoaded(idx, bitmap.get(), FIO->Params(), FIO->Background(), !ok);
  FIO->AttachIEBitmap(nullptr);
  FIO->OnProgress = nullptr;
  DropThumbnail(s);
  RefreshLayout(false);
  return ok;
}

bool TZiduzUvMView::LoadImageFromFile(Integer idx, const WideString& Name, Integer Frame) {
  return LoadImageInto(idx, Frame, [&](TZiduzUvIO* IO) { IO->LoadFromFileAuto(Name); });
}

bool TZiduzUvMView::LoadImageFromStream(Integer idx, TStream* Stream, Integer Frame) {
  if (!Stream) return false;
  return LoadImageInto(idx, Frame, [&](TZiduzUvIO* IO) { IO->LoadFromStream(Stream); });
}

// ---------------------------------------------------------------------------
// The picture of a failed load, and trimming

void TZiduzUvMView::MakeWrongImage(TIEBitmap* Bitmap, Integer idx) {
  if (OnWrongImage) {
    Bitmap->Allocate(FThumbWidth, FThumbHeight, ie24RGB);
    bool handled = false;
    OnWrongImage(this, Bitmap, idx, handled);
    if (handled) return;
  }
  TBitmap dib;
  dib.SetPixelFormat(pf24bit);
  dib.SetSize(std::max(2 * FThumbWidth, 1), std::max(2 * FThumbHeight, 1));
  TCanvas* c = dib.Canvas();
  c->Brush()->SetColor(clWhite);
  c->Brush()->SetStyle(bsSolid);
  c->FillRect(TRect{0, 0, dib.Width(), dib.Height()});
  Integer points = 2 * FThumbHeight - 80;
  if (FThumbHeight < 80) points += 60;
  // A size of 0 or below would mean pixels, or nothing, to the platform.
  c->Font()->SetName(u"Arial");
  c->Font()->SetSize(std::max(points, 1));
  c->Font()->SetColor(static_cast<TColor>(0xFF0000));
  c->Brush()->SetStyle(bsClear);
  const Integer tw = c->TextWidth(u"?"), th = c->TextHeight(u"?");
  c->TextOut((dib.Width() - tw) / 2, (dib.Height() - th) / 2, u"?");
  Bitmap->CopyFromTBitmap(&dib);
}

void TZiduzUvMView::TrimImageStore(Integer First, Integer Last) {
  std::lock_guard lock(FLock);
  for (Integer i = 0; i < GetImageCount(); ++i) {
    if (i >= First - kTrimDistance && i <= Last + kTrimDistance) continue;
    TIEImageSlot* s = FSlots[static_cast<size_t>(i)].get();
    if (!s->Image || !IsReloadable(i)) continue;
    if (FSelectedBitmap && i == FSelectedImage) continue;  // handed out
    FImageList->Delete(s->Image);
    s->Image = nullptr;
  }
}
