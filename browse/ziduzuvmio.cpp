// The multi-image I/O component's frame records and their link to the grid.
#include "browse/ziduzuvmio.h"

#include <algorithm>

#include "browse/iopreviews.h"
#include "browse/ziduzuvmview.h"
#include "imaging/io/acquire/ietwainparams.h"
#include "imaging/io/acquire/iewia.h"
#include "platform/graphics/canvas.h"
#include "platform/base/sysutils.h"

// Keeps a list of parameter records parallel to the slots of an attached grid. SetAttachedMView
// subscribes to the grid and fills the list up; after that ViewChanged repeats the grid's
// insertions and deletions here, so a caller can insert a slot and then fetch its record by the
// same index. The grid pointer and the change handle are set and cleared together, whether this
// component lets go or the grid goes away first. Moves and exchanges do not come through
// ViewChanged; they are calls of their own.
TZiduzUvMIO::TZiduzUvMIO(TComponent* AOwner)
    : TComponent(AOwner),
      FTWainParams(std::make_unique<TIETWainParams>(this, true)),
      FPreviewFont(std::make_unique<TFont>()),
      FPrintPreviewParams(std::make_unique<TIOPrintPreviewParams>()) {
  // Every grid makes one of these: a program with a grid can open the
  // save-parameters dialog through any I/O component.
  IEInstallPreviewsDialog();
}

// The grid must drop its handler first, since that handler captures this object.
TZiduzUvMIO::~TZiduzUvMIO() {
  Detach();
  FFrames.clear();
}

void TZiduzUvMIO::SetPreviewFont(TFont* Value) {
  if (Value) FPreviewFont->Assign(Value);
}

void TZiduzUvMIO::Detach() {
  if (!FAttachedMView) return;
  FAttachedMView->RemoveBitmapChangeHandler(FChangeHandle);
  FAttachedMView->RemoveFreeNotification(this);
  FChangeHandle = -1;
  FAttachedMView = nullptr;
}

void TZiduzUvMIO::SetAttachedMView(TIEView* Value) {
  auto* grid = dynamic_cast<TZiduzUvMView*>(Value);
  // Thrown before Detach, so a wrong view leaves the present attachment as it was. A null Value
  // passes and only detaches.
  if (Value && !grid) throw EInvalidCast("Invalid class typecast");
  Detach();
  FAttachedMView = grid;
  if (!grid) return;
  grid->FreeNotification(this);
  FChangeHandle = grid->AddBitmapChangeHandler([this](TObject* Sender, bool Destroying) { ViewChanged(Sender, Destroying); });
  while (GetFrameParamsCount() < grid->GetImageCount()) InsertFrameParams(GetFrameParamsCount());
}

void TZiduzUvMIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && FAttachedMView && AComponent == FAttachedMView) {
    // The grid drops its handlers itself as it goes.
    FChangeHandle = -1;
    FAttachedMView = nullptr;
  }
}

void TZiduzUvMIO::ViewChanged(TObject*, bool Destroying) {
  if (!FAttachedMView) return;
  if (Destroying) {
    FAttachedMView->RemoveFreeNotification(this);
    FChangeHandle = -1;
    FAttachedMView = nullptr;
    return;
  }
  // Kind 1 is followed as an insertion and kind 2 as a deletion at the index the grid recorded;
  // other kinds leave the records alone.
  const Integer idx = FAttachedMView->GetChangeIndex();
  switch (FAttachedMView->GetChangeKind()) {
    case 1: InsertFrameParams(idx); break;
    case 2: DeleteFrameParams(idx); break;
    default: break;
  }
}

TIOParamsVals* TZiduzUvMIO::GetFrameParams(Integer idx) const {
  if (idx < 0 || idx >= GetFrameParamsCount()) return nullptr;
  return FFrames[static_cast<size_t>(idx)].get();
}

void TZiduzUvMIO::InsertFrameParams(Integer idx) {
  const Integer n = GetFrameParamsCount();
  if (idx < 0 || idx > n) return;
  auto p = std::make_unique<TIOParamsVals>(nullptr);
  // With 3 records, inserting at 1 copies from record 1, while inserting at 3 finds none there and
  // copies from record 2.
  if (n > 0) p->AssignCompressionParams(FFrames[static_cast<size_t>(idx < n ? idx : n - 1)].get());
  FFrames.insert(FFrames.begin() + idx, std::move(p));
}

void TZiduzUvMIO::DeleteFrameParams(Integer idx) {
  if (idx < 0 || idx >= GetFrameParamsCount()) return;
  // The record is freed here, so a pointer got earlier from GetFrameParams for this index must not
  // be used again.
  FFrames.erase(FFrames.begin() + idx);
}

void TZiduzUvMIO::MoveFrameParams(Integer From, Integer To) {
  const Integer n = GetFrameParamsCount();
  if (From < 0 || From >= n || To < 0 || From == To) return;
  auto p = std::move(FFrames[static_cast<size_t>(From)]);
  FFrames.erase(FFrames.begin() + From);
  // To is the final index, counted after the removal: moving 0 to 2 in A B C D gives B C A D. A
  // larger To puts the record at the end.
  if (To >= static_cast<Integer>(FFrames.size()))
    FFrames.push_back(std::move(p));
  else
    FFrames.insert(FFrames.begin() + To, std::move(p));
}

void TZiduzUvMIO::ExchangeFrameParams(Integer A, Integer B) {
  const Integer n = GetFrameParamsCount();
  if (A < 0 || A >= n || B < 0 || B >= n) return;
  std::swap(FFrames[static_cast<size_t>(A)], FFrames[static_cast<size_t>(B)]);
}

void TZiduzUvMIO::CopyCompressionToAll() {
  // Record 0 is the source, so a list of none or one is left unchanged.
  for (size_t i = 1; i < FFrames.size(); ++i) FFrames[i]->AssignCompressionParams(FFrames[0].get());
}

void TZiduzUvMIO::FixDefaultDPI(TIOParamsVals* Params) {
  if (!Params) return;
  if (Params->DPIX < 2) Params->SetDpiX(IEDefaultDpiX);
  if (Params->DPIY < 2) Params->SetDpiY(IEDefaultDpiY);
}

void TZiduzUvMIO::UpdateView() {
  if (!FAttachedMView) return;
  FAttachedMView->Update();
  FAttachedMView->ImageChange();
}

void TZiduzUvMIO::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}
