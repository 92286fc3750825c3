// The effects previews dialog driven through the main window's commands:
// which pages show, OK, "<<", Apply and Cancel with the document's undo and
// modified flag, selections, captions, and the pages' own rules (prism,
// offsets, presets, filter files, bounds).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <tuple>

#include "app/dialogs/frmpreviews.h"
#include "app/main/uitexts.h"
#include "controls/toolbar/tbitem.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/proc/ziduzuvproc.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/base/xdgdirs.h"
#include "platform/ui/dialogs/filedialogs.h"
#include "platform/ui/stdctrls/comctrls.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/testsupport.h"
#include "tests/app/main/doc_fixture.h"
#include "tests/support/lcg.h"

namespace test_frmpreviews {

using apptest::DocumentTest;
using apptest::Shell;

using TPixels = std::vector<TRGB>;

class Previews : public DocumentTest {
 protected:
  void TearDown() override {
    GtSetDialogFormHook(nullptr);
    GtSetFileDialogHook(nullptr);
    DocumentTest::TearDown();
  }
  // A W x H document of varied colours.
  TfrmChild* Fixture(Integer W = 24, Integer H = 16, uint32_t Seed = 7) {
    Form->Ini.Str(u"LastDir") = Utf8ToWide(Home->Dir.Path + "/");
    Form->NewWidth = W;
    Form->NewHeight = H;
    Form->FileOpen(u"new-", false, true, false);
    TfrmChild* C = Form->ActiveChild();
    gt_test::Lcg R(Seed);
    for (Integer Y = 0; Y < H; ++Y) {
      auto* Row = static_cast<TRGB*>(C->IE1->GetIEBitmap()->GetScanline(Y));
      for (Integer X = 0; X < W; ++X) Row[X] = TRGB{Byte(R.Next()), Byte(R.Next()), Byte(R.Next())};
    }
    C->IE1->Update();
    C->Changed(false);
    return C;
  }
  static TPixels Pixels(TIEBitmap* B) {
    TPixels P;
    for (Integer Y = 0; Y < B->Height(); ++Y) {
      const auto* Row = static_cast<const TRGB*>(B->GetScanline(Y));
      P.insert(P.end(), Row, Row + B->Width());
    }
    return P;
  }
  static bool Same(const TPixels& A, const TPixels& B) {
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(),
                      [](const TRGB& X, const TRGB& Y) { return X.r == Y.r && X.g == Y.g && X.b == Y.b; });
  }
  // Runs the command with Script acting in the shown dialog; its answer is
  // the dialog's result.
  void Run(const char* Command, const std::function<Integer(TfrmPreviews*)>& Script) {
    GtSetDialogFormHook([&](TForm* F) {
      auto* D = dynamic_cast<TfrmPreviews*>(F);
      if (!D) return static_cast<Integer>(mrCancel);
      // Shown without a modal loop, so that the views have their size.
      D->FormShow(D);
      D->Show();
      GtTestPump(5);
      D->FormActivate(D);
      const Integer Result = Script(D);
      D->Hide();
      return Result;
    });
    Form->Item(Command)->Click();
    GtSetDialogFormHook(nullptr);
  }
  static void Page(TfrmPreviews* D, TTabSheet* T) {
    D->PageControl->SetActivePage(T);
    D->PageControlChange(D);
  }
  // What a numpy script makes of the document's picture (its arguments:
  // the input, the output, then Args); the RGB bytes.
  std::string Reference(TfrmChild* C, const char* Script, const std::string& Args) {
    const std::string In = Home->Dir.File("in.rgb"), Out = Home->Dir.File("out.rgb"), Py = Home->Dir.File("ref.py");
    {
      std::ofstream F(In, std::ios::binary);
      for (const TRGB& P : Pixels(C->IE1->GetIEBitmap())) F << P.r << P.g << P.b;
    }
    std::ofstream(Py) << Script;
    const std::string Python = Shell("/usr/bin/python3 -c 'import numpy'") ? "/usr/bin/python3" : "python3";
    EXPECT_TRUE(Shell(Python + " '" + Py + "' '" + In + "' '" + Out + "' " + Args));
    std::ifstream F(Out, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(F)), {});
  }
  static ::testing::AssertionResult Equal(const TPixels& P, const std::string& Ref) {
    if (Ref.size() != P.size() * 3) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t I = 0; I < P.size(); ++I)
      if (P[I].r != Byte(Ref[I * 3]) || P[I].g != Byte(Ref[I * 3 + 1]) || P[I].b != Byte(Ref[I * 3 + 2]))
        return ::testing::AssertionFailure() << "pixel " << I << " differs";
    return ::testing::AssertionSuccess();
  }
  static Integer Ok(TfrmPreviews* D) {
    D->btnOKClick(D->btnOK);
    return D->ModalResult();
  }
};

TEST_F(Previews, EachCommandShowsItsPages) {
  Fixture();
  struct Case {
    const char* Command;
    std::set<Integer> Visible;
    Integer Active;
    bool ApplyShown;
  };
  const Case Cases[] = {
      {"mnuAdjust", {0, 1, 2}, 0, true},
      {"mnuEffects", {3, 4, 5, 6, 7, 8, 9}, 3, true},
      {"mnuReduceColors", {10}, 10, false},
  };
  for (const Case& C : Cases) {
    Run(C.Command, [&](TfrmPreviews* D) {
      std::set<Integer> Shown;
      for (Integer I = 0; I < D->PageControl->PageCount(); ++I)
        if (D->PageControl->Pages(I)->TabVisible()) Shown.insert(I);
      EXPECT_EQ(Shown, C.Visible) << C.Command;
      EXPECT_EQ(D->PageControl->ActivePageIndex(), C.Active) << C.Command;
      EXPECT_EQ(D->btnApply->Visible(), C.ApplyShown);
      EXPECT_EQ(D->Button6->Visible(), C.ApplyShown);
      // The original view holds the picture, the result view what it shows.
      EXPECT_EQ(D->IE1->GetIEBitmap()->Width(), 24);
      EXPECT_GT(D->IE2->GetIEBitmap()->Width(), 0);
      EXPECT_TRUE(D->IE2->GetProc()->CanUndo());
      return static_cast<Integer>(mrCancel);
    });
  }
}

TEST_F(Previews, OkWithoutAChangeOnAnAdjustmentPageIsCancel) {
  TfrmChild* C = Fixture();
  const TPixels Before = Pixels(C->IE1->GetIEBitmap());
  for (TTabSheet* TfrmPreviews::*Tab : {&TfrmPreviews::Tab1, &TfrmPreviews::Tab2, &TfrmPreviews::Tab3}) {
    Integer Result = -1;
    Run("mnuAdjust", [&](TfrmPreviews* D) {
      Page(D, D->*Tab);
      return Result = Ok(D);
    });
    EXPECT_EQ(Result, mrCancel);
  }
  EXPECT_TRUE(Same(Pixels(C->IE1->GetIEBitmap()), Before));
  EXPECT_FALSE(C->Modified);
  // On the other pages OK applies the defaults as they are.
  Run("mnuEffects", [&](TfrmPreviews* D) {
    EXPECT_EQ(D->btnOK->ModalResult(), mrOk);
    return Ok(D);
  });
  EXPECT_FALSE(Same(Pixels(C->IE1->GetIEBitmap()), Before));
  Form->mnuUndoClick(Form);
  EXPECT_TRUE(Same(Pixels(C->IE1->GetIEBitmap()), Before));
}

// Return typed in a page's box is OK, as in the other dialogs: the key
// filter turns its character into one the box ignores, and the key goes to
// the dialog's default button, which applies what the box holds.
class PreviewsReturn : public Previews, public ::testing::WithParamInterface<const char*> {};

TEST_P(PreviewsReturn, InAPagesBoxIsOk) {
  TEdit* TfrmPreviews::*Box = std::string(GetParam()) == "mnuAdjust" ? &TfrmPreviews::E37 : &TfrmPreviews::E17;
  TfrmChild* C = Fixture();
  const TPixels Before = Pixels(C->IE1->GetIEBitmap());
  Integer Result = -1;
  Run(GetParam(), [&](TfrmPreviews* D) {
    TEdit* E = D->*Box;
    GtTestActivate(D->Handle());
    E->SetFocus();
    GtTestPump(10);
    EXPECT_EQ(GetFocus(), E->Handle());
    GtTestType(E->Handle(), {{'A', 1, gmkCtrl}, {'2', u'2'}, {VK_RETURN, u'\r'}});
    GtTestPump(10);
    return Result = D->ModalResult();
  });
  EXPECT_EQ(Result, mrOk);
  EXPECT_FALSE(Same(Pixels(C->IE1->GetIEBitmap()), Before));
}

INSTANTIATE_TEST_SUITE_P(GammaAndColors, PreviewsReturn, ::testing::Values("mnuAdjust", "mnuReduceColors"));

TEST_F(Previews, ApplyTwiceKeepsOneUndoStepAndCancelRestores) {
  TfrmChild* C = Fixture();
  const TPixels Before = Pixels(C->IE1->GetIEBitmap());
  for (Integer Ending : {mrOk, mrCancel}) {
    TPixels Applied;
    Run("mnuAdjust", [&](TfrmPreviews* D) {
      Page(D, D->Tab3);
      D->TB6->SetPosition(40);
      D->Button6Click(D->Button6);
      EXPECT_TRUE(D->btnApply->Enabled());
      D->btnApplyClick(D->btnApply);
      EXPECT_FALSE(D->btnApply->Enabled());
      D->TB7->SetPosition(-30);
      D->Button6Click(D->Button6);
      D->btnApplyClick(D->btnApply);
      Applied = Pixels(C->IE1->GetIEBitmap());
      EXPECT_EQ(C->IE1->GetProc()->GetUndoCount(), 1);
      return Ending == mrOk ? Ok(D) : static_cast<Integer>(mrCancel);
    });
    if (Ending == mrOk) {
      EXPECT_TRUE(Same(Pixels(C->IE1->GetIEBitmap()), Applied));
      EXPECT_EQ(C->IE1->GetProc()->GetUndoCount(), 1);
      EXPECT_TRUE(C->Modified);
      Form->mnuUndoClick(Form);
      C->Changed(false);
    } else {
      EXPECT_FALSE(C->Modified);
    }
    EXPECT_TRUE(Same(Pixels(C->IE1->GetIEBitmap()), Before));
  }
}

// "<<" makes the previewed result the original: the result view then shows
// that picture with every page back at its defaults, the same pixels it
// showed just before, not the picture the dialog opened with.
TEST_F(Previews, CopyingTheResultToTheOriginalKeepsTheResultShown) {
  Fixture(48, 32, 13);
  Run("mnuAdjust", [&](TfrmPreviews* D) {
    const TPixels Opened = Pixels(D->IE2->GetIEBitmap());
    D->E21->SetText(u"60");
    const TPixels Brighter = Pixels(D->IE2->GetIEBitmap());
    EXPECT_FALSE(Same(Brighter, Opened));
    D->Button6Click(D->Button6);
    EXPECT_EQ(D->E21->Text(), u"0");
    EXPECT_TRUE(Same(Pixels(D->IE2->GetIEBitmap()), Brighter)) << "the result view shows the picture it opened with";
    // A further change starts from the new original.
    D->E21->SetText(u"10");
    const TPixels More = Pixels(D->IE2->GetIEBitmap());
    size_t Lighter = 0;
    for (size_t I = 0; I < More.size(); ++I) Lighter += More[I].r > Brighter[I].r;
    EXPECT_GT(Lighter, More.size() / 2);
    return static_cast<Integer>(mrCancel);
  });
}

TEST_F(Previews, OnlyTheSelectionChanges) {
  TfrmChild* C = Fixture();
  const TPixels Before = Pixels(C->IE1->GetIEBitmap());
  C->IE1->SetSelectionBase(iesbBitmap);
  C->IE1->Select(4, 3, 14, 9, 0);
  C->IE1->SetSelectionBase(iesbClientArea);
  Run("mnuAdjust", [&](TfrmPreviews* D) {
    EXPECT_EQ(D->IE1->GetIEBitmap()->Width(), 10);
    EXPECT_EQ(D->IE1->GetIEBitmap()->Height(), 6);
    Page(D, D->Tab3);
    D->E7->SetText(u"60");
    return Ok(D);
  });
  const TPixels After = Pixels(C->IE1->GetIEBitmap());
  EXPECT_FALSE(C->IE1->Selected());
  for (Integer Y = 0; Y < 16; ++Y)
    for (Integer X = 0; X < 24; ++X) {
      const TRGB A = After[size_t(Y * 24 + X)], B = Before[size_t(Y * 24 + X)];
      const bool Inside = X >= 4 && X < 14 && Y >= 3 && Y < 9;
      const Integer Red = Inside ? std::min(255, B.r + 60) : B.r;
      ASSERT_TRUE(A.r == Red && A.g == B.g && A.b == B.b) << X << "," << Y;
    }
}

TEST_F(Previews, CaptionsTwiceKeepFourMorphItems) {
  TfrmPreviews D(nullptr);
  D.LocalizeCaptions(msEnglish);
  D.LocalizeCaptions(msEnglish);
  EXPECT_EQ(D.LB2->Items()->Count(), 4);
  EXPECT_EQ(D.LB2->Items()->Strings(0), u"Maximum");
  EXPECT_EQ(D.Caption(), u"Preview");
  EXPECT_EQ(D.Gr13->Caption(), u" " + D.Tab13->Caption() + u" ");
  EXPECT_EQ(D.L10->Caption(), u"Zoom: ");
  EXPECT_EQ(D.Tab2->Caption(), u"HSL");
  // "Apply to original image" is wider than its button: it takes two lines.
  WideString Apply = D.btnApply->Caption();
  ASSERT_NE(Apply.find(u'\n'), WideString::npos);
  std::replace(Apply.begin(), Apply.end(), u'\n', u' ');
  EXPECT_EQ(Apply, SetString("Apply"));
  EXPECT_EQ(D.btnReset->Caption(), SetString("Reset"));
}

// The prism in numpy: each channel from its offset, 0 beyond the edges.
const char* const PrismReference = R"(
import sys
import numpy as np
w, h, rx, ry, gx, gy, bx, by = map(int, sys.argv[3:11])
p = np.fromfile(sys.argv[1], 'u1').reshape(h, w, 3)
out = np.zeros_like(p)
for k, (dx, dy) in enumerate(((rx, ry), (gx, gy), (bx, by))):
    out[:h - dy, :w - dx, k] = p[dy:, dx:, k]
out.tofile(sys.argv[2])
)";

TEST_F(Previews, PrismMovesEachChannelByItsOffset) {
  TfrmChild* C = Fixture();
  const std::string Ref = Reference(C, PrismReference, "24 16 3 1 0 5 7 0");
  Run("mnuEffects", [&](TfrmPreviews* D) {
    Page(D, D->Tab6);
    EXPECT_EQ(D->PrismEdits[0]->Text(), u"2");
    const char16_t* Offsets[] = {u"3", u"1", u"0", u"5", u"7", u"0"};
    for (Integer I = 0; I < 6; ++I) D->PrismEdits[I]->SetText(Offsets[I]);
    return Ok(D);
  });
  EXPECT_TRUE(Equal(Pixels(C->IE1->GetIEBitmap()), Ref));
}

// The RGB offsets in numpy: each channel plus its own offset, held to 0..255.
const char* const OffsetsReference = R"(
import sys
import numpy as np
w, h, r, g, b = map(int, sys.argv[3:8])
p = np.fromfile(sys.argv[1], 'u1').astype(np.int64).reshape(h, w, 3)
out = np.clip(p + np.array([r, g, b]), 0, 255)
out.astype('u1').tofile(sys.argv[2])
)";

TEST_F(Previews, RgbOffsetsMoveEachChannelAndHoldItInRange) {
  TfrmChild* C = Fixture(20, 12, 3);
  // Offsets that push some reds over 255 and some greens under 0; an edit
  // beyond the bar's range counts as the bar's end.
  const std::tuple<const char16_t*, const char16_t*, const char16_t*, const char*> Cases[] = {
      {u"120", u"-90", u"7", "120 -90 7"}, {u"-300", u"0", u"255", "-255 0 255"}};
  for (auto [Red, Green, Blue, Args] : Cases) {
    const std::string Ref = Reference(C, OffsetsReference, std::string("20 12 ") + Args);
    Run("mnuAdjust", [&](TfrmPreviews* D) {
      Page(D, D->Tab3);
      D->E7->SetText(Red);
      D->E6->SetText(Green);
      D->E5->SetText(Blue);
      return Ok(D);
    });
    EXPECT_TRUE(Equal(Pixels(C->IE1->GetIEBitmap()), Ref)) << Args;
    Form->mnuUndoClick(Form);
  }
}

// The nine preset filters in numpy, their weights written out in row order:
// neighbours beyond an edge are the edge pixel itself, a sum counts by its
// magnitude, divided (0 as 1) and held to 0..255.
const char* const PresetReference = R"(
import sys
import numpy as np
w, h, index = map(int, sys.argv[3:6])
presets = [
    ([0, 0, 0, 0, 1, 0, 0, 0, 0], 0),
    ([1, 1, 1, 1, 1, 1, 1, 1, 1], 9),
    ([1, 1, 1, 1, -8, 1, 1, 1, 1], 1),
    ([-1, 0, 1, -1, 1, 1, -1, 0, 1], 1),
    ([0, -1, 0, -1, 5, -1, 0, -1, 0], 1),
    ([-1, -1, -1, -1, 9, -1, -1, -1, -1], 1),
    ([1, -2, 1, -2, 5, -2, 1, -2, 1], 1),
    ([1, 1, 1, 1, 1, 1, 1, 1, 1], 10),
    ([1, 2, 1, 2, 4, 2, 1, 2, 1], 16),
]
weights, divisor = presets[index]
p = np.fromfile(sys.argv[1], 'u1').astype(np.int64).reshape(h, w, 3)
e = np.pad(p, ((1, 1), (1, 1), (0, 0)), mode='edge')
s = sum(weights[3 * r + q] * e[r:r + h, q:q + w] for r in range(3) for q in range(3))
out = np.clip(np.abs(s) // (divisor or 1), 0, 255)
out.astype('u1').tofile(sys.argv[2])
)";

TEST_F(Previews, PresetFiltersMatchTheReferenceUpToTheEdges) {
  // A smooth ramp with noise, so that the sums are not all held at 0 or 255.
  TfrmChild* C = Fixture(13, 9, 21);
  for (Integer Y = 0; Y < 9; ++Y) {
    auto* Row = static_cast<TRGB*>(C->IE1->GetIEBitmap()->GetScanline(Y));
    for (Integer X = 0; X < 13; ++X)
      Row[X] = TRGB{Byte(X * 15 + Row[X].r % 24), Byte(Y * 20 + Row[X].g % 24), Byte(128 + Row[X].b % 64)};
  }
  const TPixels Before = Pixels(C->IE1->GetIEBitmap());
  for (Integer Index = 0; Index < 9; ++Index) {
    const std::string Ref = Reference(C, PresetReference, "13 9 " + std::to_string(Index));
    Run("mnuEffects", [&](TfrmPreviews* D) {
      Page(D, D->Tab4);
      D->ListBox1->SetItemIndex(Index);
      D->ListBox1Click(D->ListBox1);
      return Ok(D);
    });
    EXPECT_TRUE(Equal(Pixels(C->IE1->GetIEBitmap()), Ref)) << "preset " << Index;
    Form->mnuUndoClick(Form);
    ASSERT_TRUE(Same(Pixels(C->IE1->GetIEBitmap()), Before));
  }
}

// Brightness, contrast and gamma in numpy: the channel means (row means
// summed, then divided by the height), the contrast around them, the same
// offset on every channel, then the gamma curve, each rounded half to even
// and held to 0..255.
const char* const AdjustReference = R"(
import sys
import numpy as np
w, h, contrast, brightness = map(int, sys.argv[3:7])
gamma = float(sys.argv[7])
p = np.fromfile(sys.argv[1], 'u1').astype(np.int64).reshape(h, w, 3)
i = np.arange(256, dtype=np.float64)
k = contrast / 10 + 1 if contrast >= 0 else 1 - np.sqrt(-contrast) / 10
out = np.empty_like(p)
for c in range(3):
    mean = int(np.sum(p[:, :, c].sum(axis=1) // w) // h)
    t = np.clip(np.round((i - mean) * k + mean), 0, 255)
    t = np.clip(t + brightness, 0, 255)
    t = np.clip(np.round(255 * (t / 255) ** (1 / gamma)), 0, 255)
    out[:, :, c] = t.astype(np.int64)[p[:, :, c]]
out.astype('u1').tofile(sys.argv[2])
)";

TEST_F(Previews, BrightnessContrastGammaMatchTheReference) {
  TfrmChild* C = Fixture(20, 12, 5);
  for (auto [Contrast, Brightness, Gamma] : {std::tuple{30, -20, u"1.6"}, std::tuple{-49, 35, u"0.45"}}) {
    const std::string Ref = Reference(C, AdjustReference, "20 12 " + std::to_string(Contrast) + " " +
                                                              std::to_string(Brightness) + " " + WideToUtf8(Gamma));
    Run("mnuAdjust", [&](TfrmPreviews* D) {
      WideString G = Gamma;
      std::replace(G.begin(), G.end(), u'.', TfrmPreviews::DecimalSeparator());
      D->E1->SetText(IntToStr(Contrast));
      D->E21->SetText(IntToStr(Brightness));
      D->E37->SetText(G);
      EXPECT_EQ(D->TB14->Position(), Integer(Round(StrToFloat(Gamma) * 100)));
      return Ok(D);
    });
    EXPECT_TRUE(Equal(Pixels(C->IE1->GetIEBitmap()), Ref)) << "contrast " << Contrast;
    Form->mnuUndoClick(Form);
  }
}

// The morphing filters against ImageMagick's morphology on a grey picture,
// away from the edges (where the two may treat the outside differently).
TEST_F(Previews, MorphingFiltersAgreeWithImageMagickInside) {
  TfrmChild* C = Fixture(24, 16, 9);
  // Grey pixels: the filters pick whole pixels by their grey value, which
  // for grey equals ImageMagick's channel by channel.
  for (Integer Y = 0; Y < 16; ++Y) {
    auto* Row = static_cast<TRGB*>(C->IE1->GetIEBitmap()->GetScanline(Y));
    for (Integer X = 0; X < 24; ++X) Row[X].g = Row[X].b = Row[X].r;
  }
  const TPixels Before = Pixels(C->IE1->GetIEBitmap());
  const std::string In = Home->Dir.File("in.ppm");
  {
    std::ofstream F(In, std::ios::binary);
    F << "P6\n24 16\n255\n";
    for (const TRGB& P : Before) F << P.r << P.g << P.b;
  }
  const std::pair<Integer, const char*> Kinds[] = {{0, "Dilate"}, {1, "Erode"}, {2, "Open"}, {3, "Close"}};
  for (auto [Kind, Method] : Kinds) {
    const std::string Out = Home->Dir.File(std::string(Method) + ".rgb");
    ASSERT_TRUE(Shell("convert '" + In + "' -morphology " + Method + " Square:1 -depth 8 'rgb:" + Out + "'"));
    Run("mnuEffects", [&](TfrmPreviews* D) {
      Page(D, D->Tab10);
      D->LB2->SetItemIndex(Kind);
      D->E35Change(D->LB2);
      EXPECT_EQ(D->MorphKind, Kind);
      EXPECT_EQ(D->MorphWindow, 1);
      return Ok(D);
    });
    std::ifstream F(Out, std::ios::binary);
    const std::string Ref((std::istreambuf_iterator<char>(F)), {});
    const TPixels After = Pixels(C->IE1->GetIEBitmap());
    ASSERT_EQ(Ref.size(), After.size() * 3);
    Integer Differ = 0;
    for (Integer Y = 2; Y < 14; ++Y)
      for (Integer X = 2; X < 22; ++X) {
        const size_t I = size_t(Y * 24 + X);
        Differ += !(After[I].r == Byte(Ref[I * 3]) && After[I].g == Byte(Ref[I * 3 + 1]) &&
                    After[I].b == Byte(Ref[I * 3 + 2]));
      }
    EXPECT_EQ(Differ, 0) << Method;
    Form->mnuUndoClick(Form);
    EXPECT_TRUE(Same(Pixels(C->IE1->GetIEBitmap()), Before));
  }
}

TEST_F(Previews, EditsAndBarsKeepTheirBounds) {
  Fixture(40, 30);
  Run("mnuEffects", [&](TfrmPreviews* D) {
    // Lens: refraction 1.7 shows as 7; a centre off the picture is held on it.
    Page(D, D->Tab8);
    EXPECT_EQ(D->E31->Text(), u"7");
    EXPECT_DOUBLE_EQ(D->Refraction, 1.7);
    D->E31->SetText(u"12");
    EXPECT_DOUBLE_EQ(D->Refraction, 2.2);
    D->E27->SetText(u"30000");
    D->E28->SetText(u"-4");
    EXPECT_EQ(D->LensX, 39);
    EXPECT_EQ(D->LensY, 0);
    // Light on the bump map likewise; its defaults come from the picture.
    Page(D, D->Tab7);
    EXPECT_EQ(D->LightX, 20);
    EXPECT_EQ(D->LightWidth, 20);
    D->E23->SetText(u"500");
    EXPECT_EQ(D->LightY, 29);
    // Wave: a length of 0 is refused.
    Page(D, D->Tab9);
    D->E33->SetText(u"0");
    EXPECT_EQ(D->WaveLength, 10);
    D->E33->SetText(u"25");
    EXPECT_EQ(D->WaveLength, 25);
    return static_cast<Integer>(mrCancel);
  });
  Run("mnuAdjust", [&](TfrmPreviews* D) {
    // A brightness of 500 snaps back to 100 in its edit.
    D->E21->SetText(u"500");
    EXPECT_EQ(D->Brightness, 100);
    EXPECT_EQ(D->E21->Text(), u"100");
    EXPECT_EQ(D->btnOK->ModalResult(), mrOk);
    // Gamma follows its bar at a hundredth.
    D->TB14->SetPosition(250);
    EXPECT_DOUBLE_EQ(D->Gamma, 2.5);
    return static_cast<Integer>(mrCancel);
  });
}

TEST_F(Previews, ReducedColoursAreAtMostTheCount) {
  TfrmChild* C = Fixture(32, 32, 11);
  Run("mnuReduceColors", [&](TfrmPreviews* D) {
    EXPECT_EQ(D->E17->Text(), u"256");
    D->E17->SetText(u"6");
    EXPECT_EQ(D->ReduceColors, 6);
    return Ok(D);
  });
  std::set<uint32_t> Colours;
  for (const TRGB& P : Pixels(C->IE1->GetIEBitmap())) Colours.insert(uint32_t(P.r) << 16 | P.g << 8 | P.b);
  EXPECT_LE(Colours.size(), 6u);
  EXPECT_GT(Colours.size(), 1u);
}

TEST_F(Previews, UserFilterPresetsAndFiles) {
  Fixture();
  const std::string Saved = Home->Dir.File("mine.flt"), Short = Home->Dir.File("short.flt"),
                    Foreign = Home->Dir.File("foreign.flt");
  Run("mnuEffects", [&](TfrmPreviews* D) {
    Page(D, D->Tab4);
    // The edits run down the columns: E9 shows weight 3 (row 1, column 0).
    D->ListBox1->SetItemIndex(3);
    D->ListBox1Click(D->ListBox1);
    const TIEFilter3x3* Emboss = IEGetPredefinedFilter(3);
    if (!Emboss) {
      ADD_FAILURE() << "no predefined filters";
      return static_cast<Integer>(mrCancel);
    }
    EXPECT_EQ(D->FilterEdits[1]->Text(), IntToStr(Emboss->Values[1][0]));
    EXPECT_EQ(D->FilterEdits[3]->Text(), IntToStr(Emboss->Values[0][1]));
    // Typing a weight: the edit's tag names it.
    D->FilterEdits[1]->SetText(u"9");
    EXPECT_EQ(D->UserFilter.Values[1][0], 9);
    D->E20->SetText(u"4");
    EXPECT_EQ(D->UserFilter.Divisor, 4);
    // A filter that cannot be written is reported, not taken for saved;
    // the dialog offers the user's own folder, which the user can write.
    const std::string Blocked = "/proc/gimro-tal-blocked.flt";  // no file can be made there
    Messages.clear();
    GtSetFileDialogHook([&](TGtFileDialogScript& S) {
      S.TypeName(Utf8ToWide(Blocked));
      S.Accept();
    });
    D->Button5Click(D->Button5);
    EXPECT_EQ(D->SaveDialog1->InitialDir(), GtHomeDir());
    EXPECT_EQ(Messages.size(), 1u);
    if (!Messages.empty()) {
      EXPECT_NE(Messages[0].find(u"Error writing file"), WideString::npos) << WideToUtf8(Messages[0]);
      EXPECT_NE(Messages[0].find(Utf8ToWide(Blocked)), WideString::npos);
    }
    Messages.clear();
    // Saved: 1, 3, 3, then nine weights and the divisor, little-endian.
    GtSetFileDialogHook([&](TGtFileDialogScript& S) {
      S.TypeName(Utf8ToWide(Saved));
      S.Accept();
    });
    D->Button5Click(D->Button5);
    EXPECT_TRUE(Messages.empty());
    std::ifstream F(Saved, std::ios::binary);
    const std::string Bytes((std::istreambuf_iterator<char>(F)), {});
    EXPECT_EQ(Bytes.size(), 43u);
    EXPECT_EQ(Bytes.substr(0, 3), std::string("\x01\x03\x03", 3));
    if (Bytes.size() == 43) {
      EXPECT_EQ(Bytes.substr(3 + 3 * 4, 4), std::string("\x09\0\0\0", 4));  // weight 3
      EXPECT_EQ(Bytes.substr(39, 4), std::string("\x04\0\0\0", 4));
    }
    // Back to the preset, then the file is read back.
    D->ListBox1Click(D->ListBox1);
    GtSetFileDialogHook([&](TGtFileDialogScript& S) {
      S.TypeName(Utf8ToWide(Saved));
      S.Accept();
    });
    D->Button4Click(D->Button4);
    EXPECT_EQ(D->UserFilter.Values[1][0], 9);
    EXPECT_EQ(D->FilterEdits[1]->Text(), u"9");
    // A file cut short, or of another kind at full length, leaves the
    // filter and says which file failed.
    const std::pair<std::string, std::string> Bad[] = {
        {Short, std::string("\x01\x03\x03\x05", 4)},
        {Foreign, std::string("\x02\x03\x03", 3) + std::string(40, '\x05')}};
    for (const auto& [Path, Content] : Bad) {
      std::ofstream(Path, std::ios::binary) << Content;
      GtSetFileDialogHook([&](TGtFileDialogScript& S) {
        S.TypeName(Utf8ToWide(Path));
        S.Accept();
      });
      Messages.clear();
      D->Button4Click(D->Button4);
      EXPECT_EQ(D->UserFilter.Values[1][0], 9) << Path;
      EXPECT_EQ(D->UserFilter.Divisor, 4) << Path;
      EXPECT_EQ(Messages.size(), 1u) << Path;
      if (!Messages.empty()) {
        EXPECT_NE(Messages[0].find(Utf8ToWide(Path)), WideString::npos);
      }
    }
    GtSetFileDialogHook(nullptr);
    return static_cast<Integer>(mrCancel);
  });
}

}  // namespace test_frmpreviews
