// Enhanced metafiles over libemf2svg: the header checked against the bytes,
// and the records handed to the library as the platform plays them where
// the library plays them otherwise (the first brush, the widths of pens,
// the stock pens), its SVG then marked for the drawing (thin lines, text and
// its box in the opaque background mode, the stretching of bitmaps).
#include <QColor>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>
#include <string>
#include <vector>

extern "C" {
#include <emf2svg.h>
}

#include "platform/base/dynlib.h"
#include "platform/devices/private/metafile_glue.h"

namespace metafile_glue {

QRgb TStandInColours::Take() {
  for (; FNext <= 0xFFFFFF; ++FNext) {
    const QRgb c = qRgb(int(FNext >> 16), int(FNext >> 8 & 0xFF), int(FNext & 0xFF));
    if (FTaken.insert(c).second) return c;
  }
  return 0;
}

const std::set<QRgb>& NamedColours() {
  static const std::set<QRgb> named = [] {
    std::set<QRgb> s;
    for (const QString& n : QColor::colorNames()) s.insert(QColor::fromString(n).rgb());
    return s;
  }();
  return named;
}

namespace emf {
namespace {

struct TEmf : GtDynTable {
  decltype(&::emf2svg) emf2svg = nullptr;
  TEmf() {
    Open({"libemf2svg.so.1"});
    Bind(emf2svg, "emf2svg");
  }
};

// Record types the glue follows or rewrites.
constexpr uint32_t kEof = 14, kSetWindowExtEx = 9, kSetViewportExtEx = 11, kSetMapMode = 17, kSetBkMode = 18,
                   kSetStretchBltMode = 21, kSetTextColor = 24, kSetBkColor = 25, kSaveDc = 33, kRestoreDc = 34,
                   kSelectObject = 37, kCreatePen = 38, kExtCreatePen = 95;
// Stock objects, as object indices: the white brush, the white, black and
// DC pens.
constexpr uint32_t kWhiteBrush = 0x80000000u, kWhitePen = 0x80000006u, kBlackPen = 0x80000007u,
                   kDcPen = 0x80000013u;
// Pen styles: the null pen, and the geometric type bit of an extended pen.
constexpr uint32_t kNullPen = 5, kGeometric = 0x00010000u, kPenTypeMask = 0x000F0000u;
// Mapping states a walk through the records keeps: saves past these
// restore nothing a drawing needs.
constexpr size_t kMaxSavedMappings = 4096;

// The page mapping as the library maps the records' points: the mapping
// mode and the window and viewport extents. It leaves the world transform
// and the records that scale the extents aside, and so does the width of a
// pen here: lines keep their width against the shapes they outline.
struct TMapping {
  int32_t Mode = 1;  // MM_TEXT
  int64_t WinX = 1, WinY = 1, ViewX = 1, ViewY = 1;
  // Device pixels a unit of the records spans along x, on a reference
  // device of PixelsPerMm.
  double Scale(double PixelsPerMm) const {
    switch (Mode) {
      case 2: return 0.1 * PixelsPerMm;          // MM_LOMETRIC
      case 3: return 0.01 * PixelsPerMm;         // MM_HIMETRIC
      case 4: return 0.254 * PixelsPerMm;        // MM_LOENGLISH
      case 5: return 0.0254 * PixelsPerMm;       // MM_HIENGLISH
      case 6: return 25.4 / 1440 * PixelsPerMm;  // MM_TWIPS
      case 7:                                    // MM_ISOTROPIC: the smaller ratio holds both ways
      case 8: {                                  // MM_ANISOTROPIC
        if (WinX == 0 || WinY == 0) return 1;
        const double x = std::abs(double(ViewX) / double(WinX)), y = std::abs(double(ViewY) / double(WinY));
        return Mode == 7 ? std::min(x, y) : x;
      }
      default: return 1;
    }
  }
};

// The width, in device pixels, that a pen is handed to the library with:
// the width its record states mapped like the drawing's points, as the
// mapping stands when the pen is made (the library takes every width in
// device pixels). A cosmetic pen (an extended one of
// the cosmetic type, or any of width 0) is one device pixel whatever the
// mapping: width 0, which the SVG marks for the drawing to draw one pixel
// wide (EmfAsDrawn). A dashed one keeps a width of a pixel, as the library
// measures its dashes in widths.
uint32_t PenWidth(bool Cosmetic, uint32_t Style, int64_t Width, double Scale) {
  const uint32_t style = Style & 0xF;
  const bool dashed = (style >= 1 && style <= 4) || style == 8;  // dash .. dash-dot-dot, alternate
  const double mapped = Cosmetic ? 0 : std::abs(double(Width)) * Scale;
  const double px = std::min(std::floor(mapped + 0.5), 1e6);
  return std::max<uint32_t>(uint32_t(px), dashed ? 1 : 0);
}

void Append32(std::vector<uint8_t>& Out, std::initializer_list<uint32_t> Values) {
  for (uint32_t v : Values)
    for (int i = 0; i < 4; ++i) Out.push_back(uint8_t(v >> (8 * i)));
}

// Record types of text, and of bitmaps drawn from a source bitmap.
bool WritesText(uint32_t Type) { return Type == 83 || Type == 84 || Type == 96 || Type == 97 || Type == 108; }
bool DrawsBitmap(const std::vector<uint8_t>& D, size_t At, uint32_t Type, uint32_t Length) {
  switch (Type) {
    case 76: case 77: return Length >= 92 && Le32(D, At + 88) > 0;  // BITBLT, STRETCHBLT: with a source bitmap
    case 78: case 79: case 80: case 81: case 114: case 116: return true;
    default: return false;
  }
}

// A COLORREF as a colour, and back.
QRgb ColourOf(uint32_t Ref) { return qRgb(int(Ref & 0xFF), int(Ref >> 8 & 0xFF), int(Ref >> 16 & 0xFF)); }
uint32_t RefOf(QRgb C) { return uint32_t(qRed(C)) | uint32_t(qGreen(C)) << 8 | uint32_t(qBlue(C)) << 16; }

// The records as the library gets them, where it plays them otherwise than
// the platform, and what the drawing needs to know of them besides.
struct TPlayed {
  std::vector<uint8_t> Records;
  // Text colours the records set just for text drawn in the opaque
  // background mode, which the library draws without the box of the
  // background colour behind it: what they stand for.
  std::map<QRgb, TStandIns::TText> Opaque;
  // For each record that draws a bitmap, in their order, whether the
  // stretch mode then is HALFTONE (4).
  std::vector<bool> Halftone;
};

// The platform starts with the white stock brush selected (the library with
// a black one, which filled every shape drawn before a brush was chosen)
// and a black pen one device pixel wide, as the black and white stock pens
// (and the DC pen, black but for a record the files cannot hold) are; the
// library draws those one unit wide, and so every simple pen, and an
// extended pen's width in device pixels, whatever the mapping. The stock
// pens are pens of the records' own kind in two places past the object
// table the header states. D is the checked metafile; its header is copied
// as it is but for its length, its count of records and its object table.
TPlayed RecordsAsPlayed(const std::vector<uint8_t>& D) {
  TPlayed played;
  std::vector<uint8_t>& out = played.Records;
  const size_t header = Le32(D, 4);
  out.assign(D.begin(), D.begin() + long(header));
  out.reserve(D.size() + D.size() / 2 + 160);
  uint32_t added = 1;
  Append32(out, {kSelectObject, 12, kWhiteBrush});
  // The places of the stock pens (the table's first, 0, is the header's);
  // none when the table has no room past them.
  const uint32_t black = std::max<uint32_t>(Le16(D, 56), 1), white = black + 1;
  const bool pens = white < 0xFFFF;
  if (pens) {
    for (const auto& [place, colour] : {std::pair{black, 0u}, std::pair{white, 0x00FFFFFFu}})
      Append32(out, {kExtCreatePen, 52, place, 0, 0, 0, 0, kGeometric, 0, 0, colour, 0, 0});
    Append32(out, {kSelectObject, 12, black});
    added += 3;
    out[56] = uint8_t(white + 1);
    out[57] = uint8_t((white + 1) >> 8);
  }
  // The text colours the records set, which a stand-in must differ from.
  std::set<QRgb> textColours = {qRgb(0, 0, 0)};
  for (size_t at = header; D.size() - at >= 8;) {
    const uint32_t type = Le32(D, at), length = Le32(D, at + 4);
    if (length < 8 || length > D.size() - at) break;
    if (type == kSetTextColor && length >= 12) textColours.insert(ColourOf(Le32(D, at + 8)));
    at += length;
    if (type == kEof) break;
  }
  TStandInColours standIns(textColours);
  std::map<std::pair<uint32_t, uint32_t>, QRgb> marks;  // text and background colours in the opaque mode
  const double devW = LeS32(D, 72), mmW = LeS32(D, 80);
  const double pixelsPerMm = devW > 0 && mmW > 0 ? devW / mmW : 96 / 25.4;
  // The state the walk follows: the mapping, the background mode and
  // colour, the text colour and the stretch mode.
  struct TDc {
    TMapping Map;
    uint32_t BkMode = 2, BkColour = 0x00FFFFFF, TextColour = 0, Stretch = 1;
  };
  TDc dc;
  std::vector<TDc> saved;
  size_t at = header;
  while (D.size() - at >= 8) {
    const uint32_t type = Le32(D, at), length = Le32(D, at + 4);
    if (length < 8 || length > D.size() - at) break;  // past the end record: copied as it is below
    auto value = [&](size_t Offset) { return LeS32(D, at + Offset); };
    TMapping& map = dc.Map;
    if (type == kSetMapMode && length >= 12) map.Mode = value(8);
    if (type == kSetWindowExtEx && length >= 16) {
      map.WinX = value(8);
      map.WinY = value(12);
    }
    if (type == kSetViewportExtEx && length >= 16) {
      map.ViewX = value(8);
      map.ViewY = value(12);
    }
    if (length >= 12) {
      if (type == kSetBkMode) dc.BkMode = Le32(D, at + 8);
      if (type == kSetBkColor) dc.BkColour = Le32(D, at + 8) & 0x00FFFFFF;
      if (type == kSetTextColor) dc.TextColour = Le32(D, at + 8) & 0x00FFFFFF;
      if (type == kSetStretchBltMode) dc.Stretch = Le32(D, at + 8);
    }
    if (type == kSaveDc && saved.size() < kMaxSavedMappings) saved.push_back(dc);
    if (type == kRestoreDc && length >= 12) {
      const int64_t keep = int64_t(saved.size()) + value(8);  // the count goes back from the latest
      if (value(8) < 0 && keep >= 0) {
        dc = saved[size_t(keep)];
        saved.resize(size_t(keep));
      }
    }
    if (DrawsBitmap(D, at, type, length)) played.Halftone.push_back(dc.Stretch == 4);
    // Text in the opaque mode goes between a text colour that marks it and
    // the records' own.
    QRgb mark = 0;
    if (WritesText(type) && dc.BkMode == 2) {
      auto [it, fresh] = marks.emplace(std::pair{dc.TextColour, dc.BkColour}, 0);
      if (fresh && (it->second = standIns.Take()) != 0)
        played.Opaque[it->second] = {ColourOf(dc.TextColour), true, ColourOf(dc.BkColour)};
      mark = it->second;
    }
    if (mark != 0) {
      Append32(out, {kSetTextColor, 12, RefOf(mark)});
      ++added;
    }
    const double scale = map.Scale(pixelsPerMm);
    if (type == kCreatePen && length >= 28 && (Le32(D, at + 12) & 0xF) != kNullPen) {
      // An extended pen of the same style, which the library draws as wide
      // as it says: index, no bitmap, style, width, solid brush, colour.
      const uint32_t style = Le32(D, at + 12) & 0xF;
      Append32(out, {kExtCreatePen, 52, Le32(D, at + 8), 0, 0, 0, 0, kGeometric | style,
                     PenWidth(value(16) == 0, style, value(16), scale), 0, Le32(D, at + 24), 0, 0});
    } else {
      const size_t from = out.size();
      out.insert(out.end(), D.begin() + long(at), D.begin() + long(at + length));
      if (type == kExtCreatePen && length >= 52) {
        // The library draws a cosmetic pen one unit wide whatever its
        // width: it gets a geometric one of the width drawn.
        const uint32_t style = Le32(D, at + 28);
        Put32(out, from + 28, (style & ~kPenTypeMask) | kGeometric);
        Put32(out, from + 32, PenWidth((style & kPenTypeMask) != kGeometric, style, Le32(D, at + 32), scale));
      }
      if (type == kSelectObject && length >= 12 && pens) {
        const uint32_t object = Le32(D, at + 8);
        if (object == kBlackPen || object == kDcPen) Put32(out, from + 8, black);
        if (object == kWhitePen) Put32(out, from + 8, white);
      }
    }
    if (mark != 0) {
      Append32(out, {kSetTextColor, 12, dc.TextColour});
      ++added;
    }
    at += length;
    if (type == kEof) break;
  }
  out.insert(out.end(), D.begin() + long(at), D.end());
  Put32(out, 48, uint32_t(out.size()));
  Put32(out, 52, Le32(D, 52) + added);
  return played;
}

// The value of the attribute Name (name=") in the tag from At to End; npos
// when the tag has none.
size_t AttributeAt(const std::string& Svg, size_t At, size_t End, const char* Name) {
  const size_t a = Svg.find(Name, At);
  return a < End ? a + std::strlen(Name) : std::string::npos;
}

// The value of the attribute Name (name=") in the tag from At to End;
// empty when it has none.
std::string AttributeOf(const std::string& Svg, size_t At, size_t End, const char* Name) {
  const size_t from = AttributeAt(Svg, At, End, Name), to = from < End ? Svg.find('"', from) : End;
  return to < End ? Svg.substr(from, to - from) : std::string();
}

// How the text of a text element of the library's (its start tag from At
// to End of Svg) stands: its font (of the size of its em), its place and
// its transform.
TTextLook LookOf(const std::string& Svg, size_t At, size_t End) {
  TTextLook look;
  look.Family = AttributeOf(Svg, At, End, " font-family=\"");
  look.Size = std::atof(AttributeOf(Svg, At, End, " font-size=\"").c_str());
  look.SizeIsCell = false;
  const std::string weight = AttributeOf(Svg, At, End, " font-weight=\"");
  look.Weight = weight == "bold" ? 700 : weight.empty() ? 400 : std::atoi(weight.c_str());
  const std::string slant = AttributeOf(Svg, At, End, " font-style=\""),
                    anchor = AttributeOf(Svg, At, End, " text-anchor=\"");
  look.Italic = slant == "italic";
  look.Oblique = slant == "oblique";
  look.Anchor = anchor == "middle" ? 1 : anchor == "end" ? 2 : 0;
  look.X = std::atof(AttributeOf(Svg, At, End, " x=\"").c_str());
  look.Y = std::atof(AttributeOf(Svg, At, End, " y=\"").c_str());
  look.Transform = AttributeOf(Svg, At, End, " transform=\"");
  return look;
}

// The characters of a text element whose start tag ends at End.
QString TextOf(const std::string& Svg, size_t End) {
  static const std::string kData = "<![CDATA[";
  const size_t from = End + 1;
  if (Svg.compare(from, kData.size(), kData) == 0) {
    const size_t to = Svg.find("]]>", from);
    if (to != std::string::npos)
      return QString::fromUtf8(Svg.data() + from + kData.size(), qsizetype(to - from - kData.size()));
  }
  const size_t to = Svg.find('<', from);
  return to == std::string::npos ? QString() : QString::fromUtf8(Svg.data() + from, qsizetype(to - from));
}

// The library's SVG as the platform draws it, where the drawing needs
// marks: a line of width 0, which the SVG renderer leaves out, is a pen one
// device pixel wide (TGdiPaintEngine draws any line narrower than a pixel
// so), and the fill of text becomes a stand-in of what it means, so that
// the drawing tells glyphs, which it keeps smooth, from shapes. Text whose
// colour marks it as drawn in the opaque background mode (Opaque says what
// each such colour stands for) stands on its box.
void EmfAsDrawn(std::string& Svg, TStandIns& Stand, const std::map<QRgb, TStandIns::TText>& Opaque) {
  for (size_t at = Svg.find("stroke-width=\""); at != std::string::npos; at = Svg.find("stroke-width=\"", at + 1)) {
    const size_t from = at + 14, to = Svg.find('"', from);
    if (to == std::string::npos) break;
    if (std::atof(Svg.substr(from, to - from).c_str()) == 0) Svg.replace(from, to - from, "0.01");
  }
  std::set<QRgb> taken = NamedColours();
  for (size_t at = Svg.find('#'); at != std::string::npos; at = Svg.find('#', at + 1)) {
    const size_t digits = std::min<size_t>(7, Svg.size() - at);
    const QColor c = QColor::fromString(QLatin1String(Svg.data() + at, qsizetype(digits)));
    if (c.isValid()) taken.insert(c.rgb());
  }
  TStandInColours standIns(std::move(taken));
  std::map<QRgb, QRgb> ofColour;
  for (size_t at = Svg.find("<text"); at != std::string::npos; at = Svg.find("<text", at + 1)) {
    const size_t end = Svg.find('>', at), fill = AttributeAt(Svg, at, end, " fill=\"");
    if (fill == std::string::npos || Svg.size() - fill < 7) continue;
    const QColor c = QColor::fromString(QLatin1String(Svg.data() + fill, 7));
    if (!c.isValid()) continue;
    const auto opaque = Opaque.find(c.rgb());
    const TStandIns::TText meaning = opaque != Opaque.end() ? opaque->second : TStandIns::TText{c.rgb(), false, 0};
    auto [it, fresh] = ofColour.emplace(c.rgb(), 0);
    if (fresh && (it->second = standIns.Take()) == 0) return;
    Stand.Texts[it->second] = meaning;
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", qRed(it->second), qGreen(it->second), qBlue(it->second));
    Svg.replace(fill, 7, hex);
    if (meaning.Opaque) {
      const std::string box = TextBox(LookOf(Svg, at, end), TextOf(Svg, end), meaning.Background);
      Svg.insert(at, box);
      at += box.size();
    }
  }
}

}  // namespace
}  // namespace emf

bool EmfFits(const std::vector<uint8_t>& D) {
  const uint64_t size = D.size();
  const uint64_t header = Le32(D, 4);
  if (header < 88 || header > size || header % 4 != 0) return false;
  const uint64_t descChars = Le32(D, 60), descAt = Le32(D, 64);
  if (descChars > 0 && (descAt < 88 || descAt + descChars * 2 > header)) return false;
  // The pixel-format fields follow the base header only when the header
  // has room for them before its description: many writers put the
  // description right after the 88 bytes, in a header of any size.
  if (header >= 100 && (descChars == 0 || descAt >= 100)) {
    const uint64_t formatBytes = Le32(D, 88), formatAt = Le32(D, 92);
    if (formatBytes > 0 && (formatAt < 88 || formatAt + formatBytes > header)) return false;
  }
  for (uint64_t at = header; at < size;) {
    if (size - at < 8) return false;
    const uint64_t type = Le32(D, size_t(at)), length = Le32(D, size_t(at + 4));
    if (type == 0 || length < 8 || length % 4 != 0 || length > size - at) return false;
    at += length;
    if (type == emf::kEof) break;
  }
  return true;
}

bool EmfToSvg(std::vector<uint8_t> Data, int32_t Width, int32_t Height, std::string& Svg, TStandIns& Stand) {
  generatorOptions o{};
  char ns[] = "";
  o.nameSpace = ns;
  o.verbose = false;
  o.emfplus = true;
  o.svgDelimiter = true;
  o.imgWidth = Width;
  o.imgHeight = Height;
  char* out = nullptr;
  size_t length = 0;
  const emf::TEmf* lib = GtDynLoad<emf::TEmf>();
  if (!lib) return false;
  // The library reads the description wherever its offset points, as two
  // strings each up to its NUL, even with a length of 0: they run past the
  // description and the data (a heap over-read). It draws nothing from it,
  // so its copy has none: length and offset 0, and description text that
  // stood where a longer header's pixel-format and size fields go is
  // cleared, as the library would read those fields from it once the
  // description is gone.
  const uint64_t header = Le32(Data, 4), descAt = Le32(Data, 64);
  if (Le32(Data, 60) > 0 && descAt >= 88 && descAt < 108 && header > 88)
    std::memset(Data.data() + 88, 0, size_t(std::min<uint64_t>(header, 108) - 88));
  std::memset(Data.data() + 60, 0, 8);
  // The picture is the frame (hundredths of a millimetre), as the platform
  // plays an enhanced metafile into a rectangle; the library maps the
  // bounds (device pixels), which often reach past the drawing, onto its
  // picture. Its copy has the frame, in the reference device's pixels, for
  // bounds.
  const int64_t devW = LeS32(Data, 72), devH = LeS32(Data, 76), mmW = LeS32(Data, 80), mmH = LeS32(Data, 84);
  if (devW > 0 && devH > 0 && mmW > 0 && mmH > 0) {
    int64_t frame[4];
    for (int i = 0; i < 4; ++i) {
      const int64_t dev = i % 2 == 0 ? devW : devH, mm = (i % 2 == 0 ? mmW : mmH) * 100;
      const int64_t v = int64_t(LeS32(Data, 24 + 4 * size_t(i))) * dev;
      frame[i] = (v >= 0 ? v + mm / 2 : v - mm / 2) / mm;
    }
    if (frame[2] > frame[0] && frame[3] > frame[1] &&
        std::all_of(frame, frame + 4, [](int64_t V) { return V >= INT32_MIN && V <= INT32_MAX; }))
      for (int i = 0; i < 4; ++i) Put32(Data, 8 + 4 * size_t(i), uint32_t(int32_t(frame[i])));
  }
  emf::TPlayed played = emf::RecordsAsPlayed(Data);
  const int r =
      lib->emf2svg(reinterpret_cast<char*>(played.Records.data()), played.Records.size(), &out, &length, &o);
  if (out && length) Svg.assign(out, length);
  std::free(out);
  if (r == 0) return false;
  if (!FontsAtHand(Svg)) WithoutText(Svg);
  emf::EmfAsDrawn(Svg, Stand, played.Opaque);
  ImagesAsStretched(Svg, played.Halftone);
  return true;
}

}  // namespace metafile_glue
