// The number texts of the information window.
#include "app/main/imageinfo.h"

#include "app/main/uitexts.h"
#include "platform/base/strutils.h"

// Turns numbers known about a picture into short display texts. Each function works from its
// arguments alone and keeps no state, so calls may come in any order. Words fetched through
// SetString come from the interface texts; the others are fixed here. Sizes are cut to whole
// units, so 1536 bytes reads "1 KB (1536 Bytes)".
WideString InfoSizeText(int64_t N) {
  if (N >= 1048576) return IntToStr(N / 1048576) + u" MB (" + IntToStr(N) + u" Bytes)";
  if (N >= 1024) return IntToStr(N / 1024) + u" KB (" + IntToStr(N) + u" Bytes)";
  return IntToStr(N) + u" Bytes";
}

WideString InfoRatioText(int64_t Uncompressed, int64_t FileSize, WideChar DecimalSep) {
  // Also keeps a zero or negative size away from the division below.
  if (FileSize <= 0) return u"-";
  if (Uncompressed < FileSize) return u"1 : 1";
  // Tenths of the ratio, halves to even, in 64 bits so that large pictures stay positive.
  const int64_t Tenths = Round(static_cast<long double>(Uncompressed) * 10 / static_cast<long double>(FileSize));
  // Dividing whole tenths by ten leaves one decimal at most: 1000000 against 300000 gives 33
  // tenths, so 3.3.
  return FloatToStr(static_cast<double>(Tenths) / 10, DecimalSep) + u" : 1";
}

Integer InfoBytesPerPixel(Integer, Integer, bool HasColorMap, bool Bilevel, Integer FileType) {
  // Tested before the colour map, so a PCX with a palette still counts three bytes.
  if (FileType == 19 || FileType == 4) return 3;  // DCX and PCX load as true colour
  return HasColorMap || Bilevel ? 1 : 3;
}

WideString InfoColorDepthText(Integer Samples, Integer Bits) {
  if (Samples == 1 && Bits >= 1 && Bits <= 8) {
    // The test above keeps the shift within 1 to 8; 4 bits give 16 colours.
    return IntToStr(Integer(1) << Bits) + u" " + SetString("Colors") + u" (" + IntToStr(Bits) + u" bit)";
  }
  if (Bits == 8 && Samples == 3) return u"24 bit True Color";
  if (Bits == 8 && Samples == 4) return u"32 bit True Color";
  if (Bits == 8 && Samples == 5) return u"48 bit True Color";
  // Widened before multiplying, so odd header values cannot overflow 32 bits.
  return IntToStr(static_cast<int64_t>(Samples) * Bits) + u" bit";
}

WideString InfoExposureProgramText(Integer Program) {
  switch (Program) {
    case 0: return u"";
    case 1: return SetString("EXIF_M");
    case 2: return SetString("EXIF_P");
    case 3: return SetString("EXIF_A");
    case 4: return SetString("EXIF_S");
    case 5: return u"Program creative (slow program)";
    case 6: return u"Program action (high-speed program)";
    case 7: return u"Portrait mode";
    case 8: return u"Landscape mode";
    default: return IntToStr(Program);
  }
}

WideString InfoPhotometricName(Integer Photometric) {
  static const char16_t* const Names[] = {u"WhiteIsZero", u"BlackIsZero", u"RGB",  u"RGB-PALETTE",
                                          u"TRANSPMASK",  u"CMYK",        u"YCbCr", u"CIELAB"};
  return Photometric >= 0 && Photometric <= 7 ? WideString(Names[Photometric]) : WideString();
}
