/*
 * Draws the built-in cursors and button images in code each time one is asked for. A cursor name
 * is turned into a key and looked up in a table of builders; the builder paints in black on a
 * fresh TCursorSurface and returns the hot spot, and Image then converts the surface to ARGB
 * pixels with a white outline. Bitmaps skip the table and are painted straight onto a TBitmap
 * canvas. The builder table is the only shared state and does not change once built.
 */
#include "platform/graphics/resources.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "platform/base/strutils.h"

namespace {

constexpr Integer kSize = 32;
// Builders paint in black, so what they draw cannot be mistaken for this colour.
constexpr COLORREF kKey = RGB(255, 0, 255);  // untouched cursor pixels

// A 32 x 32 top-down 32-bit drawing surface.
struct TCursorSurface {
  TCursorSurface() {
    BITMAPINFO bi;
    bi.bmiHeader = BITMAPINFOHEADER();
    bi.bmiHeader.biWidth = kSize;
    // The negative height puts the top row first, so pixel (x, y) is Bits[y * 32 + x], as Image
    // reads it.
    bi.bmiHeader.biHeight = -kSize;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    Bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    Bits = static_cast<uint32_t*>(bits);
    DC = CreateCompatibleDC(nullptr);
    // The DC's original objects are remembered here and below, because the destructor must select
    // them back.
    Old = SelectObject(DC, Bmp);
    HBRUSH key = CreateSolidBrush(kKey);
    const TRect all(0, 0, kSize, kSize);
    FillRect(DC, &all, key);
    DeleteObject(key);
    Pen = CreatePen(PS_SOLID, 2, 0);
    OldPen = SelectObject(DC, Pen);
    OldBrush = SelectObject(DC, GetStockObject(BLACK_BRUSH));
  }
  // A GDI object must not be deleted while it is selected, so the old objects go back first. The
  // stock brush is not ours to delete.
  ~TCursorSurface() {
    SelectObject(DC, OldPen);
    SelectObject(DC, OldBrush);
    SelectObject(DC, Old);
    DeleteObject(Pen);
    DeleteDC(DC);
    DeleteObject(Bmp);
  }
  void Line(Integer X0, Integer Y0, Integer X1, Integer Y1) {
    MoveToEx(DC, X0, Y0, nullptr);
    LineTo(DC, X1, Y1);
  }
  void Poly(std::initializer_list<TPoint> P) {
    // Without a pen the shape is filled but gets no outline, which the two-pixel pen would make
    // fatter.
    HGDIOBJ p = SelectObject(DC, GetStockObject(NULL_PEN));
    Polygon(DC, P.begin(), static_cast<Integer>(P.size()));
    SelectObject(DC, p);
  }
  // A double-headed arrow from (X0, Y0) to (X1, Y1).
  void DoubleArrow(double X0, double Y0, double X1, double Y1) {
    // The two ends must differ, since their distance is a divisor. (ux, uy) points along the arrow
    // and (nx, ny) across it.
    const double dx = X1 - X0, dy = Y1 - Y0, len = std::hypot(dx, dy);
    const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
    // S is 1 for the head at the far end and -1 for the one at the start, which points backwards.
    // For (3, 15) to (28, 15) the far head has its tip at (28, 15) and its base corners at (22,
    // 20) and (22, 10).
    auto head = [&](double X, double Y, double S) {
      const double bx = X - S * ux * 6, by = Y - S * uy * 6;
      Poly({TPoint(static_cast<Integer>(std::lround(X)), static_cast<Integer>(std::lround(Y))),
            TPoint(static_cast<Integer>(std::lround(bx + nx * 5)), static_cast<Integer>(std::lround(by + ny * 5))),
            TPoint(static_cast<Integer>(std::lround(bx - nx * 5)), static_cast<Integer>(std::lround(by - ny * 5)))});
    };
    // The shaft stops 4 pixels short of each tip, inside the 6-pixel heads, so its thickness does
    // not blunt them.
    Line(static_cast<Integer>(std::lround(X0 + ux * 4)), static_cast<Integer>(std::lround(Y0 + uy * 4)),
         static_cast<Integer>(std::lround(X1 - ux * 4)), static_cast<Integer>(std::lround(Y1 - uy * 4)));
    head(X1, Y1, 1);
    head(X0, Y0, -1);
  }
  void Ring(Integer L, Integer T, Integer R, Integer B) {
    // Without a brush the inside stays key-coloured, and so transparent apart from the outline.
    HGDIOBJ b = SelectObject(DC, GetStockObject(NULL_BRUSH));
    Ellipse(DC, L, T, R, B);
    SelectObject(DC, b);
  }
  // A small minus in the bottom right corner, or a plus when the vertical stroke is added.
  void Sign(bool Plus) {
    Line(22, 27, 30, 27);
    if (Plus) Line(26, 23, 26, 31);
  }
  // Gap keeps the arms away from the centre so the target stays visible: with 2 they end at 13 and
  // start again at 18.
  void Cross(Integer Gap) {
    Line(15, 1, 15, 15 - Gap);
    Line(15, 16 + Gap, 15, 30);
    Line(1, 15, 15 - Gap, 15);
    Line(16 + Gap, 15, 30, 15);
  }
  void Pointer() { Poly({{1, 1}, {1, 21}, {6, 16}, {10, 25}, {13, 24}, {9, 15}, {16, 15}}); }

  // Black where drawn, a white border one pixel around it, transparent elsewhere.
  TGtCursorImage Image(TPoint HotSpot) {
    TGtCursorImage img;
    img.Width = img.Height = kSize;
    img.HotSpot = HotSpot;
    img.Pixels.assign(kSize * kSize, 0);
    auto drawn = [&](Integer x, Integer y) {
      // Neighbours outside the surface count as not drawn, which lets the outline test run along
      // the borders.
      if (x < 0 || y < 0 || x >= kSize || y >= kSize) return false;
      // COLORREF has red in its lowest byte and the surface has blue there, so the key is
      // reordered. The top byte is not part of the colour and is masked off.
      return (Bits[y * kSize + x] & 0xFFFFFF) != ((GetBValue(kKey) << 16) | (GetGValue(kKey) << 8) | GetRValue(kKey));
    };
    for (Integer y = 0; y < kSize; ++y)
      for (Integer x = 0; x < kSize; ++x) {
        if (drawn(x, y)) {
          img.Pixels[y * kSize + x] = 0xFF000000u;
          continue;
        }
        bool edge = false;
        // Looks at the surface and not at the result, so white pixels do not breed more white: a
        // lone black dot gets exactly eight around it.
        for (Integer j = -1; j <= 1 && !edge; ++j)
          for (Integer i = -1; i <= 1 && !edge; ++i) edge = drawn(x + i, y + j);
        if (edge) img.Pixels[y * kSize + x] = 0xFFFFFFFFu;
      }
    return img;
  }

  HBITMAP Bmp = nullptr;
  uint32_t* Bits = nullptr;
  HDC DC = nullptr;
  HGDIOBJ Old = nullptr, OldPen = nullptr, OldBrush = nullptr;
  HPEN Pen = nullptr;
};

using TBuilder = std::function<TPoint(TCursorSurface&)>;

// Variant picks the shape and Sign the mark: positive for plus, negative for minus, 0 for none.
// The hot spot is the crossing point in all of them.
TPoint CrossFamily(TCursorSurface& S, Integer Variant, Integer Sign) {
  switch (Variant) {
    case 1: S.Cross(0); break;
    case 2:
      // A wider gap, with a short dash in the middle of it.
      S.Cross(3);
      S.Line(13, 15, 18, 15);
      break;
    case 3:
      S.Cross(2);
      S.Ring(8, 8, 24, 24);
      break;
    default: S.Cross(2);
  }
  if (Sign) S.Sign(Sign > 0);
  return TPoint(15, 15);
}

TPoint Rotation(TCursorSurface& S, Integer Quarter) {
  // A three-quarter circle with an arrow head, turned by Quarter x 90 degrees.
  const double a0 = Quarter * 90.0 * 3.14159265358979 / 180.0;
  const double r = 10;
  // Angles run anticlockwise from the right; the sine is subtracted because y grows downwards.
  auto at = [&](double a) { return TPoint(static_cast<Integer>(std::lround(15 + r * std::cos(a0 + a))),
                                          static_cast<Integer>(std::lround(15 - r * std::sin(a0 + a)))); };
  // 4.7 radians is about 269 degrees. For Quarter 0 the arc runs from (25, 15) over the top and
  // the left to (15, 25).
  TPoint s = at(0), e = at(4.7);
  Arc(S.DC, 5, 5, 26, 26, s.X, s.Y, e.X, e.Y);
  const TPoint tip = at(0), b1 = at(-0.5);
  // The base lies across the ring at the arc's start and the point reaches into the open quarter.
  // For Quarter 0 the corners are (28, 15), (22, 15) and (24, 20).
  S.Poly({TPoint(tip.X + (tip.X - 15) / 3, tip.Y + (tip.Y - 15) / 3), TPoint(tip.X - (tip.X - 15) / 3, tip.Y - (tip.Y - 15) / 3), b1});
  return TPoint(15, 15);
}

// Built on the first call and constant afterwards. Names must be entered in upper case, because
// Key converts what is looked up. The builders capture by value, since they outlive the code that
// makes them.
const std::map<AnsiString, TBuilder>& Builders() {
  static const std::map<AnsiString, TBuilder> m = [] {
    std::map<AnsiString, TBuilder> b;
    b["CROCE"] = [](TCursorSurface& s) { return CrossFamily(s, 0, 0); };
    // Gives CROCE1 to CROCE3, each plain, with "+" and with "-".
    for (int v = 1; v <= 3; ++v) {
      const AnsiString n = "CROCE" + std::to_string(v);
      b[n] = [v](TCursorSurface& s) { return CrossFamily(s, v, 0); };
      b[n + "+"] = [v](TCursorSurface& s) { return CrossFamily(s, v, 1); };
      b[n + "-"] = [v](TCursorSurface& s) { return CrossFamily(s, v, -1); };
    }
    // The same picture as CROCE3.
    b["CURSOR_1"] = [](TCursorSurface& s) { return CrossFamily(s, 3, 0); };
    auto zoom = [](TCursorSurface& s, int sign) {
      // The ring is centred near (11, 11), which is the hot spot, so the lens and not the handle
      // marks the place.
      s.Ring(2, 2, 21, 21);
      s.Line(7, 11, 16, 11);
      if (sign > 0) s.Line(11, 7, 11, 16);
      s.Poly({{17, 19}, {19, 17}, {30, 28}, {28, 30}});
      return TPoint(11, 11);
    };
    b["ZOOMPIU"] = [zoom](TCursorSurface& s) { return zoom(s, 1); };
    b["ZOOMMENO"] = [zoom](TCursorSurface& s) { return zoom(s, -1); };
    b["GOMMA"] = [](TCursorSurface& s) {
      s.Poly({{2, 22}, {16, 8}, {26, 18}, {12, 32}});
      return TPoint(5, 26);
    };
    b["MANO"] = [](TCursorSurface& s) {
      s.Poly({{8, 14}, {24, 14}, {24, 26}, {20, 31}, {11, 31}, {8, 26}});
      // Four fingers two pixels wide, starting at x = 9, 13, 17 and 21; the middle two reach up to
      // y = 5, the outer ones to 8.
      for (int f = 0; f < 4; ++f) s.Poly({{9 + 4 * f, 15}, {9 + 4 * f, 5 + (f == 1 || f == 2 ? 0 : 3)},
                                          {11 + 4 * f, 5 + (f == 1 || f == 2 ? 0 : 3)}, {11 + 4 * f, 15}});
      return TPoint(15, 15);
    };
    // The open hand (fingers spread) and the closed hand (fingers folded)
    // of the hand tool: grab, then drag.
    b["HANDUP"] = [](TCursorSurface& s) {
      s.Poly({{7, 15}, {24, 15}, {24, 25}, {20, 30}, {11, 30}, {7, 24}});
      for (int f = 0; f < 4; ++f) s.Poly({{8 + 4 * f, 16}, {8 + 4 * f, 4 + (f == 1 || f == 2 ? 0 : 3)},
                                          {10 + 4 * f, 4 + (f == 1 || f == 2 ? 0 : 3)}, {10 + 4 * f, 16}});
      // The thumb, which the closed hand does not have.
      s.Poly({{7, 22}, {2, 15}, {4, 13}, {8, 17}});
      return TPoint(15, 15);
    };
    // Shares its hot spot with HANDUP, so changing from one to the other does not shift the point.
    b["HANDDOWN"] = [](TCursorSurface& s) {
      s.Poly({{8, 12}, {24, 12}, {24, 24}, {20, 29}, {11, 29}, {8, 24}});
      for (int f = 0; f < 4; ++f) s.Poly({{9 + 4 * f, 13}, {9 + 4 * f, 9}, {11 + 4 * f, 9}, {11 + 4 * f, 13}});
      return TPoint(15, 15);
    };
    b["PENNA"] = [](TCursorSurface& s) {
      s.Poly({{1, 30}, {3, 22}, {22, 3}, {28, 9}, {9, 28}});
      // The hot spot is the tip of the nib, the first corner of the shape.
      return TPoint(1, 30);
    };
    b["MOVE"] = [](TCursorSurface& s) {
      s.DoubleArrow(3, 15, 28, 15);
      s.DoubleArrow(15, 3, 15, 28);
      return TPoint(15, 15);
    };
    b["MOVEX"] = [](TCursorSurface& s) {
      s.DoubleArrow(3, 15, 28, 15);
      return TPoint(15, 15);
    };
    b["MOVEY"] = [](TCursorSurface& s) {
      s.DoubleArrow(15, 3, 15, 28);
      return TPoint(15, 15);
    };
    // The diagonal from top left to bottom right; MOVE2 is the other one.
    b["MOVE1"] = [](TCursorSurface& s) {
      s.DoubleArrow(5, 5, 26, 26);
      return TPoint(15, 15);
    };
    b["MOVE2"] = [](TCursorSurface& s) {
      s.DoubleArrow(26, 5, 5, 26);
      return TPoint(15, 15);
    };
    // The name counts from 1 and the quarter from 0: ROT1 is not turned, ROT4 is turned by 270
    // degrees.
    for (int q = 0; q < 4; ++q)
      b["ROT" + std::to_string(q + 1)] = [q](TCursorSurface& s) { return Rotation(s, q); };
    // Fourteen numeric names share one arrow pointer, with its tip as the hot spot.
    for (int n = 1795; n <= 1808; ++n)
      b[std::to_string(n)] = [](TCursorSurface& s) {
        s.Pointer();
        return TPoint(1, 1);
      };
    // Here vertical is the direction of the arrow, so the two bars lie flat. The hotspot flag adds
    // a small square at the bottom right and leaves the cursor's own hot spot at (15, 15).
    auto split = [](TCursorSurface& s, bool vertical, bool hotspot) {
      if (vertical) {
        s.Line(4, 13, 27, 13);
        s.Line(4, 18, 27, 18);
        s.DoubleArrow(15, 2, 15, 29);
      } else {
        s.Line(13, 4, 13, 27);
        s.Line(18, 4, 18, 27);
        s.DoubleArrow(2, 15, 29, 15);
      }
      if (hotspot) s.Poly({{24, 24}, {30, 24}, {30, 30}, {24, 30}});
      return TPoint(15, 15);
    };
    b["FCSPLIT_HORZ"] = [split](TCursorSurface& s) { return split(s, false, false); };
    b["FCSPLIT_HORZHOTSPOT"] = [split](TCursorSurface& s) { return split(s, false, true); };
    b["FCSPLIT_VERT"] = [split](TCursorSurface& s) { return split(s, true, false); };
    b["FCSPLIT_VERTHOTSPOT"] = [split](TCursorSurface& s) { return split(s, true, true); };
    return b;
  }();
  return m;
}

// The table's keys are UTF-8 in upper case, so names are brought to that form before comparing.
AnsiString Key(const WideString& Name) { return WideToUtf8(UpperCase(Name)); }

}  // namespace

bool GtResourceCursor(const WideString& Name, TGtCursorImage& Image) {
  const auto& b = Builders();
  auto it = b.find(Key(Name));
  // Image is left as it was for an unknown name.
  if (it == b.end()) return false;
  TCursorSurface s;
  const TPoint hot = it->second(s);
  Image = s.Image(hot);
  return true;
}

std::vector<WideString> GtResourceCursorNames() {
  std::vector<WideString> names;
  // The names come out in the map's sorted order and in upper case.
  for (const auto& kv : Builders()) names.push_back(Utf8ToWide(kv.first));
  return names;
}

namespace {

// A 16 x 16, 16-colour glyph on silver (the colour of its bottom-left pixel,
// which speed buttons draw transparent).
std::unique_ptr<TBitmap> NewGlyph() {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf4bit);
  b->SetSize(16, 16);
  b->Canvas()->Brush()->SetColor(clSilver);
  // Also fills pixel (0, 15), which sets the transparent colour; shapes drawn on the glyph must
  // stay clear of it.
  b->Canvas()->FillRect(TRect(0, 0, 16, 16));
  return b;
}

// "IDB_PREVIEW": a magnifying glass, the image dialogs' button that opens the
// picture in a larger window.
std::unique_ptr<TBitmap> PreviewGlyph() {
  auto b = NewGlyph();
  TCanvas* c = b->Canvas();
  c->Pen()->SetColor(clBlack);
  c->Brush()->SetColor(clWhite);
  c->Ellipse(1, 1, 11, 11);
  // Set after the rim is drawn, so only the handle is thick.
  c->Pen()->SetWidth(3);
  c->MoveTo(10, 10);
  c->LineTo(14, 14);
  return b;
}

// "IDB_PLAY": a right-pointing triangle, the button that plays the frames.
std::unique_ptr<TBitmap> PlayGlyph() {
  auto b = NewGlyph();
  TCanvas* c = b->Canvas();
  c->Pen()->SetColor(clBlack);
  c->Brush()->SetColor(clGreen);
  c->Polygon({TPoint(4, 2), TPoint(12, 8), TPoint(4, 14)});
  return b;
}

}  // namespace

// Every call for a known name paints a new bitmap, which the caller owns.
std::unique_ptr<TBitmap> GtResourceBitmap(const WideString& Name) {
  if (Key(Name) == "IDB_PREVIEW") return PreviewGlyph();
  if (Key(Name) == "IDB_PLAY") return PlayGlyph();
  if (Key(Name) != "TBSYSMENUIMAGES") return nullptr;
  // Four 16 x 16 glyphs (close, maximise, minimise, restore) in black on the
  // silver that the image list treats as transparent.
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf4bit);
  b->SetSize(64, 16);
  b->Canvas()->Brush()->SetColor(clSilver);
  b->Canvas()->FillRect(TRect(0, 0, 64, 16));
  // The order fixes the places in the strip: close starts at x = 0, maximise at 16, minimise at
  // 32, restore at 48.
  const UINT kinds[4] = {DFCS_CAPTIONCLOSE, DFCS_CAPTIONMAX, DFCS_CAPTIONMIN, DFCS_CAPTIONRESTORE};
  TBitmap cell;
  // 24 bits hold the system colours exactly; 16 colours could round them and the comparison below
  // would miss.
  cell.SetPixelFormat(pf24bit);
  cell.SetSize(16, 16);
  for (int i = 0; i < 4; ++i) {
    TRect r(0, 0, 16, 16);
    DrawFrameControl(cell.Canvas()->Handle(), &r, DFC_CAPTION, kinds[i] | DFCS_FLAT);
    // Copies just the symbol, the pixels in the button text colour, and leaves the button's face
    // and frame behind as silver.
    for (Integer y = 0; y < 16; ++y)
      for (Integer x = 0; x < 16; ++x)
        if (cell.Canvas()->Pixels(x, y) == ColorToRGB(clBtnText)) b->Canvas()->SetPixels(16 * i + x, y, clBlack);
  }
  return b;
}
