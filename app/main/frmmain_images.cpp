// The tool bar's pictures: 16 x 16 drawings of our own, one per button,
// on a magenta background that the image list takes as transparent.
#include <functional>
#include <array>
#include <map>
#include <memory>
#include <string>

#include "app/main/frmmain.h"
#include "controls/toolbar/tbimagelist.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/colors.h"

namespace {

using TDraw = std::function<void(TCanvas&)>;

// The style is set back to solid as well, so a drawing that wants a dotted pen must set psDot
// after calling this, as btnRect does.
void Pen(TCanvas& C, TColor Color, Integer Width = 1) {
  C.Pen()->SetStyle(psSolid);
  C.Pen()->SetColor(Color);
  C.Pen()->SetWidth(Width);
}
// Also ends an earlier Hollow, which is how Arc and btnUndo get a filled arrowhead after an
// unfilled stroke.
void Fill(TCanvas& C, TColor Color) {
  C.Brush()->SetStyle(bsSolid);
  C.Brush()->SetColor(Color);
}
// Keeps the shapes that follow from painting their inside with whatever brush was used last.
void Hollow(TCanvas& C) { C.Brush()->SetStyle(bsClear); }
void Line(TCanvas& C, Integer X1, Integer Y1, Integer X2, Integer Y2) {
  C.MoveTo(X1, Y1);
  C.LineTo(X2, Y2);
}
// X is the left edge of an arrow that spans X to X + 6 and rows 3 to 13, with its tip at row 8. It
// leaves a navy pen and brush behind, which btnLast relies on.
void Triangle(TCanvas& C, Integer X, bool Right) {
  Fill(C, clNavy);
  Pen(C, clNavy);
  if (Right) C.Polygon({{X, 3}, {X + 6, 8}, {X, 13}});
  else C.Polygon({{X + 6, 3}, {X, 8}, {X + 6, 13}});
}
void Page(TCanvas& C, Integer L, Integer T, Integer R, Integer B) {
  Pen(C, clGray);
  Fill(C, clWhite);
  C.Rectangle(L, T, R, B);
  Pen(C, clSilver);
  // The text lines start three rows below the top edge, stand two rows apart and stop short of the
  // bottom. For T = 1 and B = 12 they fall on rows 4, 6 and 8. The silver pen stays set
  // afterwards.
  for (Integer Y = T + 3; Y < B - 2; Y += 2) Line(C, L + 2, Y, R - 2, Y);
}
void Arc(TCanvas& C, bool Clockwise) {
  Pen(C, clGreen, 2);
  Hollow(C);
  // The stroke is the same for both directions; only the head differs. It sits on the right leg
  // with its tip at 13, 14 for clockwise, and on the left leg at 3, 14 otherwise.
  C.Polyline({{3, 11}, {3, 6}, {6, 3}, {10, 3}, {13, 6}, {13, 11}});
  Fill(C, clGreen);
  Pen(C, clGreen);
  if (Clockwise) C.Polygon({{10, 10}, {16, 10}, {13, 14}});
  else C.Polygon({{0, 10}, {6, 10}, {3, 14}});
}
void Magnifier(TCanvas& C) {
  Pen(C, clBlack, 2);
  // Colours are written with blue in the high byte and red in the low one: 0xFFF0E0 is blue FF,
  // green F0, red E0, a pale blue glass.
  Fill(C, 0xFFF0E0);
  C.Ellipse(1, 1, 11, 11);
  Line(C, 10, 10, 14, 14);
}

// Built once, at the first call, and shared afterwards. The map keeps its entries sorted by name,
// so the order of the entries below does not affect the order in which GtFillToolImages walks
// them.
const std::map<std::string, TDraw>& Drawings() {
  static const std::map<std::string, TDraw> D = {
      {"btnOpen", [](TCanvas& C) {
         Pen(C, 0x006080);
         Fill(C, 0x40C0F0);
         C.Polygon({{1, 4}, {6, 4}, {7, 6}, {14, 6}, {14, 13}, {1, 13}});
         Fill(C, 0x80E0FF);
         // The lighter front is drawn last so that it covers the lower part of the folder's back.
         C.Polygon({{3, 8}, {15, 8}, {13, 13}, {1, 13}});
       }},
      {"btnSave", [](TCanvas& C) {
         Pen(C, clNavy);
         Fill(C, 0xA04000);
         C.Rectangle(1, 1, 15, 15);
         Fill(C, clWhite);
         C.Rectangle(4, 2, 12, 7);
         Fill(C, clSilver);
         C.Rectangle(5, 10, 11, 15);
       }},
      {"btnSaveAs", [](TCanvas& C) {
         Pen(C, clNavy);
         Fill(C, 0xA04000);
         // Two pixels smaller than in btnSave, leaving the lower right corner free for the red
         // stroke.
         C.Rectangle(1, 1, 13, 13);
         Fill(C, clWhite);
         C.Rectangle(3, 2, 11, 6);
         Pen(C, clRed, 2);
         Line(C, 8, 15, 15, 8);
       }},
      {"btnPrint", [](TCanvas& C) {
         Page(C, 4, 1, 12, 8);
         Pen(C, clBlack);
         Fill(C, clGray);
         // Drawn over the bottom edge of the sheet, so the paper seems to come out of the printer.
         C.Rectangle(1, 7, 15, 13);
         Fill(C, clWhite);
         C.Rectangle(4, 11, 12, 15);
       }},
      {"btnCut", [](TCanvas& C) {
         Pen(C, clBlack);
         Line(C, 4, 1, 10, 10);
         Line(C, 11, 1, 5, 10);
         Pen(C, clRed, 2);
         Hollow(C);
         C.Ellipse(1, 10, 6, 15);
         C.Ellipse(9, 10, 14, 15);
       }},
      {"btnCopy", [](TCanvas& C) {
         Page(C, 1, 1, 10, 12);
         // The second sheet has to come second: it hides the corner of the first one where the two
         // overlap.
         Page(C, 6, 4, 15, 15);
       }},
      {"btnPaste", [](TCanvas& C) {
         Pen(C, 0x204060);
         Fill(C, 0x3070A0);
         C.Rectangle(1, 2, 12, 15);
         Fill(C, clSilver);
         C.Rectangle(4, 1, 9, 4);
         Page(C, 6, 6, 15, 15);
       }},
      {"btnUndo", [](TCanvas& C) {
         Pen(C, clNavy, 2);
         Hollow(C);
         C.Polyline({{5, 5}, {11, 5}, {14, 8}, {14, 11}, {11, 14}, {7, 14}});
         Fill(C, clNavy);
         Pen(C, clNavy);
         C.Polygon({{1, 5}, {6, 1}, {6, 9}});
       }},
      {"btnFirst", [](TCanvas& C) {
         Fill(C, clNavy);
         Pen(C, clNavy);
         C.Rectangle(2, 3, 4, 14);
         // The arrows cover columns 4 to 10 and 9 to 15, overlapping slightly so that both fit
         // beside the bar.
         Triangle(C, 4, false);
         Triangle(C, 9, false);
       }},
      {"btnPrev", [](TCanvas& C) { Triangle(C, 5, false); }},
      {"btnNext", [](TCanvas& C) { Triangle(C, 5, true); }},
      {"btnLast", [](TCanvas& C) {
         Triangle(C, 1, true);
         Triangle(C, 6, true);
         // Only the brush is named here, since Triangle has already left the pen navy.
         Fill(C, clNavy);
         C.Rectangle(12, 3, 14, 14);
       }},
      {"btn90anticlock", [](TCanvas& C) { Arc(C, false); }},
      {"btn90clock", [](TCanvas& C) { Arc(C, true); }},
      {"btnEffects", [](TCanvas& C) {
         Pen(C, 0x008080);
         Fill(C, clYellow);
         // Ten points, alternating between the star's five tips and the five inner corners between
         // them.
         C.Polygon({{8, 0}, {10, 6}, {15, 6}, {11, 9}, {13, 15}, {8, 11}, {3, 15}, {5, 9}, {1, 6}, {6, 6}});
       }},
      {"btnAdjust", [](TCanvas& C) {
         Pen(C, clGray);
         // The tracks come first so that the knobs cover them. Each knob is 5 wide and centred on
         // its track, such as 1 to 6 around column 3.
         for (Integer X : {3, 8, 13}) Line(C, X, 1, X, 15);
         Pen(C, clBlack);
         Fill(C, clRed);
         C.Rectangle(1, 9, 6, 12);
         Fill(C, clGreen);
         C.Rectangle(6, 4, 11, 7);
         Fill(C, clBlue);
         C.Rectangle(11, 11, 16, 14);
       }},
      {"btnText", [](TCanvas& C) {
         Fill(C, clBlack);
         Pen(C, clBlack);
         C.Rectangle(2, 2, 14, 4);
         C.Rectangle(7, 2, 9, 15);
         C.Rectangle(5, 13, 11, 15);
       }},
      {"btnRect", [](TCanvas& C) {
         Pen(C, clBlack);
         // Has to follow Pen, which would set the style back to solid.
         C.Pen()->SetStyle(psDot);
         Hollow(C);
         C.Rectangle(1, 3, 15, 13);
       }},
      {"btnCirc", [](TCanvas& C) {
         Pen(C, clBlack);
         C.Pen()->SetStyle(psDot);
         Hollow(C);
         C.Ellipse(1, 2, 15, 14);
       }},
      {"btnPoly", [](TCanvas& C) {
         Pen(C, clBlack);
         C.Pen()->SetStyle(psDot);
         Hollow(C);
         C.Polygon({{2, 2}, {14, 5}, {10, 9}, {14, 14}, {2, 12}});
       }},
      {"btnMagic", [](TCanvas& C) {
         Pen(C, 0x404040, 2);
         Line(C, 2, 14, 10, 6);
         Pen(C, 0x00A0E0);
         // The first element spells out its type because the type of a list made only of bare
         // braces cannot be deduced.
         for (auto [X1, Y1, X2, Y2] : {std::array<Integer, 4>{12, 1, 12, 8}, {9, 4, 16, 4}, {10, 2, 15, 7}})
           Line(C, X1, Y1, X2, Y2);
       }},
      {"btnHand", [](TCanvas& C) {
         Pen(C, 0x004080);
         Fill(C, 0x80C0F0);
         C.Polygon({{4, 8}, {4, 3}, {6, 3}, {6, 7}, {6, 1}, {8, 1}, {8, 7}, {8, 2}, {10, 2}, {10, 7}, {10, 3},
                    {12, 3}, {12, 11}, {10, 15}, {5, 15}, {1, 10}, {2, 8}});
       }},
      {"btnZoom", [](TCanvas& C) { Magnifier(C); }},
      {"btnAutoZoom", [](TCanvas& C) {
         // The picture's frame fitted in the lens.
         Magnifier(C);
         Pen(C, clRed);
         // Magnifier leaves a filled brush; without this the frame would paint over the glass.
         Hollow(C);
         C.Rectangle(3, 4, 10, 9);
       }},
      {"btnZoomIn", [](TCanvas& C) {
         Magnifier(C);
         Pen(C, clNavy, 2);
         Line(C, 3, 6, 9, 6);
         Line(C, 6, 3, 6, 9);
       }},
      {"btnZoomOut", [](TCanvas& C) {
         Magnifier(C);
         Pen(C, clNavy, 2);
         // The same bar as in btnZoomIn, so the two signs line up when the buttons stand side by
         // side.
         Line(C, 3, 6, 9, 6);
       }},
      {"btnZoom100", [](TCanvas& C) {
         // "1:1" in the lens.
         Magnifier(C);
         Pen(C, clNavy);
         Line(C, 4, 3, 4, 9);
         Line(C, 3, 4, 4, 3);
         Line(C, 8, 3, 8, 9);
         Line(C, 7, 4, 8, 3);
         // The colon is two single pixels at column 6, midway between the strokes at columns 4 and
         // 8.
         C.SetPixels(6, 4, clNavy);
         C.SetPixels(6, 7, clNavy);
       }},
      {"btnFS", [](TCanvas& C) {
         Pen(C, clBlack);
         Fill(C, 0x804000);
         C.Rectangle(1, 2, 15, 12);
         Fill(C, clGray);
         C.Rectangle(5, 12, 11, 15);
       }},
      {"btnPrevPg", [](TCanvas& C) {
         Page(C, 4, 1, 14, 15);
         // Drawn after the page so that the arrow lies on top of its left edge.
         Triangle(C, 1, false);
       }},
      {"btnNextPg", [](TCanvas& C) {
         Page(C, 2, 1, 12, 15);
         Triangle(C, 9, true);
       }},
  };
  return D;
}

}  // namespace

// Returns the image index for each button name, so callers need not know the order in which the
// pictures were added.
std::map<std::string, Integer> GtFillToolImages(TCustomImageList* List) {
  std::map<std::string, Integer> Index;
  for (const auto& [Name, Draw] : Drawings()) {
    auto B = std::make_unique<TBitmap>();
    B->SetSize(16, 16);
    TCanvas& C = *B->Canvas();
    Fill(C, clFuchsia);
    // The whole square is painted first: what a drawing leaves uncovered keeps this colour and
    // turns transparent. A drawing must therefore not use clFuchsia itself, or it would get holes.
    C.FillRect(TRect(0, 0, 16, 16));
    Draw(C);
    Index[Name] = List->AddMasked(B.get(), clFuchsia);
  }
  return Index;
}
