// The platform metafile: Windows metafiles (WMF, with or without the
// placeable header) and enhanced metafiles (EMF) loaded from bytes, sized in
// pixels at a fixed 96 dpi, and drawn stretched onto a picture. Drawing goes
// through a vector rendering of the records (libwmf or libemf2svg to SVG,
// then the SVG renderer), so whatever the records leave unpainted keeps the
// picture's pixels. As a graphic it draws onto any canvas, over what the
// canvas already shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/graphics/graphic.h"

class TMetafile : public TGraphic {
 public:
  static TGraphic* Create();
  TGraphicClass ClassType() const override { return &TMetafile::Create; }
  // Copies another metafile's bytes and size.
  void Assign(TPersistent* Source) override;

  // Pixels per inch of Width and Height.
  static constexpr int ScreenDpi = 96;

  // Takes the bytes of a metafile; false (and an empty metafile) when their
  // header is neither a Windows nor an enhanced metafile's.
  bool LoadFromBytes(std::vector<uint8_t> Data);
  // Reads a whole file; false (and an empty metafile) when it cannot be read
  // or is no metafile.
  bool LoadMetafile(const WideString& FileName);
  // EInvalidGraphic "Invalid metafile" when the bytes are no metafile.
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;
  bool Empty() const override { return FData.empty(); }
  bool Enhanced() const { return FEnhanced; }
  // The metafile's own size; 0 when its header gives none or an inverted one.
  int32_t Width() const override { return FWidth; }
  int32_t Height() const override { return FHeight; }
  // The size the metafile is drawn at by Draw(Canvas, X, Y).
  void SetWidth(Integer Value) override;
  void SetHeight(Integer Value) override;
  // Draws stretched into Rect of the canvas; EInvalidGraphic "Metafile cannot
  // be drawn" when the records cannot be rendered.
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;

  // Draws the whole metafile stretched to Width x Height onto Rows: Height
  // rows of Width x 3 bytes (blue, green, red), the top row first, Stride
  // bytes apart. False when nothing could be drawn (pixels untouched).
  bool Draw(uint8_t* Rows, int32_t Width, int32_t Height, int64_t Stride) const;

  // The records of a Windows metafile as the drawing bounds them before it
  // hands them to the metafile library: saves that would take the
  // library's stack past 4096 states, with the restores of them and
  // restores with nothing saved, clip rectangles past the 1024th, and
  // run-length coded bitmaps that state far more pixels than their data can
  // paint, left out, as they only cost the library time and memory; a
  // run-length coded bitmap whose last row closes with the end of a line
  // ended there by its end mark, and a bitmap stretched mirrored given to
  // the library mirrored in its pixels, which it places right. Any other
  // bytes as they are.
  static std::vector<uint8_t> LibraryRecords(const std::vector<uint8_t>& Data);
  // The most bookkeeping the WMF library may do for one pass over a file
  // (entries of its list of blocks looked through) before the drawing is
  // given up as failed: some records leave blocks behind, and the work grows
  // with the square of their number. 2^34 is several seconds a pass: a
  // file of 40,000 lines of text, each in a font of its own, does about
  // 2^33.3 and draws; one of 60,000 is given up.
  static int64_t MaxLibraryWork;

 private:
  std::vector<uint8_t> FData;
  bool FEnhanced = false;
  int32_t FWidth = 0, FHeight = 0;
};
