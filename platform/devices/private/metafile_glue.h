// What the two halves of the metafile glue share: the byte readers of the
// records, the stand-in colours that mark in the SVG what the renderer
// would draw otherwise than the platform, and the enhanced metafile's half
// (platform/devices/metafile_emf.cpp).
#pragma once

#include <QRgb>
#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace metafile_glue {

inline uint16_t Le16(const std::vector<uint8_t>& D, size_t At) { return uint16_t(D[At] | D[At + 1] << 8); }
inline int16_t LeS16(const std::vector<uint8_t>& D, size_t At) { return static_cast<int16_t>(Le16(D, At)); }
inline uint32_t Le32(const std::vector<uint8_t>& D, size_t At) {
  return uint32_t(Le16(D, At)) | uint32_t(Le16(D, At + 2)) << 16;
}
inline int32_t LeS32(const std::vector<uint8_t>& D, size_t At) { return static_cast<int32_t>(Le32(D, At)); }
inline void Put32(std::vector<uint8_t>& D, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) D[At + size_t(i)] = uint8_t(V >> (8 * i));
}

// The stand-in colours the SVG keeps for the drawing to resolve, each a
// colour of its own that no other fill or line of the SVG has.
struct TStandIns {
  // A hatched brush: its colour, its style, and the background colour
  // while it first fills.
  struct THatch {
    QRgb Colour;
    int Style;
    QRgb Background;
  };
  std::map<QRgb, THatch> Hatches;
  // Text: its colour, and the background mode (opaque or not) and colour it
  // is drawn in.
  struct TText {
    QRgb Colour;
    bool Opaque;
    QRgb Background;
  };
  std::map<QRgb, TText> Texts;
  // A pen one device pixel wide, whatever the mapping: its colour.
  std::map<QRgb, QRgb> Lines;
};

// Colours for stand-ins: each one handed out differs from every colour
// taken before, so that a stand-in is never taken for a colour the drawing
// paints as it is.
class TStandInColours {
 public:
  explicit TStandInColours(std::set<QRgb> Taken) : FTaken(std::move(Taken)) {}
  // A colour not taken yet; 0 once all 2^24 are.
  QRgb Take();

 private:
  std::set<QRgb> FTaken;
  uint32_t FNext = 1;
};

// The colours of the SVG colour names.
const std::set<QRgb>& NamedColours();

// Text needs the font database, which lives with the application object,
// and a command-line caller has none. The main thread makes the program's
// own (the one any window would make) when the SVG Svg has text; another
// thread may not make one, and draws the picture without its text (false).
bool FontsAtHand(const std::string& Svg);
// Removes the text elements of an SVG document.
void WithoutText(std::string& Svg);

// How text stands in the SVG: its font, where its baseline starts, and
// its transform.
struct TTextLook {
  std::string Family;
  double Size = 0;         // in pixels: of the font's cell (ascent and descent), or of its em
  bool SizeIsCell = true;
  int Weight = 400;
  bool Italic = false, Oblique = false;
  double X = 0, Y = 0;
  int Anchor = 0;          // X is where the text starts (0), its middle (1) or its end (2)
  std::string Transform;
};

// An SVG rectangle in the colour Background behind Text as Look draws it:
// the font's cell over the text's advance, which the platform paints
// behind text in the opaque background mode. Empty when the text has no
// size or its font no cell.
std::string TextBox(const TTextLook& Look, const QString& Text, QRgb Background);

// Marks the images of Svg, the SVG of a metafile's records, to be
// stretched as the platform stretches the bitmaps of the records: by
// copying the nearest pixels, unless the stretch mode of the record was
// HALFTONE, where the colours are averaged (smoothed). Halftone holds, for
// each record that draws a bitmap in their order, whether its mode was.
void ImagesAsStretched(std::string& Svg, const std::vector<bool>& Halftone);

// Draws Svg, the SVG of a metafile's records, with the stand-ins Stand
// resolved, onto Rows: Height rows of Width x 3 bytes (blue, green, red),
// Stride bytes apart, as the platform draws the records. False when the
// SVG cannot be drawn.
bool DrawSvg(const std::string& Svg, const TStandIns& Stand, uint8_t* Rows, int32_t Width, int32_t Height,
             int64_t Stride);

// Whether the bytes are an enhanced metafile whose header, description and
// records lie inside them.
bool EmfFits(const std::vector<uint8_t>& D);
// The records of an enhanced metafile as SVG of Width x Height pixels,
// drawn as the platform draws them, where Stand marks the text; false when
// the library failed. Data is the library's copy, which it takes writable.
bool EmfToSvg(std::vector<uint8_t> Data, int32_t Width, int32_t Height, std::string& Svg, TStandIns& Stand);

}  // namespace metafile_glue
