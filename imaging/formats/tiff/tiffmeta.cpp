// TIFF metadata in both directions. Every block read from the file is sized
// in 64 bits and must lie inside the stream; EXIF values keep their sign
// where the EXIF types are signed (exposure bias, shutter speed and
// brightness are SRATIONAL), so a camera's -0.7 EV stays -0.7.
#include "imaging/formats/tiff/tiffmeta.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/meta/iemetarecords.h"
#include "imaging/core/color/ieicc.h"
#include "imaging/io/ieprobes.h"

namespace tiffmeta {
namespace {

// EXIF sub-directory tags.
enum : Word {
  kExposureTime = 33434,
  kFNumber = 33437,
  kExposureProgram = 34850,
  kISOSpeedRatings = 34855,
  kExifVersion = 36864,
  kDateTimeOriginal = 36867,
  kDateTimeDigitized = 36868,
  kComponentsConfiguration = 37121,
  kCompressedBitsPerPixel = 37122,
  kShutterSpeedValue = 37377,
  kApertureValue = 37378,
  kBrightnessValue = 37379,
  kExposureBiasValue = 37380,
  kMaxApertureValue = 37381,
  kSubjectDistance = 37382,
  kMeteringMode = 37383,
  kLightSource = 37384,
  kFlash = 37385,
  kFocalLength = 37386,
  kMakerNote = 37500,
  kUserComment = 37510,
  kSubSecTime = 37520,
  kSubSecTimeOriginal = 37521,
  kSubSecTimeDigitized = 37522,
  kFlashpixVersion = 40960,
  kColorSpace = 40961,
  kExifImageWidth = 40962,
  kExifImageHeight = 40963,
  kRelatedSoundFile = 40964,
  kFocalPlaneXResolution = 41486,
  kFocalPlaneYResolution = 41487,
  kFocalPlaneResolutionUnit = 41488,
  kExposureIndex = 41493,
  kSensingMethod = 41495,
  kFileSource = 41728,
  kSceneType = 41729,
  kExposureMode = 41986,
  kWhiteBalance = 41987,
  kDigitalZoomRatio = 41988,
  kFocalLengthIn35mmFilm = 41989,
  kSceneCaptureType = 41990,
  kGainControl = 41991,
  kContrast = 41992,
  kSaturation = 41993,
  kSharpness = 41994,
  kSubjectDistanceRange = 41996,
  kImageUniqueID = 42016,
  // The five XP text tags have consecutive numbers, and both directions rely on it: ReadMainTags
  // and TIFFWriteEXIFTags add 0 to 4 to this one for title, comment, author, keywords and subject,
  // so the subject is 40095.
  kXPTitle = 40091,
};

// Both codes contain NULs, so a string must be built from them with the explicit length 8. Built
// from the pointer alone it would stop at the first NUL, giving 7 characters here and 5 for the
// ASCII code, and no comparison with a code from a file would match.
const char kUnicodeCode[] = "UNICODE\0";   // 8 bytes with the closing NUL
const char kAsciiCode[] = "ASCII\0\0\0";  // 8 bytes

// The result points into Dir.Entries, so it is good only while that directory lives unchanged.
// Null means the tag is absent, which lets callers tell a missing tag from one that holds zero.
const TTIFFEntry* Find(const TTIFFDirectory& Dir, Word Tag) {
  const Integer i = TIFFFindTag(Dir, Tag);
  return i < 0 ? nullptr : &Dir.Entries[static_cast<size_t>(i)];
}

// Item Index of a rational tag, signed when the file says SRATIONAL; SHORT
// and LONG values count too (some writers store integral values so).
Double Rational(const TTIFFDirectory& Dir, Word Tag, int64_t Index, Double Default) {
  const TTIFFEntry* e = Find(Dir, Tag);
  // An entry with Count 0 fails this test for every index, so it reads like a missing tag. Index
  // is 64 bits wide, so the comparison with the unsigned Count is made without wrapping.
  if (!e || Index < 0 || Index >= e->Count) return Default;
  // Default passes through an integer here, so only whole defaults survive; the callers in this
  // file use 0.0 and -1.0.
  if (e->Type == IETIFFTYPE_SHORT || e->Type == IETIFFTYPE_LONG)
    return Double(TIFFGetArrayItem(Dir, Tag, Index, int64_t(Default)));
  if (e->Type != IETIFFTYPE_RATIONAL && e->Type != IETIFFTYPE_SRATIONAL) return Default;
  // A rational takes 8 bytes and cannot fit the 4-byte value field, so Value is an offset from
  // Base even for a single item. Item 2, such as the seconds of a latitude, starts 16 bytes into
  // the block. A read that comes up short yields Default.
  Byte b[8];
  if (IEReadAt(Dir.Stream, Dir.Base + int64_t(e->Value) + 8 * Index, b, 8) != 8) return Default;
  const Cardinal num = TIFFGet32(b, Dir.LittleEndian), den = TIFFGet32(b + 4, Dir.LittleEndian);
  if (e->Type == IETIFFTYPE_SRATIONAL) {
    // The same 32 bits are taken as two's complement: a numerator of 0xFFFFFFF9 over 10 gives -7 /
    // 10 = -0.7, where the unsigned path would give 429496728.9. A zero denominator returns the
    // numerator instead of dividing, so 0/0 reads as 0.
    const int32_t n = static_cast<int32_t>(num), d = static_cast<int32_t>(den);
    return d == 0 ? Double(n) : Double(n) / Double(d);
  }
  return den == 0 ? Double(num) : Double(num) / Double(den);
}

// One integer value; byte types take their first byte, whatever the
// file's byte order put into the value field.
Integer Int(const TTIFFDirectory& Dir, Word Tag, Integer Default) {
  const TTIFFEntry* e = Find(Dir, Tag);
  // An entry without values has nothing in its value field to read, so it counts as absent.
  if (!e || e->Count == 0) return Default;
  switch (e->Type) {
    case IETIFFTYPE_BYTE:
    case IETIFFTYPE_UNDEFINED:
    case IETIFFTYPE_SBYTE: {
      Byte b[4];
      // Value was loaded as one number in the file's byte order, so storing it in the same order
      // restores the four original bytes. In an "MM" file the bytes 03 00 00 00 load as
      // 0x03000000, and b[0] is 3 again; masking the low byte of Value would give 0.
      TIFFPut32(b, e->Value, Dir.LittleEndian);
      return e->Type == IETIFFTYPE_SBYTE ? static_cast<int8_t>(b[0]) : b[0];
    }
    case IETIFFTYPE_SSHORT:
      // The cast to 16 bits brings the sign back: 0xFFFF becomes -1 rather than 65535.
      return static_cast<int16_t>(TIFFGetArrayItem(Dir, Tag, 0, Default));
    case IETIFFTYPE_SHORT:
    case IETIFFTYPE_LONG:
    case IETIFFTYPE_SLONG:
      return static_cast<Integer>(TIFFGetInteger(Dir, Tag, Default));
    default:
      // Text, rationals and floating-point types are not converted; the caller gets its default.
      return Default;
  }
}

AnsiString Str(const TTIFFDirectory& Dir, Word Tag) {
  AnsiString s;
  TIFFGetString(Dir, Tag, s);
  return s;
}

// A Windows XP text tag: UTF-16LE bytes, usually closed by a zero word.
WideString XPText(const TTIFFDirectory& Dir, Word Tag) {
  const std::vector<Byte> raw = TIFFReadTagBytes(Dir, Tag);
  WideString w;
  // An oversized text is dropped whole rather than cut short.
  if (raw.size() > TIFFMaxStringLength) return w;
  // The low byte comes first even in an "MM" file, because these tags hold plain bytes that the
  // file's byte order does not touch: 41 00 is 'A' either way. An odd last byte is ignored, so 5
  // bytes give 2 characters.
  for (size_t i = 0; i + 1 < raw.size(); i += 2) w.push_back(static_cast<char16_t>(raw[i] | raw[i + 1] << 8));
  while (!w.empty() && w.back() == 0) w.pop_back();
  return w;
}

// The value bytes (at most 4) of a version or reference tag.
AnsiString ValueBytes(const TTIFFDirectory& Dir, Word Tag) {
  AnsiString s;
  TIFFGetValueBytes(Dir, Tag, s);
  return s;
}

// The GPS version's bytes as dotted decimals: 2, 2, 0, 0 -> "2.2.0.0".
AnsiString DottedBytes(const TTIFFDirectory& Dir, Word Tag) {
  const std::vector<Byte> b = TIFFReadTagBytes(Dir, Tag);
  AnsiString s;
  // The limit of 16 bytes is the one WriteGpsDirectory applies when it parses the text back. No
  // bytes give an empty string, and TIFFWriteEXIFTags takes an empty version to mean that no GPS
  // directory is to be written.
  for (size_t i = 0; i < b.size() && i < 16; ++i) {
    if (i) s += '.';
    s += std::to_string(b[i]);
  }
  return s;
}

// Fills the fields that come from the main directory. The defaults double as "not set" marks for
// TIFFWriteEXIFTags, so a default changed here must be changed there too, or absent tags would
// appear in rewritten files.
void ReadMainTags(const TTIFFDirectory& D, TIOParamsVals& P) {
  P.EXIF_MAKE = Str(D, TIFFTAG_MAKE);
  P.EXIF_MODEL = Str(D, TIFFTAG_MODEL);
  P.EXIF_DATETIME = Str(D, TIFFTAG_DATETIME);
  P.EXIF_SOFTWARE = Str(D, TIFFTAG_SOFTWARE);
  P.EXIF_ARTIST = Str(D, TIFFTAG_ARTIST);
  P.EXIF_COPYRIGHT = Str(D, TIFFTAG_COPYRIGHT);
  // The reader hands the resolutions on in pixels per inch, so the unit
  // that goes with them is inches.
  P.EXIF_RESOLUTIONUNIT = Find(D, TIFFTAG_RESOLUTIONUNIT) ? 2 : 0;
  // Absence is -1 because 0 is a rating that gets written; the writer tests for >= 0.
  P.EXIF_XPRATING = Int(D, TIFFTAG_XPRATING, -1);
  P.EXIF_XPTITLE = XPText(D, kXPTitle);
  P.EXIF_XPCOMMENT = XPText(D, kXPTitle + 1);
  P.EXIF_XPAUTHOR = XPText(D, kXPTitle + 2);
  P.EXIF_XPKEYWORDS = XPText(D, kXPTitle + 3);
  P.EXIF_XPSUBJECT = XPText(D, kXPTitle + 4);
  // A missing item becomes -1.0. The writer leaves out an array whose items are all -1.0, and the
  // same holds for the three arrays read below.
  for (Integer i = 0; i < 2; ++i) P.SetEXIFWhitePoint(i, Rational(D, TIFFTAG_WHITEPOINT, i, -1.0));
  for (Integer i = 0; i < 6; ++i)
    P.SetEXIFPrimaryChromaticities(i, Rational(D, TIFFTAG_PRIMARYCHROMATICITIES, i, -1.0));
  for (Integer i = 0; i < 3; ++i) P.SetEXIFYCbCrCoefficients(i, Rational(D, TIFFTAG_YCBCRCOEFFICIENTS, i, -1.0));
  for (Integer i = 0; i < 6; ++i)
    P.SetEXIFReferenceBlackWhite(i, Rational(D, TIFFTAG_REFERENCEBLACKWHITE, i, -1.0));
  // Here 0 stands for "not set", and the writer skips it.
  P.EXIF_YCBCRPOSITIONING = Int(D, TIFFTAG_YCBCRPOSITIONING, 0);
}

// Runs in three steps whose order matters: the marks are emptied, the setters store values and
// mark their tags whether or not the file has them, and the loop below then removes the marks of
// absent tags. That loop runs from the last item down because Delete shifts the items behind it.
// WriteExifDirectory later relies on the marks to tell a stored 0 from a missing tag.
void ReadExifTags(const TTIFFDirectory& D, TIOParamsVals& P) {
  // Without this, marks from an earlier image could survive the pruning if the new directory
  // happens to hold the same tags.
  P.EXIF_TAGSPRESENT.Clear();
  // The setters mark their tags present; only tags the file has stay marked.
  P.SetEXIFExposureTime(Rational(D, kExposureTime, 0, 0.0));
  P.SetEXIFFNumber(Rational(D, kFNumber, 0, 0.0));
  P.SetEXIFExposureProgram(Int(D, kExposureProgram, 0));
  P.SetEXIFISOSpeedRating(0, Integer(TIFFGetArrayItem(D, kISOSpeedRatings, 0, 0)));
  // A 0 in the second slot means there is just one rating; WriteExifDirectory then writes a single
  // SHORT.
  P.SetEXIFISOSpeedRating(1, Integer(TIFFGetArrayItem(D, kISOSpeedRatings, 1, 0)));
  P.EXIF_EXIFVERSION = ValueBytes(D, kExifVersion);
  P.EXIF_DATETIMEORIGINAL = Str(D, kDateTimeOriginal);
  P.EXIF_DATETIMEDIGITIZED = Str(D, kDateTimeDigitized);
  P.SetEXIFCompressedBitsPerPixel(Rational(D, kCompressedBitsPerPixel, 0, 0.0));
  P.SetEXIFShutterSpeedValue(Rational(D, kShutterSpeedValue, 0, 0.0));
  P.SetEXIFApertureValue(Rational(D, kApertureValue, 0, 0.0));
  P.SetEXIFBrightnessValue(Rational(D, kBrightnessValue, 0, 0.0));
  P.SetEXIFExposureBiasValue(Rational(D, kExposureBiasValue, 0, 0.0));
  P.SetEXIFMaxApertureValue(Rational(D, kMaxApertureValue, 0, 0.0));
  P.SetEXIFSubjectDistance(Rational(D, kSubjectDistance, 0, 0.0));
  P.SetEXIFMeteringMode(Int(D, kMeteringMode, 0));
  P.SetEXIFLightSource(Int(D, kLightSource, 0));
  P.SetEXIFFlash(Int(D, kFlash, 0));
  P.SetEXIFFocalLength(Rational(D, kFocalLength, 0, 0.0));
  P.EXIF_SUBSECTIME = Str(D, kSubSecTime);
  P.EXIF_SUBSECTIMEORIGINAL = Str(D, kSubSecTimeOriginal);
  P.EXIF_SUBSECTIMEDIGITIZED = Str(D, kSubSecTimeDigitized);
  P.EXIF_FLASHPIXVERSION = ValueBytes(D, kFlashpixVersion);
  P.SetEXIFColorSpace(Int(D, kColorSpace, 0));
  P.SetEXIFExifImageWidth(Int(D, kExifImageWidth, 0));
  P.SetEXIFExifImageHeight(Int(D, kExifImageHeight, 0));
  P.EXIF_RELATEDSOUNDFILE = Str(D, kRelatedSoundFile);
  P.SetEXIFFocalPlaneXResolution(Rational(D, kFocalPlaneXResolution, 0, 0.0));
  P.SetEXIFFocalPlaneYResolution(Rational(D, kFocalPlaneYResolution, 0, 0.0));
  P.SetEXIFFocalPlaneResolutionUnit(Int(D, kFocalPlaneResolutionUnit, 0));
  P.SetEXIFExposureIndex(Rational(D, kExposureIndex, 0, 0.0));
  P.SetEXIFSensingMethod(Int(D, kSensingMethod, 0));
  P.SetEXIFFileSource(Int(D, kFileSource, 0));
  P.SetEXIFSceneType(Int(D, kSceneType, 0));
  // From here on the numeric fields are assigned directly and use -1 for absence instead of a
  // presence mark, since 0 is an ordinary value for many of them, such as automatic exposure or
  // white balance. The writer tests for the same -1.
  P.EXIF_EXPOSUREMODE = Int(D, kExposureMode, -1);
  P.EXIF_WHITEBALANCE = Int(D, kWhiteBalance, -1);
  P.EXIF_DIGITALZOOMRATIO = Rational(D, kDigitalZoomRatio, 0, -1.0);
  P.EXIF_FOCALLENGTHIN35MMFILM = Int(D, kFocalLengthIn35mmFilm, -1);
  P.EXIF_SCENECAPTURETYPE = Int(D, kSceneCaptureType, -1);
  P.EXIF_GAINCONTROL = Int(D, kGainControl, -1);
  P.EXIF_CONTRAST = Int(D, kContrast, -1);
  P.EXIF_SATURATION = Int(D, kSaturation, -1);
  P.EXIF_SHARPNESS = Int(D, kSharpness, -1);
  P.EXIF_SUBJECTDISTANCERANGE = Int(D, kSubjectDistanceRange, -1);
  P.EXIF_IMAGEUNIQUEID = Str(D, kImageUniqueID);
  // Keep only the marks of tags the directory really holds.
  for (Integer i = P.EXIF_TAGSPRESENT.Count() - 1; i >= 0; --i)
    if (TIFFFindTag(D, static_cast<Word>(P.EXIF_TAGSPRESENT.GetItem(i))) < 0) P.EXIF_TAGSPRESENT.Delete(i);

  const std::vector<Byte> comment = TIFFReadTagBytes(D, kUserComment);
  // Find separates a missing tag from one that is there but gave no bytes. The latter still goes
  // to TIFFDecodeUserComment, which reports the UNICODE code and an empty text; a missing or
  // oversized comment leaves the code empty as well.
  if (Find(D, kUserComment) && comment.size() <= TIFFMaxStringLength) {
    TIFFDecodeUserComment(comment.data(), comment.size(), D.LittleEndian, P.EXIF_USERCOMMENTCODE,
                          P.EXIF_USERCOMMENT);
  } else {
    P.EXIF_USERCOMMENTCODE.clear();
    P.EXIF_USERCOMMENT.clear();
  }

  // Cleared before any test, so a file without a usable note does not keep the note of the
  // previous one.
  P.EXIF_MAKERNOTE.Clear();
  if (const TTIFFEntry* e = Find(D, kMakerNote)) {
    // The sum is formed in 64 bits, so a large offset plus Base cannot wrap round to a position
    // inside the stream. It is an offset only when Count is above 4, since shorter values sit in
    // the entry itself, hence the first test below. The Seek must land exactly there because
    // ReadFromStream is handed the stream without a position.
    const int64_t at = D.Base + int64_t(e->Value);
    // Only the offset was ever checked; the whole note must lie in the
    // stream, or a hostile count asks for gigabytes.
    if (e->Count > 4 && e->Count <= 0x7FFFFFFF && at + int64_t(e->Count) <= D.Stream->Size() &&
        D.Stream->Seek(at, soBeginning) == at)
      P.EXIF_MAKERNOTE.ReadFromStream(D.Stream, Integer(e->Count), D.LittleEndian);
  }
}

// The bare numbers are tags of the GPS directory, which has its own numbering starting at 0, so
// they mean nothing in the other directories. Coordinates and the time are one entry of three
// rationals: 48/1, 51/1, 2952/100 is read as 48, 51 and 29.52. There are no presence marks here;
// missing numbers become 0.0.
void ReadGpsTags(const TTIFFDirectory& D, TIOParamsVals& P) {
  P.EXIF_GPSVERSIONID = DottedBytes(D, 0);
  P.EXIF_GPSLATITUDEREF = ValueBytes(D, 1);
  P.EXIF_GPSLATITUDEDEGREES = Rational(D, 2, 0, 0.0);
  P.EXIF_GPSLATITUDEMINUTES = Rational(D, 2, 1, 0.0);
  P.EXIF_GPSLATITUDESECONDS = Rational(D, 2, 2, 0.0);
  P.EXIF_GPSLONGITUDEREF = ValueBytes(D, 3);
  P.EXIF_GPSLONGITUDEDEGREES = Rational(D, 4, 0, 0.0);
  P.EXIF_GPSLONGITUDEMINUTES = Rational(D, 4, 1, 0.0);
  P.EXIF_GPSLONGITUDESECONDS = Rational(D, 4, 2, 0.0);
  // This reference is a number in a byte, not a letter like the others. It is kept as decimal
  // text, so "0" means the tag is there and an empty string means it is not.
  P.EXIF_GPSALTITUDEREF = Find(D, 5) ? std::to_string(Int(D, 5, 0)) : AnsiString();
  P.EXIF_GPSALTITUDE = Rational(D, 6, 0, 0.0);
  P.EXIF_GPSTIMESTAMPHOUR = Rational(D, 7, 0, 0.0);
  P.EXIF_GPSTIMESTAMPMINUTE = Rational(D, 7, 1, 0.0);
  P.EXIF_GPSTIMESTAMPSECOND = Rational(D, 7, 2, 0.0);
  P.EXIF_GPSSATELLITES = Str(D, 8);
  P.EXIF_GPSSTATUS = ValueBytes(D, 9);
  P.EXIF_GPSMEASUREMODE = ValueBytes(D, 10);
  P.EXIF_GPSDOP = Rational(D, 11, 0, 0.0);
  P.EXIF_GPSSPEEDREF = ValueBytes(D, 12);
  P.EXIF_GPSSPEED = Rational(D, 13, 0, 0.0);
  P.EXIF_GPSTRACKREF = ValueBytes(D, 14);
  P.EXIF_GPSTRACK = Rational(D, 15, 0, 0.0);
  P.EXIF_GPSIMGDIRECTIONREF = ValueBytes(D, 16);
  P.EXIF_GPSIMGDIRECTION = Rational(D, 17, 0, 0.0);
  P.EXIF_GPSMAPDATUM = Str(D, 18);
  P.EXIF_GPSDESTLATITUDEREF = ValueBytes(D, 19);
  P.EXIF_GPSDESTLATITUDEDEGREES = Rational(D, 20, 0, 0.0);
  P.EXIF_GPSDESTLATITUDEMINUTES = Rational(D, 20, 1, 0.0);
  P.EXIF_GPSDESTLATITUDESECONDS = Rational(D, 20, 2, 0.0);
  P.EXIF_GPSDESTLONGITUDEREF = ValueBytes(D, 21);
  P.EXIF_GPSDESTLONGITUDEDEGREES = Rational(D, 22, 0, 0.0);
  P.EXIF_GPSDESTLONGITUDEMINUTES = Rational(D, 22, 1, 0.0);
  P.EXIF_GPSDESTLONGITUDESECONDS = Rational(D, 22, 2, 0.0);
  P.EXIF_GPSDESTBEARINGREF = ValueBytes(D, 23);
  P.EXIF_GPSDESTBEARING = Rational(D, 24, 0, 0.0);
  P.EXIF_GPSDESTDISTANCEREF = ValueBytes(D, 25);
  P.EXIF_GPSDESTDISTANCE = Rational(D, 26, 0, 0.0);
  P.EXIF_GPSDATESTAMP = Str(D, 29);
}

void ReadBlocks(const TTIFFDirectory& D, TIOParamsVals& P) {
  // TIFFReadTagBytes sizes every block in 64 bits and returns nothing for
  // one that does not lie wholly inside the stream.
  const std::vector<Byte> iptc = TIFFReadTagBytes(D, TIFFTAG_IPTC);
  // Emptied even when the file has no IPTC block, so entries of an earlier image do not remain.
  P.IPTC_LIST.Clear();
  // The upper limit keeps the cast to Integer from turning a huge size into a negative one; the
  // annotation and ICC blocks below are guarded the same way.
  if (!iptc.empty() && iptc.size() <= 0x7FFFFFFF) P.IPTC_LIST.LoadFromBuffer(iptc.data(), Integer(iptc.size()));
  if (const TTIFFEntry* e = Find(D, TIFFTAG_XMP)) {
    // With any other field type XMP_INFO is left as it was.
    if (e->Type == IETIFFTYPE_BYTE || e->Type == IETIFFTYPE_UNDEFINED) {
      const std::vector<Byte> xmp = TIFFReadTagBytes(D, TIFFTAG_XMP);
      P.XMP_INFO.assign(xmp.begin(), xmp.end());
    }
  }
  // When a file carries both annotation tags, the second one wins. TIFFWriteMetadataTags writes
  // under the first.
  const Word annotTag = Find(D, TIFFTAG_IMAGINGANNOT2) ? TIFFTAG_IMAGINGANNOT2 : TIFFTAG_IMAGINGANNOT;
  const std::vector<Byte> annot = TIFFReadTagBytes(D, annotTag);
  if (!annot.empty() && annot.size() <= 0x7FFFFFFF) {
    // The annotation object is asked for only once there is data for it, and cleared so that the
    // loaded objects replace the old ones instead of joining them.
    TIEImagingAnnot* a = P.GetImagingAnnot();
    a->Clear();
    a->LoadFromBuffer(annot.data(), Integer(annot.size()));
  }
  const std::vector<Byte> icc = TIFFReadTagBytes(D, TIFFTAG_ICCPROFILE);
  if (!icc.empty() && icc.size() <= 0x7FFFFFFF)
    P.GetInputICCProfile()->LoadFromBuffer(icc.data(), Integer(icc.size()));
}

// --- writing ---------------------------------------------------------------------

bool Marked(const TIOParamsVals& P, Word Tag) { return P.EXIF_TAGSPRESENT.IndexOf(Tag) >= 0; }

// Splits each unit by shifting, so the result is low byte first on any host. "Hi" with ClosingZero
// gives 48 00 69 00 00 00, which XPText reads back as "Hi" after dropping the zero.
std::vector<Byte> UTF16LE(const WideString& W, bool ClosingZero) {
  std::vector<Byte> b;
  b.reserve(W.size() * 2 + 2);
  for (char16_t c : W) {
    b.push_back(static_cast<Byte>(c));
    b.push_back(static_cast<Byte>(c >> 8));
  }
  if (ClosingZero) b.insert(b.end(), 2, 0);
  return b;
}

// Reference texts keep the closing NUL they were read with ("N\0"); one
// set without it gets it, as EXIF asks for.
void RefText(TTagList& T, Word Tag, const AnsiString& S) {
  // An empty reference gets no entry at all, rather than one holding a lone NUL.
  if (S.empty()) return;
  AnsiString v = S;
  // The NUL is part of the count: "N" is written as 2 bytes, and "N\0" from a file also stays at 2
  // instead of growing with each rewrite.
  if (v.back() != '\0') v.push_back('\0');
  T.Bytes(Tag, IETIFFTYPE_ASCII, v.data(), v.size());
}

// Puts the three numbers under one entry in the order in which ReadGpsTags picks them up as items
// 0, 1 and 2.
void Rational3(TTagList& T, Word Tag, Double A, Double B, Double C) {
  const double v[3] = {A, B, C};
  T.Rationals(Tag, v, 3);
}

void WriteUserComment(TTagList& T, const TIOParamsVals& P) {
  if (P.EXIF_USERCOMMENT.empty()) return;
  // Text without a code is written as UNICODE, which loses no characters.
  AnsiString code = P.EXIF_USERCOMMENTCODE.empty() ? AnsiString(kUnicodeCode, 8) : P.EXIF_USERCOMMENTCODE;
  // The reader takes the first 8 bytes as the code whatever they are, so a code of another length
  // would shift the text. Such a comment is not written.
  if (code.size() != 8) return;
  std::vector<Byte> b(code.begin(), code.end());
  if (code == AnsiString(kUnicodeCode, 8)) {
    // "Hi" makes 8 + 4 + 2 = 14 bytes here, against 8 + 2 + 1 = 11 with the ASCII code. The
    // closing zero is stripped again by TIFFDecodeUserComment.
    const std::vector<Byte> text = UTF16LE(P.EXIF_USERCOMMENT, true);
    b.insert(b.end(), text.begin(), text.end());
  } else {
    // ASCII and every other code: the text as 8-bit characters, which is
    // how the reader takes any code but UNICODE.
    for (char16_t c : P.EXIF_USERCOMMENT) b.push_back(c < 256 ? static_cast<Byte>(c) : Byte('?'));
    if (code == AnsiString(kAsciiCode, 8)) b.push_back(0);
  }
  T.Bytes(kUserComment, IETIFFTYPE_UNDEFINED, b.data(), b.size());
}

// Collects the EXIF entries in t, writes the directory last and returns its offset for the
// caller's EXIF pointer, or 0 after an abort. The entries are added grouped by kind, not by
// ascending tag number as TIFF wants them in a directory, so the order of the calls here is not
// the order to expect in the file.
Cardinal WriteExifDirectory(TStream* S, int64_t Base, TIOParamsVals& P, TIEProgressRec& Progress, bool ForJPEG) {
  TTagList t(S, Base, Progress);
  // Y, Cb, Cr: the order of compressed JPEG data, which EXIF requires to be
  // stated.
  if (ForJPEG) {
    // The closing 0 says that there is no fourth component.
    const Byte components[4] = {1, 2, 3, 0};
    t.Bytes(kComponentsConfiguration, IETIFFTYPE_UNDEFINED, components, 4);
  }
  struct TRat {
    Word Tag;
    Double Value;
    bool Signed;
  };
  // The presence mark decides, not the value, so an exposure bias of 0.0 that was read or set is
  // written while one never touched is not. The three fields flagged true can be negative and go
  // out as SRATIONAL, the type by which Rational() knows to restore the sign.
  const TRat rats[] = {
      {kExposureTime, P.EXIF_EXPOSURETIME, false},
      {kFNumber, P.EXIF_FNUMBER, false},
      {kCompressedBitsPerPixel, P.EXIF_COMPRESSEDBITSPERPIXEL, false},
      {kShutterSpeedValue, P.EXIF_SHUTTERSPEEDVALUE, true},
      {kApertureValue, P.EXIF_APERTUREVALUE, false},
      {kBrightnessValue, P.EXIF_BRIGHTNESSVALUE, true},
      {kExposureBiasValue, P.EXIF_EXPOSUREBIASVALUE, true},
      {kMaxApertureValue, P.EXIF_MAXAPERTUREVALUE, false},
      {kSubjectDistance, P.EXIF_SUBJECTDISTANCE, false},
      {kFocalLength, P.EXIF_FOCALLENGTH, false},
      {kFocalPlaneXResolution, P.EXIF_FOCALPLANEXRESOLUTION, false},
      {kFocalPlaneYResolution, P.EXIF_FOCALPLANEYRESOLUTION, false},
      {kExposureIndex, P.EXIF_EXPOSUREINDEX, false},
  };
  for (const TRat& r : rats)
    if (Marked(P, r.Tag)) t.Rationals(r.Tag, &r.Value, 1, r.Signed);
  const std::pair<Word, Integer> shorts[] = {
      {kExposureProgram, P.EXIF_EXPOSUREPROGRAM}, {kMeteringMode, P.EXIF_METERINGMODE},
      {kLightSource, P.EXIF_LIGHTSOURCE},         {kFlash, P.EXIF_FLASH},
      {kColorSpace, P.EXIF_COLORSPACE},           {kExifImageWidth, P.EXIF_EXIFIMAGEWIDTH},
      {kExifImageHeight, P.EXIF_EXIFIMAGEHEIGHT}, {kFocalPlaneResolutionUnit, P.EXIF_FOCALPLANERESOLUTIONUNIT},
      {kSensingMethod, P.EXIF_SENSINGMETHOD},
  };
  for (const auto& [tag, v] : shorts)
    if (Marked(P, tag)) t.Short(tag, static_cast<Word>(v));
  for (const auto& [tag, v] : {std::pair<Word, Integer>{kFileSource, P.EXIF_FILESOURCE}, {kSceneType, P.EXIF_SCENETYPE}})
    if (Marked(P, tag)) {
      // The value is narrowed into a byte of its own because its address is passed on; the first
      // byte of an Integer would depend on the host's byte order. Int() reads it back from the
      // first byte of the value field.
      const Byte b = static_cast<Byte>(v);
      t.Bytes(tag, IETIFFTYPE_UNDEFINED, &b, 1);
    }
  // Ratings {100, 200} give one entry with two SHORTs, {100, 0} a single SHORT, and {0, 0} no
  // entry.
  if (P.EXIF_ISOSPEEDRATINGS[1] != 0)
    t.Shorts(kISOSpeedRatings, {Word(P.EXIF_ISOSPEEDRATINGS[0]), Word(P.EXIF_ISOSPEEDRATINGS[1])});
  else if (P.EXIF_ISOSPEEDRATINGS[0] != 0)
    t.Short(kISOSpeedRatings, Word(P.EXIF_ISOSPEEDRATINGS[0]));
  // The two versions are four undefined bytes ("0230"). The EXIF version
  // has its entry even when empty (count 0); an empty Flashpix version is
  // left out.
  if (!P.EXIF_EXIFVERSION.empty())
    t.Bytes(kExifVersion, IETIFFTYPE_UNDEFINED, P.EXIF_EXIFVERSION.data(), std::min<size_t>(4, P.EXIF_EXIFVERSION.size()));
  else
    t.Add(kExifVersion, IETIFFTYPE_UNDEFINED, 0, 0);
  if (!P.EXIF_FLASHPIXVERSION.empty())
    t.Bytes(kFlashpixVersion, IETIFFTYPE_UNDEFINED, P.EXIF_FLASHPIXVERSION.data(),
            std::min<size_t>(4, P.EXIF_FLASHPIXVERSION.size()));
  t.Ascii(kDateTimeOriginal, P.EXIF_DATETIMEORIGINAL);
  t.Ascii(kDateTimeDigitized, P.EXIF_DATETIMEDIGITIZED);
  t.Ascii(kSubSecTime, P.EXIF_SUBSECTIME);
  t.Ascii(kSubSecTimeOriginal, P.EXIF_SUBSECTIMEORIGINAL);
  t.Ascii(kSubSecTimeDigitized, P.EXIF_SUBSECTIMEDIGITIZED);
  t.Ascii(kRelatedSoundFile, P.EXIF_RELATEDSOUNDFILE);
  t.Ascii(kImageUniqueID, P.EXIF_IMAGEUNIQUEID);
  // These fields have no presence mark; -1 means absent, and 0 is written like any other value.
  const std::pair<Word, Integer> optional[] = {
      {kExposureMode, P.EXIF_EXPOSUREMODE},     {kWhiteBalance, P.EXIF_WHITEBALANCE},
      {kFocalLengthIn35mmFilm, P.EXIF_FOCALLENGTHIN35MMFILM}, {kSceneCaptureType, P.EXIF_SCENECAPTURETYPE},
      {kGainControl, P.EXIF_GAINCONTROL},       {kContrast, P.EXIF_CONTRAST},
      {kSaturation, P.EXIF_SATURATION},         {kSharpness, P.EXIF_SHARPNESS},
      {kSubjectDistanceRange, P.EXIF_SUBJECTDISTANCERANGE},
  };
  for (const auto& [tag, v] : optional)
    if (v != -1) t.Short(tag, static_cast<Word>(v));
  // The exact comparison works because -1.0 is assigned as a marker, never calculated, and has an
  // exact binary form.
  if (P.EXIF_DIGITALZOOMRATIO != -1.0) t.Rational(kDigitalZoomRatio, P.EXIF_DIGITALZOOMRATIO);
  WriteUserComment(t, P);
  if (P.EXIF_MAKERNOTE.TagsStream()->Size() >= 13) {
    // The offset has to be taken before WriteToStream moves the stream past the note. The entry is
    // added only afterwards, when the length is known and something was really written.
    const Cardinal at = t.EvenOffset();
    const Integer n = P.EXIF_MAKERNOTE.WriteToStream(S);
    if (n > 0) t.Add(kMakerNote, IETIFFTYPE_UNDEFINED, Cardinal(n), at);
  }
  // The 0 is no usable offset. TIFFWriteEXIFTags checks Aborted() itself before it stores the
  // result.
  if (Progress.Aborted()) return 0;
  return t.WriteDirectory(0);
}

// Counterpart of ReadGpsTags, with the same bare tag numbers. The numeric fields are written
// unconditionally, so values that were missing when read go out as 0, whereas empty reference
// letters are left out.
Cardinal WriteGpsDirectory(TStream* S, int64_t Base, TIOParamsVals& P, TIEProgressRec& Progress) {
  TTagList t(S, Base, Progress);
  std::vector<Byte> version;
  {
    size_t i = 0;
    const AnsiString& v = P.EXIF_GPSVERSIONID;
    while (i < v.size() && version.size() < 16) {
      Integer n = 0;
      // Tells a real 0 from a pass that found no digits, as happens when the text starts with a
      // separator; otherwise "v2" would yield 0, 2.
      bool digits = false;
      while (i < v.size() && v[i] >= '0' && v[i] <= '9') n = std::min(n * 10 + (v[i++] - '0'), 255), digits = true;
      if (digits) version.push_back(static_cast<Byte>(n));
      while (i < v.size() && (v[i] < '0' || v[i] > '9')) ++i;
    }
  }
  t.Bytes(0, IETIFFTYPE_BYTE, version.data(), version.size());
  RefText(t, 1, P.EXIF_GPSLATITUDEREF);
  Rational3(t, 2, P.EXIF_GPSLATITUDEDEGREES, P.EXIF_GPSLATITUDEMINUTES, P.EXIF_GPSLATITUDESECONDS);
  RefText(t, 3, P.EXIF_GPSLONGITUDEREF);
  Rational3(t, 4, P.EXIF_GPSLONGITUDEDEGREES, P.EXIF_GPSLONGITUDEMINUTES, P.EXIF_GPSLONGITUDESECONDS);
  {
    Integer ref = 0;
    try {
      // stoi throws on text that does not start with a number and on numbers out of range; both
      // end up as 0, the EXIF value for above sea level.
      ref = P.EXIF_GPSALTITUDEREF.empty() ? 0 : std::stoi(P.EXIF_GPSALTITUDEREF);
    } catch (...) {
      ref = 0;
    }
    const Byte b = static_cast<Byte>(ref);
    t.Bytes(5, IETIFFTYPE_BYTE, &b, 1);
  }
  t.Rational(6, P.EXIF_GPSALTITUDE);
  Rational3(t, 7, P.EXIF_GPSTIMESTAMPHOUR, P.EXIF_GPSTIMESTAMPMINUTE, P.EXIF_GPSTIMESTAMPSECOND);
  t.Ascii(8, P.EXIF_GPSSATELLITES);
  RefText(t, 9, P.EXIF_GPSSTATUS);
  RefText(t, 10, P.EXIF_GPSMEASUREMODE);
  t.Rational(11, P.EXIF_GPSDOP);
  RefText(t, 12, P.EXIF_GPSSPEEDREF);
  t.Rational(13, P.EXIF_GPSSPEED);
  RefText(t, 14, P.EXIF_GPSTRACKREF);
  t.Rational(15, P.EXIF_GPSTRACK);
  RefText(t, 16, P.EXIF_GPSIMGDIRECTIONREF);
  t.Rational(17, P.EXIF_GPSIMGDIRECTION);
  t.Ascii(18, P.EXIF_GPSMAPDATUM);
  RefText(t, 19, P.EXIF_GPSDESTLATITUDEREF);
  Rational3(t, 20, P.EXIF_GPSDESTLATITUDEDEGREES, P.EXIF_GPSDESTLATITUDEMINUTES, P.EXIF_GPSDESTLATITUDESECONDS);
  RefText(t, 21, P.EXIF_GPSDESTLONGITUDEREF);
  Rational3(t, 22, P.EXIF_GPSDESTLONGITUDEDEGREES, P.EXIF_GPSDESTLONGITUDEMINUTES, P.EXIF_GPSDESTLONGITUDESECONDS);
  RefText(t, 23, P.EXIF_GPSDESTBEARINGREF);
  t.Rational(24, P.EXIF_GPSDESTBEARING);
  RefText(t, 25, P.EXIF_GPSDESTDISTANCEREF);
  t.Rational(26, P.EXIF_GPSDESTDISTANCE);
  t.Ascii(29, P.EXIF_GPSDATESTAMP);
  if (Progress.Aborted()) return 0;
  return t.WriteDirectory(0);
}

}  // namespace
}  // namespace tiffmeta

using namespace tiffmeta;

void TIFFDecodeUserComment(const Byte* Data, size_t Size, bool LittleEndian, AnsiString& Code, WideString& Text) {
  Text.clear();
  // Eight bytes or fewer hold no text after the code. Data is not touched in this case, so a null
  // pointer with Size 0 is fine, as ReadExifTags may pass for an empty block.
  if (Size <= 8) {
    Code.assign(kUnicodeCode, 8);
    return;
  }
  Code.assign(reinterpret_cast<const char*>(Data), 8);
  if (Code == AnsiString(kUnicodeCode, 8)) {
    // Raw bytes in the file's byte order: a trailing 0 high byte is part of
    // the last character, not padding.
    for (size_t i = 8; i + 1 < Size; i += 2)
      Text.push_back(static_cast<char16_t>(LittleEndian ? Data[i] | Data[i + 1] << 8 : Data[i] << 8 | Data[i + 1]));
  } else {
    // Any other code, known or not, is read as one character per byte, mirroring WriteUserComment.
    // Zeros at the end are then stripped for both forms, while those inside the text stay.
    for (size_t i = 8; i < Size; ++i) Text.push_back(static_cast<char16_t>(Data[i]));
  }
  while (!Text.empty() && Text.back() == 0) Text.pop_back();
}

// The order counts: ReadExifTags rebuilds EXIF_TAGSPRESENT from scratch, so marks set earlier by
// the main tags do not last, and the writer judges those fields by their default values instead.
// IPTC, XMP, annotations and the ICC profile come from the main directory as well.
void TIFFReadMetadata(const TTIFFDirectory& MainDir, const TTIFFDirectory& ExifDir, const TTIFFDirectory& GpsDir,
                      TIOParamsVals& Params) {
  ReadMainTags(MainDir, Params);
  ReadExifTags(ExifDir, Params);
  ReadGpsTags(GpsDir, Params);
  ReadBlocks(MainDir, Params);
}

// Adds the main-directory entries to the caller's list and writes the EXIF and GPS directories to
// the stream on the way. After an abort it returns early with the list incomplete, so the caller
// has to check Progress before using it.
void TIFFWriteEXIFTags(TTagList& Tags, TStream* Stream, int64_t Base, TIOParamsVals& Params,
                       TIEProgressRec& Progress, bool ForJPEG) {
  TIOParamsVals& P = Params;
  Tags.Ascii(TIFFTAG_IMAGEDESCRIPTION, P.EXIF_IMAGEDESCRIPTION);
  if (P.EXIF_XRESOLUTION != 0) Tags.Rational(TIFFTAG_XRESOLUTION, P.EXIF_XRESOLUTION);
  if (P.EXIF_YRESOLUTION != 0) Tags.Rational(TIFFTAG_YRESOLUTION, P.EXIF_YRESOLUTION);
  // Only 1 to 8 are defined orientations; anything else, such as an unset 0, is written as 1, the
  // upright image.
  Tags.Short(TIFFTAG_ORIENTATION, static_cast<Word>(P.TIFF_ORIENTATION >= 1 && P.TIFF_ORIENTATION <= 8 ? P.TIFF_ORIENTATION : 1));
  // Unit 2 is inches, matching the pixels per inch in which the resolutions are held.
  Tags.Short(TIFFTAG_RESOLUTIONUNIT, 2);
  Tags.Ascii(TIFFTAG_SOFTWARE, P.EXIF_SOFTWARE);
  if (P.EXIF_XPRATING >= 0) Tags.Short(TIFFTAG_XPRATING, static_cast<Word>(P.EXIF_XPRATING));
  // The order must follow the tag numbers, because the loop derives each tag from the position in
  // this array.
  const WideString* xp[] = {&P.EXIF_XPTITLE, &P.EXIF_XPCOMMENT, &P.EXIF_XPAUTHOR, &P.EXIF_XPKEYWORDS,
                            &P.EXIF_XPSUBJECT};
  for (Word i = 0; i < 5; ++i)
    if (!xp[i]->empty()) {
      const std::vector<Byte> b = UTF16LE(*xp[i], true);
      Tags.Bytes(static_cast<Word>(kXPTitle + i), IETIFFTYPE_BYTE, b.data(), b.size());
    }
  Tags.Ascii(TIFFTAG_ARTIST, P.EXIF_ARTIST);
  Tags.Ascii(TIFFTAG_MAKE, P.EXIF_MAKE);
  Tags.Ascii(TIFFTAG_MODEL, P.EXIF_MODEL);
  Tags.Ascii(TIFFTAG_DATETIME, P.EXIF_DATETIME);
  // True as soon as one item differs from the -1.0 that ReadMainTags uses for missing values; the
  // array is then written whole.
  auto any = [](const auto& A) { return std::any_of(A.begin(), A.end(), [](Double v) { return v != -1.0; }); };
  if (any(P.EXIF_WHITEPOINT))
    Tags.Rationals(TIFFTAG_WHITEPOINT, P.EXIF_WHITEPOINT.data(), 2);
  if (P.EXIF_YCBCRPOSITIONING != 0) Tags.Short(TIFFTAG_YCBCRPOSITIONING, static_cast<Word>(P.EXIF_YCBCRPOSITIONING));
  if (any(P.EXIF_PRIMARYCHROMATICITIES))
    Tags.Rationals(TIFFTAG_PRIMARYCHROMATICITIES, P.EXIF_PRIMARYCHROMATICITIES.data(), 6);
  if (any(P.EXIF_YCBCRCOEFFICIENTS)) Tags.Rationals(TIFFTAG_YCBCRCOEFFICIENTS, P.EXIF_YCBCRCOEFFICIENTS.data(), 3);
  if (any(P.EXIF_REFERENCEBLACKWHITE))
    Tags.Rationals(TIFFTAG_REFERENCEBLACKWHITE, P.EXIF_REFERENCEBLACKWHITE.data(), 6);
  Tags.Ascii(TIFFTAG_COPYRIGHT, P.EXIF_COPYRIGHT);
  // The sub-directory has to be in the stream first, because the entry in the main directory holds
  // its offset. The abort test in between keeps a 0 from being stored as that offset.
  const Cardinal exif = WriteExifDirectory(Stream, Base, P, Progress, ForJPEG);
  if (Progress.Aborted()) return;
  Tags.Long(TIFFTAG_EXIFIFD, exif);
  // The version alone decides whether there is a GPS directory. Coordinates set without a version
  // are not written.
  if (!P.EXIF_GPSVERSIONID.empty()) {
    const Cardinal gps = WriteGpsDirectory(Stream, Base, P, Progress);
    if (Progress.Aborted()) return;
    Tags.Long(TIFFTAG_GPSIFD, gps);
  }
}

void TIFFWriteMetadataTags(TTagList& Tags, TIOParamsVals& Params) {
  if (Params.IPTC_LIST.GetCount() > 0) {
    std::vector<Byte> b;
    Params.IPTC_LIST.SaveToBuffer(b, false);
    if (!b.empty()) {
      // Stored as LONGs: the block is padded to whole LONGs so that the
      // count covers bytes that are really there.
      b.resize((b.size() + 3) / 4 * 4, 0);
      // Count is in LONGs, not bytes: a list of 10 bytes is padded to 12 and counted as 3. A block
      // of exactly 4 bytes goes into the value field itself, as TIFF requires for values that fit,
      // and a longer one is stored apart and referred to by offset.
      Tags.Add(TIFFTAG_IPTC, IETIFFTYPE_LONG, Cardinal(b.size() / 4),
               b.size() <= 4 ? TIFFGet32(b.data(), true) : Tags.Block(b.data(), b.size()));
    }
  }
  // BYTE is one of the two types that ReadBlocks accepts for XMP.
  if (!Params.XMP_INFO.empty()) Tags.Bytes(TIFFTAG_XMP, IETIFFTYPE_BYTE, Params.XMP_INFO.data(), Params.XMP_INFO.size());
  // The pointer is null until annotations are first needed, and an object without entries produces
  // no tag either.
  if (Params.IMAGING_ANNOTATIONS && !Params.IMAGING_ANNOTATIONS->Objects.empty()) {
    std::vector<Byte> b;
    Params.IMAGING_ANNOTATIONS->SaveToBuffer(b);
    Tags.Bytes(TIFFTAG_IMAGINGANNOT, IETIFFTYPE_BYTE, b.data(), b.size());
  }
  // Only borrowed; Params keeps ownership of the profile. The null test has to come first in the
  // condition below, and a profile that reports itself as applied is not embedded.
  TIEICC* icc = Params.INPUTICCPROFILE.get();
  if (icc && icc->IsValid() && !icc->Applied() && icc->RawLength() > 0)
    Tags.Bytes(TIFFTAG_ICCPROFILE, IETIFFTYPE_UNDEFINED, icc->Raw(), size_t(icc->RawLength()));
}
