// The pieces of the information window's text that follow from numbers
// alone: sizes, the compression ratio, the colour depth, the flash and the
// exposure program.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

// "N MB (N Bytes)", "N KB (N Bytes)" or "N Bytes", by whole mebibytes and kibibytes.
WideString InfoSizeText(int64_t N);
// The uncompressed size against the file size: "-" for an empty file, "1 : 1"
// when the file is larger, else the ratio to one decimal + " : 1".
WideString InfoRatioText(int64_t Uncompressed, int64_t FileSize, WideChar DecimalSep);
// Bytes a pixel takes in memory for the uncompressed size: one for a
// palette or a bilevel picture, else three; three for the formats that
// always load as true colour (DCX and PCX). The samples do not count.
Integer InfoBytesPerPixel(Integer Samples, Integer Bits, bool HasColorMap, bool Bilevel, Integer FileType);
// The colour depth after the label: "256 Colors (8 bit)" for one sample of
// 1 to 8 bits, "24 bit True Color" for 3 samples of 8 bits, "32 bit True
// Color" for 4 and "48 bit True Color" for 5; else the bits of a pixel and
// " bit" ("48 bit" for 3 samples of 16 bits).
WideString InfoColorDepthText(Integer Samples, Integer Bits);
// Whether an EXIF flash value reads as "Yes": its lowest bit says the flash
// fired; the other bits tell of its mode, its return light and red-eye
// reduction (16, the usual "off, did not fire", reads "No").
inline bool ExifFlashFired(Integer Flash) { return (Flash & 1) != 0; }
// The exposure program's text; "" for 0.
WideString InfoExposureProgramText(Integer Program);
// A TIFF photometric interpretation's name; "" outside 0..7.
WideString InfoPhotometricName(Integer Photometric);
