// The SVG of a metafile's records drawn as the platform draws the records,
// where the SVG renderer would draw otherwise: through a paint engine of
// its own between the renderer and the picture, with the boxes of opaque
// text and the stretching of bitmaps marked in the SVG.
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/private/metafile_glue.h"

namespace metafile_glue {
namespace paint {
namespace {

// Draws onto an image as the platform draws a metafile, where the SVG
// renderer differs: shapes without antialiasing (a line is whole pixels in
// its own colour; the renderer turns antialiasing on whatever the painter
// asks), pens narrower than a pixel, and the pens of width 0 the stand-ins
// mark, one pixel wide, and the stand-ins of hatched brushes resolved into
// the hatch pattern, in device pixels, over the background colour in the
// opaque background mode and over what lies below in the transparent one
// (which the renderer marks with half-strength fills). Text, which its
// stand-in tells from shapes, is drawn smooth in its own colour.
class TGdiPaintEngine : public QPaintEngine {
 public:
  TGdiPaintEngine(QImage& Target, const TStandIns& Stand)
      : QPaintEngine(QPaintEngine::AllFeatures), FTarget(Target), FStand(Stand) {}
  bool begin(QPaintDevice*) override { return FPainter.begin(&FTarget); }
  bool end() override { return FPainter.end(); }
  Type type() const override { return QPaintEngine::User; }

  void updateState(const QPaintEngineState& S) override {
    const DirtyFlags f = S.state();
    if (f & DirtyTransform) FPainter.setTransform(S.transform());
    if (f & DirtyHints) {
      // As the renderer sets them, smoothing of stretched images too (which
      // the SVG turns off where the records stretch by copying pixels).
      const QPainter::RenderHints hints = S.renderHints() & ~QPainter::Antialiasing;
      FPainter.setRenderHints(~hints, false);
      FPainter.setRenderHints(hints, true);
    }
    FPainter.setRenderHint(QPainter::Antialiasing, false);
    if (f & (DirtyPen | DirtyTransform)) {
      QPen pen = S.pen();
      // A pen narrower than a device pixel draws one pixel wide, and so
      // does a pen of width 0, in the colour its stand-in stands for.
      const QTransform& t = FPainter.transform();
      const auto line = FStand.Lines.find(pen.color().rgb());
      if (line != FStand.Lines.end()) pen.setColor(QColor(line->second));
      if (pen.style() != Qt::NoPen &&
          (line != FStand.Lines.end() || pen.widthF() * std::sqrt(std::abs(t.determinant())) < 1))
        pen.setWidthF(0);
      FPainter.setPen(pen);
    }
    if (f & DirtyBrush) {
      QBrush brush = S.brush();
      const bool solid = brush.style() == Qt::SolidPattern;
      const auto h = solid ? FStand.Hatches.find(brush.color().rgb()) : FStand.Hatches.end();
      const auto t = solid ? FStand.Texts.find(brush.color().rgb()) : FStand.Texts.end();
      FHatched = h != FStand.Hatches.end();
      FText = t != FStand.Texts.end();
      if (FText) brush = QBrush(QColor(t->second.Colour));
      if (FHatched) {
        static const Qt::BrushStyle kPatterns[6] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                    Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        FPainter.setBackground(QColor(h->second.Background));
        brush = QBrush(QColor(h->second.Colour),
                       h->second.Style >= 0 && h->second.Style < 6 ? kPatterns[h->second.Style] : Qt::SolidPattern);
      }
      FPainter.setBrush(brush);
    }
    if (f & DirtyOpacity) FOpacity = S.opacity();
    if (f & (DirtyBrush | DirtyOpacity)) {
      // The renderer fills at half strength under the transparent mode: a
      // hatch's lines are whole, and its gaps show what lies below.
      FPainter.setOpacity(FHatched ? 1.0 : FOpacity);
      FPainter.setBackgroundMode(FHatched && FOpacity >= 1 ? Qt::OpaqueMode : Qt::TransparentMode);
    }
    if (f & DirtyBrushOrigin) FPainter.setBrushOrigin(S.brushOrigin());
    if (f & DirtyFont) FPainter.setFont(S.font());
    if (f & DirtyCompositionMode) FPainter.setCompositionMode(S.compositionMode());
    if (f & DirtyClipPath) FPainter.setClipPath(S.clipPath(), S.clipOperation());
    if (f & DirtyClipRegion) FPainter.setClipRegion(S.clipRegion(), S.clipOperation());
    if (f & DirtyClipEnabled) FPainter.setClipping(S.isClipEnabled());
  }

  void drawPath(const QPainterPath& Path) override {
    // Glyphs come as paths, filled in the text's stand-in: they keep their
    // antialiasing.
    if (FText) FPainter.setRenderHint(QPainter::Antialiasing, true);
    FPainter.drawPath(Path);
    if (FText) FPainter.setRenderHint(QPainter::Antialiasing, false);
  }
  void drawPolygon(const QPointF* Points, int Count, PolygonDrawMode Mode) override {
    if (Mode == PolylineMode)
      FPainter.drawPolyline(Points, Count);
    else
      FPainter.drawPolygon(Points, Count, Mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
  }
  void drawPixmap(const QRectF& R, const QPixmap& Pixmap, const QRectF& Source) override {
    FPainter.drawPixmap(R, Pixmap, Source);
  }
  void drawImage(const QRectF& R, const QImage& Image, const QRectF& Source, Qt::ImageConversionFlags Flags) override {
    FPainter.drawImage(R, Image, Source, Flags);
  }
  void drawTextItem(const QPointF& At, const QTextItem& Text) override { FPainter.drawTextItem(At, Text); }

 private:
  QImage& FTarget;
  const TStandIns& FStand;
  QPainter FPainter;
  bool FHatched = false, FText = false;
  qreal FOpacity = 1;
};

// An image drawn on through TGdiPaintEngine.
class TGdiDevice : public QPaintDevice {
 public:
  TGdiDevice(QImage& Target, const TStandIns& Stand) : FTarget(Target), FEngine(Target, Stand) {}
  QPaintEngine* paintEngine() const override { return &FEngine; }

 protected:
  int metric(PaintDeviceMetric Metric) const override {
    switch (Metric) {
      case PdmWidth: return FTarget.width();
      case PdmHeight: return FTarget.height();
      case PdmWidthMM: return FTarget.widthMM();
      case PdmHeightMM: return FTarget.heightMM();
      case PdmNumColors: return FTarget.colorCount();
      case PdmDepth: return FTarget.depth();
      case PdmDpiX: case PdmPhysicalDpiX: return FTarget.logicalDpiX();
      case PdmDpiY: case PdmPhysicalDpiY: return FTarget.logicalDpiY();
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  QImage& FTarget;
  mutable TGdiPaintEngine FEngine;
};

}  // namespace
}  // namespace paint

std::string TextBox(const TTextLook& Look, const QString& Text, QRgb Background) {
  if (!(Look.Size > 0)) return {};
  // The renderer draws text in a font of 100 pixels scaled to its size.
  QFont font(QString::fromStdString(Look.Family));
  font.setPixelSize(100);
  font.setWeight(QFont::Weight(std::clamp(Look.Weight, 1, 1000)));
  if (Look.Italic) font.setStyle(QFont::StyleItalic);
  if (Look.Oblique) font.setStyle(QFont::StyleOblique);
  const QFontMetricsF metrics(font);
  const double cell = metrics.ascent() + metrics.descent();
  if (!(cell > 0)) return {};
  // The text is as wide as the renderer draws it; the box as high as the
  // cell, split about the baseline as the font splits it.
  const double advance = metrics.horizontalAdvance(Text) * Look.Size / 100;
  const double scale = Look.SizeIsCell ? Look.Size / cell : Look.Size / 100;
  const double x = Look.X - advance * Look.Anchor / 2;
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", qRed(Background), qGreen(Background), qBlue(Background));
  return "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(Look.Y - metrics.ascent() * scale) +
         "\" width=\"" + std::to_string(advance) + "\" height=\"" + std::to_string(cell * scale) + "\"" +
         (Look.Transform.empty() ? "" : " transform=\"" + Look.Transform + "\"") + " style=\"fill:" + colour +
         "; stroke:none\" />\n";
}

void ImagesAsStretched(std::string& Svg, const std::vector<bool>& Halftone) {
  size_t images = 0;
  for (size_t at = Svg.find("<image"); at != std::string::npos; at = Svg.find("<image", at + 1)) ++images;
  // The images stand in the order of their records, unless the renderer
  // left a bitmap out: then all are smooth only where every record was.
  const bool all = !Halftone.empty() && std::find(Halftone.begin(), Halftone.end(), false) == Halftone.end();
  size_t k = 0;
  for (size_t at = Svg.find("<image"); at != std::string::npos; at = Svg.find("<image", at + 1), ++k)
    if (!(images == Halftone.size() ? Halftone[k] : all)) Svg.insert(at + 6, " image-rendering=\"optimizeSpeed\"");
}

bool DrawSvg(const std::string& Svg, const TStandIns& Stand, uint8_t* Rows, int32_t Width, int32_t Height,
             int64_t Stride) {
  QSvgRenderer renderer(QByteArray(Svg.data(), qsizetype(Svg.size())));
  if (!renderer.isValid()) return false;
  // The records paint straight onto the caller's rows (blue, green, red in
  // memory): a picture of the largest size costs no second copy of itself.
  QImage image(Rows, Width, Height, qsizetype(Stride), QImage::Format_BGR888);
  if (image.isNull()) return false;
  paint::TGdiDevice device(image, Stand);
  QPainter p(&device);
  renderer.render(&p, QRectF(0, 0, Width, Height));
  return true;
}

}  // namespace metafile_glue
