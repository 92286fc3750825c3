// The grid's background loads and their finished results, shared by the
// grid's own modules (the destructor frees them).
#pragma once

#include <memory>
#include <thread>

#include "browse/ziduzuvmview.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/ziduzuvio.h"

struct TZiduzUvMView::TLoader {
  uint64_t SlotId = 0;
  // The slot's index when started, -1 once finished, -2 once cancelled.
  Integer Tag = 0;
  WideString FileName;
  TColor Background = clBtnFace;
  // The grid's settings when the load started: the worker reads no field
  // of the grid.
  TIEStoreType StoreType = ietNormal;
  Integer CellWidth = 0, CellHeight = 0;
  std::unique_ptr<TIEBitmap> Bitmap;
  std::unique_ptr<TZiduzUvIO> IO;
  std::thread Worker;
  bool Done = false;
};

struct TZiduzUvMView::TLoadResult {
  uint64_t SlotId = 0;
  std::unique_ptr<TIEBitmap> Bitmap;  // nil after a failed read
  std::unique_ptr<TIOParamsVals> Params;
  TColor Background = clBtnFace;
  bool Failed = false;
};

