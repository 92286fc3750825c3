// The information window's texts as the main window writes them, on pictures
// made by ImageMagick and tagged by exiftool: a flash line only where the
// file has a flash tag, "Yes" only where the flash fired.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/dialogs/frmexif.h"
#include "app/main/uitexts.h"
#include "imaging/io/ziduzuvio.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "tests/app/main/doc_fixture.h"

namespace test_imageinfo {

using apptest::DocumentTest;
using apptest::Shell;

class InfoText : public DocumentTest {
 protected:
  // The memo's lines of the EXIF (Exif true) or general information.
  std::vector<WideString> Lines(bool Exif) {
    if (!Form->frmExif) Form->frmExif = new TfrmExif(Form);
    if (Exif) Form->GetExifInfo();
    else Form->GetImageInfo();
    std::vector<WideString> L;
    TStrings* M = Form->frmExif->Memo1->Lines();
    for (Integer I = 0; I < M->Count(); ++I) L.push_back(M->Strings(I));
    return L;
  }
  static bool Starts(const std::vector<WideString>& L, const WideString& Prefix) {
    return std::any_of(L.begin(), L.end(), [&](const WideString& S) { return S.rfind(Prefix, 0) == 0; });
  }
  static bool Has(const std::vector<WideString>& L, const WideString& Line) {
    return std::find(L.begin(), L.end(), Line) != L.end();
  }
};

TEST_F(InfoText, FlashOnlyWhereTheFileHasTheTag) {
  const WideString Flash = SetString("EXIF_Flash");
  const std::pair<const char*, const char*> Cases[] = {
      {"-EXIF:Flash=1", "EXIF_FlashYes"},
      // 16: the flash was held off and did not fire.
      {"-EXIF:Flash=16", "EXIF_FlashNo"},
      {"-EXIF:Flash=0", "EXIF_FlashNo"},
      {"-EXIF:Make=Maker", nullptr},
  };
  for (auto [Tags, Value] : Cases) {
    SCOPED_TRACE(Tags);
    const std::string P = Make("cam.jpg", "-size 24x16 xc:gray");
    ASSERT_TRUE(Shell(std::string("exiftool -n -q -overwrite_original ") + Tags + " '" + P + "'"));
    TfrmChild* C = Open(P);
    ASSERT_NE(C, nullptr);
    ASSERT_TRUE(C->IE1->GetIO()->Params().EXIF_HASEXIF);
    const std::vector<WideString> L = Lines(true);
    ASSERT_FALSE(L.empty());
    if (Value) EXPECT_TRUE(Has(L, Flash + SetString(Value)));
    else EXPECT_FALSE(Starts(L, Flash));
  }
}

}  // namespace test_imageinfo
