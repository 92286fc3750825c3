// How the shell controls look: the list's sort arrow with themes on and
// off, and compressed and encrypted names in their colours in the list and
// the tree, normal while the options are off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse/shell/shellcontrols_tree.h"
#include "platform/ui/stdctrls/uxtheme.h"
#include "platform/ui/windows/hints.h"
#include "tests/browse/shell/shelllist_fixture.h"
#include "tests/support/wait.h"

namespace shelldraw_tests {

using namespace shelllist_fixture;

// Pixels of a bitmap handle, top-down, 0x00RRGGBB.
std::vector<uint32_t> BitmapPixels(HBITMAP Bitmap, Integer& W, Integer& H) {
  BITMAP b;
  if (!Bitmap || !GetObjectW(Bitmap, sizeof b, &b)) return {};
  W = b.bmWidth;
  H = b.bmHeight;
  BITMAPINFO info;
  info.bmiHeader.biWidth = W;
  info.bmiHeader.biHeight = -H;
  info.bmiHeader.biBitCount = 32;
  std::vector<uint32_t> px(size_t(W) * size_t(H));
  HDC dc = CreateCompatibleDC(nullptr);
  GetDIBits(dc, Bitmap, 0, UINT(H), px.data(), &info, DIB_RGB_COLORS);
  DeleteDC(dc);
  for (uint32_t& p : px) p &= 0xFFFFFF;
  return px;
}

// The rows of the arrow drawn, from the top: how many pixels are not the button face.
std::vector<Integer> ArrowRows(HBITMAP Bitmap) {
  Integer w = 0, h = 0;
  const std::vector<uint32_t> px = BitmapPixels(Bitmap, w, h);
  const COLORREF face = ColorToRGB(clBtnFace);
  const uint32_t faceRgb = (uint32_t(GetRValue(face)) << 16) | (uint32_t(GetGValue(face)) << 8) | GetBValue(face);
  std::vector<Integer> rows;
  for (Integer y = 0; y < h; ++y) {
    Integer n = 0;
    for (Integer x = 0; x < w; ++x) n += px[size_t(y * w + x)] != faceRgb;
    rows.push_back(n);
  }
  return rows;
}

struct THeader {
  Integer Format = 0;
  HBITMAP Bitmap = nullptr;
};

THeader HeaderOf(TCustomListView* List, Integer Column) {
  HDITEMW hd;
  hd.mask = HDI_FORMAT | HDI_BITMAP;
  SendMessage(List->HeaderHandle(), HDM_GETITEMW, WPARAM(Column), reinterpret_cast<LPARAM>(&hd));
  return {hd.fmt & (HDF_SORTUP | HDF_SORTDOWN | HDF_BITMAP | HDF_BITMAP_ON_RIGHT), hd.hbm};
}

constexpr Integer kArrowBits = HDF_BITMAP | HDF_BITMAP_ON_RIGHT;

TEST_F(TShellListTest, TheSortArrowIsTheHeadersWithThemesAndOurPictureWithout) {
  T.File("a.txt");
  T.File("b.txt");
  TNsShellList* list = MakeList(vsReport);
  list->SetPath(T.WPath(""));
  ASSERT_GE(list->Columns()->Count(), 2);
  ASSERT_EQ(list->SortColumn(), 0);
  // Themes off: an arrow pointing up (widening downwards) on the sort column only.
  THeader h = HeaderOf(list, 0);
  EXPECT_EQ(h.Format, kArrowBits);
  std::vector<Integer> rows = ArrowRows(h.Bitmap);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_LT(rows.front(), rows.back());
  EXPECT_EQ(HeaderOf(list, 1).Format, 0);
  list->SetSortColumn(0);  // descending
  h = HeaderOf(list, 0);
  EXPECT_EQ(h.Format, kArrowBits);
  rows = ArrowRows(h.Bitmap);
  EXPECT_GT(rows.front(), rows.back());
  // Themes on: the header's own arrow, no picture; and back.
  EnableTheming(TRUE);
  EXPECT_EQ(HeaderOf(list, 0).Format, HDF_SORTDOWN);
  list->SetSortColumn(1);
  EXPECT_EQ(HeaderOf(list, 0).Format, 0);
  EXPECT_EQ(HeaderOf(list, 1).Format, HDF_SORTUP);
  EnableTheming(FALSE);
  h = HeaderOf(list, 1);
  EXPECT_EQ(h.Format, kArrowBits);
  rows = ArrowRows(h.Bitmap);
  EXPECT_LT(rows.front(), rows.back());
  EXPECT_EQ(HeaderOf(list, 0).Format, 0);
}

// Pixels of the client rectangle R that are mostly blue, or mostly green.
struct TInk {
  Integer Blue = 0, Green = 0;
};
TInk InkIn(HWND Wnd, const TRect& R) {
  std::vector<uint32_t> px;
  Integer w = 0, h = 0;
  GtTestPump(30);
  TInk ink;
  if (!GtTestGrab(Wnd, px, w, h)) return ink;
  for (Integer y = std::max(0, R.Top); y < std::min(h, R.Bottom); ++y)
    for (Integer x = std::max(0, R.Left); x < std::min(w, R.Right); ++x) {
      const uint32_t p = px[size_t(y * w + x)];
      const Integer r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (b > 150 && r < 90 && g < 90) ++ink.Blue;
      if (g > 80 && r < 60 && b < 60) ++ink.Green;
    }
  return ink;
}

TEST_F(TShellListTest, CompressedAndEncryptedNamesAreColouredWhileTheOptionsAreOn) {
  for (const char* f : {"compressed.txt", "encrypted.txt", "plain.txt", "zboth.txt"}) T.File(f);
  TNsShellList* list = MakeList(vsReport);
  list->SetColorCompressed(true);
  list->SetColorEncrypted(true);
  list->SetPath(T.WPath(""));
  auto item = [&](const std::string& Caption) {
    for (Integer i = 0; i < list->Items()->Count(); ++i)
      if (N(list->Items()->Item(i)->Caption()) == Caption) return list->GetItems()->GetItem(i);
    return static_cast<TNsShellListItem*>(nullptr);
  };
  // The file system reports neither attribute here: the flags are set as the
  // attributes would set them, once the items have been filled.
  auto mark = [&] {
    ASSERT_TRUE(GtTestPumpUntil([&] { return item("zboth.txt") && item("zboth.txt")->ImageIndex() >= 0; },
                                gt_test::kWaitMs));
    item("compressed.txt")->SetCompressed(true);
    item("encrypted.txt")->SetEncrypted(true);
    item("zboth.txt")->SetCompressed(true);
    item("zboth.txt")->SetEncrypted(true);
    list->UpdateItems(0, list->Items()->Count() - 1);
  };
  auto label = [&](const std::string& Caption) { return item(Caption)->DisplayRect(drLabel); };
  mark();
  TInk c = InkIn(list->Handle(), label("compressed.txt"));
  EXPECT_GT(c.Blue, 5);
  EXPECT_EQ(c.Green, 0);
  TInk e = InkIn(list->Handle(), label("encrypted.txt"));
  EXPECT_GT(e.Green, 5);
  EXPECT_EQ(e.Blue, 0);
  TInk both = InkIn(list->Handle(), label("zboth.txt"));  // encrypted wins
  EXPECT_GT(both.Green, 5);
  EXPECT_EQ(both.Blue, 0);
  TInk plain = InkIn(list->Handle(), label("plain.txt"));
  EXPECT_EQ(plain.Blue + plain.Green, 0);
  // The options off: drawn normally although the flags are known.
  list->SetColorCompressed(false);
  list->SetColorEncrypted(false);
  mark();
  for (const char* f : {"compressed.txt", "encrypted.txt", "zboth.txt"}) {
    TInk none = InkIn(list->Handle(), label(f));
    EXPECT_EQ(none.Blue + none.Green, 0) << f;
  }
}

TEST_F(TShellListTest, TheTreeColoursCompressedAndEncryptedFolders) {
  for (const char* d : {"r", "r/compressed", "r/encrypted"}) T.Dir(d);
  auto* tree = new TNsShellTree(Form.get());
  tree->SetBounds(0, 0, 300, 320);
  tree->SetParent(Form.get());
  tree->SetRootedAtFileSystemFolder(T.WPath("r"));
  TNsShellTreeNode* root = tree->GetRootNode();
  ASSERT_EQ(root->Count(), 2);
  TNsShellTreeNode* compressed = root->ChildAt(0);
  TNsShellTreeNode* encrypted = root->ChildAt(1);
  ASSERT_TRUE(GtTestPumpUntil([&] { return encrypted->ImageIndex() >= 0; }, gt_test::kWaitMs));
  auto mark = [&] {
    compressed->Flags |= 0x04;
    encrypted->Flags |= 0x08;
    InvalidateRect(tree->Handle(), nullptr, TRUE);
  };
  mark();
  EXPECT_EQ(InkIn(tree->Handle(), compressed->DisplayRect(true)).Blue, 0);  // options off by default
  tree->SetOption(TNsShellTree::toColorCompressed, true);
  tree->SetOption(TNsShellTree::toColorEncrypted, true);
  ASSERT_TRUE(GtTestPumpUntil([&] { return encrypted->ImageIndex() >= 0; }, gt_test::kWaitMs));
  mark();
  EXPECT_GT(InkIn(tree->Handle(), compressed->DisplayRect(true)).Blue, 5);
  const TInk e = InkIn(tree->Handle(), encrypted->DisplayRect(true));
  EXPECT_GT(e.Green, 5);
  EXPECT_EQ(e.Blue, 0);
}

// The parent entry's hint is the shown folder; a file's tells its details.
TEST_F(TShellListTest, ItemHintsNameTheFolderOrTheObjectsDetails) {
  T.Dir("sub");
  T.File("sub/notes.txt", "12345");
  TNsShellList* list = MakeList(vsReport);
  list->SetShowParentFolder(true);
  list->SetShowHint(true);
  list->SetPath(T.WPath("sub"));
  ASSERT_EQ(Captions(list), (std::vector<std::string>{" .. ", "notes.txt"}));
  GtTestHintManualClock(true);
  auto hintAt = [&](Integer Index) {
    const TRect r = list->Items()->Item(Index)->DisplayRect(drLabel);
    GtTestMouse(list->Handle(), gmaMove, gmbNone, r.Left + 2, (r.Top + r.Bottom) / 2);
    GtTestHintAdvance(600);
    return N(GtTestHintText());
  };
  EXPECT_EQ(hintAt(0), T.Path("sub/"));
  const std::string tip = hintAt(1);  // leaving the first row's rectangle asks again
  GtTestHintManualClock(false);
  EXPECT_NE(tip.find("Size: "), std::string::npos) << tip;
  EXPECT_NE(tip.find("Type: "), std::string::npos) << tip;
  EXPECT_NE(tip.find("Date modified: "), std::string::npos) << tip;
}

}  // namespace shelldraw_tests
