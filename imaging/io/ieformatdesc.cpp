// The built-in formats, one row each. Rows of formats whose module is not
// built yet keep their registry entry and route their loads and saves to a
// refusal, so that the system answers for them as it always has.
#include "imaging/io/ieformatdesc.h"

#include <algorithm>
#include <cstring>

#include "imaging/io/iejpeg.h"
#include "imaging/io/iejpeg2000.h"
#include "imaging/io/ienativecodecs.h"
#include "imaging/io/iepng.h"
#include "imaging/io/ieprobes.h"
#include "imaging/io/ietiffcodec.h"
#include "platform/base/strutils.h"

namespace {

// Compares the first Count bytes at Start with a fixed pattern. The callers pass the length
// themselves because some patterns end in a zero that strlen would not count: "JFIF\0" with 5
// demands the zero byte after the letters too.
bool Signature(TStream* S, int64_t Start, const char* Bytes, int64_t Count) {
  // Room for the longest pattern: Count must not exceed 8. The callers here pass 2 to 5.
  Byte h[8];
  // The length test has to come first. A short read leaves part of the buffer unset, and comparing
  // it would give a random answer; a stream that ends early simply does not match.
  return IEReadAt(S, Start, h, Count) == Count && std::memcmp(h, Bytes, Count) == 0;
}

// The 12-byte stream headers and the fixed signatures. The size thresholds
// are part of the behaviour: a stream of 12 bytes or fewer never matches a
// stream header.
bool SniffJFIFHeader(TStream* S, int64_t Start, int64_t Size) { return Size > 12 && Signature(S, Start, "JFIF\0", 5); }
// Three letters are enough to accept both GIF87a and GIF89a. The 13 bytes are the signature with
// version (6) and the logical screen descriptor (7); a stream of exactly that length holds no
// image and is refused.
bool SniffGIF(TStream* S, int64_t Start, int64_t Size) { return Size > 13 && Signature(S, Start, "GIF", 3); }
// Cannot clash with the older header tested next: the fourth byte is '2' here and zero there, so
// at most one of the two matches.
bool SniffPCX2Header(TStream* S, int64_t Start, int64_t Size) { return Size > 12 && Signature(S, Start, "PCX2\0", 5); }
// The threshold is lower than for the other stream headers: 5 bytes are enough here, where PCX2
// needs at least 13.
bool SniffOldPCXHeader(TStream* S, int64_t Start, int64_t Size) { return Size > 4 && Signature(S, Start, "PCX\0", 4); }
// The bitmap file header takes 14 bytes, so something must follow it. Two letters are a weak
// signature, yet this test has order 5 and wins over the tests with higher orders whenever a
// stream starts with them.
bool SniffBM(TStream* S, int64_t Start, int64_t Size) { return Size > 14 && Signature(S, Start, "BM", 2); }
// A PCX file header: manufacturer 10, version up to 5, run-length encoding 1
// and 1, 2, 4 or 8 bits per plane. The last two keep a TGA whose image ID is
// 10 bytes long (its first byte is 10, its second 0 or 1) out.
bool SniffPCXFile(TStream* S, int64_t Start, int64_t Size) {
  // Only the first four header bytes matter for the decision.
  Byte h[4];
  // A PCX header is 128 bytes long, so a stream of that size or less has no pixels. For example
  // 10, 5, 1, 8 is accepted, while a colour-mapped TGA starting 10, 1, 1, 0 passes the first three
  // byte tests and fails on the fourth.
  return Size > 128 && IEReadAt(S, Start, h, 4) == 4 && h[0] == 10 && h[1] <= 5 && h[2] == 1 &&
         (h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8);
}
// Looks for the word TIFF as a stream header put in front of the data, not for the II or MM a TIFF
// file itself starts with. Those files are left to SniffTIFF, two orders later.
bool SniffTIFFHeader(TStream* S, int64_t Start, int64_t Size) { return Size > 12 && Signature(S, Start, "TIFF\0", 5); }

// The codecs' own probes, which read at the stream position.
bool SniffHDPhoto(TStream* S, int64_t, int64_t) { return IEProbeHDPhoto(S); }
// A TIFF that is not a camera raw.
bool SniffTIFF(TStream* S, int64_t, int64_t) { return IEProbeTIFF(S) && !IEProbeTIFFRaw(S); }
// The PNG signature alone is 8 bytes. The size test goes first, so the probe is not run on a
// stream that could hold nothing more.
bool SniffPNG(TStream* S, int64_t, int64_t Size) { return Size > 8 && IEProbePNG(S); }
// As with the other probes that take only the stream, the start offset is ignored: the result is
// right only when the caller has already put the stream at the start of the picture, as
// IESniffBuiltIn does before each test.
bool SniffDICOM(TStream* S, int64_t, int64_t) { return IEProbeDICOM(S); }
// Icon and cursor files share one layout and differ in the type word, 1 for an icon and 2 for a
// cursor. That is why they have separate tests and file types.
bool SniffICO(TStream* S, int64_t, int64_t) { return IEProbeICO(S); }
bool SniffCUR(TStream* S, int64_t, int64_t) { return IEProbeCUR(S); }
// A TGA has no signature at its start. Its order, 14, lets the tests for fixed signatures such as
// BM (5) and PNG (10) answer first; moving it forward could let it claim files of other formats.
bool SniffTGA(TStream* S, int64_t, int64_t) { return IEProbeTGA(S); }
bool SniffPNM(TStream* S, int64_t, int64_t) { return IEProbePNM(S); }
// JP2 is the boxed file and J2K the bare code stream. Both rows use the same read routine, but
// they are told apart here because each type has its own write routine.
bool SniffJP2(TStream* S, int64_t, int64_t) { return IEProbeJP2(S); }
bool SniffJ2K(TStream* S, int64_t, int64_t) { return IEProbeJ2K(S); }
// A hit gives a file type that IEBuiltInFormatEntries leaves out, so code that uses the sniffed
// type must be ready to find no registry entry for it.
bool SniffAVI(TStream* S, int64_t, int64_t) { return IEProbeAVI(S); }
bool SniffDCX(TStream* S, int64_t, int64_t) { return IEProbeDCX(S); }
bool SniffWMF(TStream* S, int64_t, int64_t) { return IEProbeWMF(S); }
bool SniffEMF(TStream* S, int64_t, int64_t) { return IEProbeEMF(S); }
bool SniffPSD(TStream* S, int64_t, int64_t) { return IEProbePSD(S); }
// This and the next two tests recognise the library's own containers of objects and layers, whose
// rows route loading through ierLayered and name no codec.
bool SniffIEV(TStream* S, int64_t, int64_t) { return IEIsVectorObjectsStream(S); }
bool SniffLYR(TStream* S, int64_t, int64_t) { return IEIsLayersStream(S); }
bool SniffALL(TStream* S, int64_t, int64_t) { return IEIsImageWithObjectsStream(S); }
// A JPEG start of image within the first bytes: the last built-in test,
// because many formats may hold one.
bool SniffJPEGStart(TStream* S, int64_t, int64_t) { return IEProbeJPEG(S, true) >= 0; }
// Has the highest order in the table, 28, so it is reached only when no earlier test has claimed
// the stream.
bool SniffRAW(TStream* S, int64_t, int64_t) { return IEProbeRAW(S); }

// A row names only what differs from the defaults of TIEFormatDescriptor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
std::vector<TIEFormatDescriptor> BuildDescriptors() {
  // clang-format off
  return {
      {.FileType = ieftTIFF, .FullName = "TIFF", .Extensions = "TIF;TIFF;FAX;G3N;G3F;XIF", .DialogPages = 8,
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .Magic = "TIFF", .SyncFile = true, .SyncStream = true, .Resolution = true, .NameAfterFinish = true,
       .Sniff = {{7, SniffTIFFHeader}, {9, SniffTIFF}},
       .Codec = {IETIFFReadRoutine, IETIFFWriteRoutine}},
      {.FileType = ieftGIF, .FullName = "CompuServe GIF", .Extensions = "GIF", .DialogPages = 16,
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .Resolution = true, .NameAfterFinish = true, .GIFBackground = true,
       .Sniff = {{2, SniffGIF}},
       .Codec = {IEGIFReadRoutine, IEGIFWriteRoutine}},
      {.FileType = ieftJPEG, .FullName = "JPEG", .Extensions = "JPG;JPEG;JPE;JIF", .DialogPages = 4,
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .Magic = "JFIF", .HeaderAlways = true, .SyncFile = true, .SyncStream = true, .Resolution = true,
       .SaveAs24 = true,
       .Sniff = {{1, SniffJFIFHeader}, {26, SniffJPEGStart}},
       // The markers (resolution, IPTC, EXIF, XMP) are rebuilt from the parameters before writing.
       .Codec = {IEJpegReadRoutine, IEJpegWriteRoutine, IEUpdateJPEGMarkers}},
      {.FileType = ieftPCX, .FullName = "PCX - PaintBrush", .Extensions = "PCX", .DialogPages = 64,
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .Magic = "PCX2", .SyncFile = true, .SyncStream = true, .Resolution = true, .NameAfterFinish = true,
       .SaveAs24 = true, .HeaderOnlyWhenWritten = true,
       .Sniff = {{3, SniffPCX2Header}, {4, SniffOldPCXHeader}, {6, SniffPCXFile}},
       .Codec = {IEPCXReadRoutine, IEPCXWriteRoutine}},
      {.FileType = ieftBMP, .FullName = "BMP - Windows Bitmap", .Extensions = "BMP;DIB;RLE", .DialogPages = 32,
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .SyncFile = true, .SyncStream = true, .Resolution = true, .NameAfterFinish = true,
       .Sniff = {{5, SniffBM}},
       .Codec = {IEBMPReadRoutine, IEBMPWriteRoutine}},
      {.FileType = ieftBMPRAW, .FullName = "Camera RAW", .Extensions = "",
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierGeneric,
       .Codec = {IEBMPRAWReadRoutine, nullptr}},
      {.FileType = ieftICO, .FullName = "ICO - Windows Icon", .Extensions = "ICO",
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .SyncFile = true, .Resolution = true, .SaveAs24 = true,
       .Sniff = {{12, SniffICO}},
       .Codec = {IEICOReadRoutine, IEICOWriteRoutine}},
      {.FileType = ieftCUR, .FullName = "CUR - Windows Cursor", .Extensions = "CUR",
       .CanRead = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierGeneric,
       .SyncFile = true, .Resolution = true,
       .Sniff = {{13, SniffCUR}},
       .Codec = {IECURReadRoutine, nullptr}},
      {.FileType = ieftPNG, .FullName = "PNG - Portable Network Graphics", .Extensions = "PNG", .DialogPages = 128,
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .SyncFile = true, .SyncStream = true, .Resolution = true, .PNGBackground = true,
       .Sniff = {{10, SniffPNG}},
       .Codec = {IEPngReadRoutine, IEPngWriteRoutine}},
      {.FileType = ieftDICOM, .FullName = "DICOM Bitmap", .Extensions = "DCM;DIC;DICOM",
       .CanRead = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierGeneric,
       .Sniff = {{11, SniffDICOM}},
       .Codec = {IEDICOMReadRoutine, nullptr}},
      {.FileType = ieftWMF, .FullName = "WMF - Windows Metafile", .Extensions = "WMF",
       .CanRead = true,
       .FileLoad = ierGeneric, .StreamLoad = ierGeneric, .Save = ierGeneric,
       .Sniff = {{20, SniffWMF}}},
      {.FileType = ieftEMF, .FullName = "EMF - Enhanced Windows Metafile", .Extensions = "EMF",
       .CanRead = true,
       .FileLoad = ierGeneric, .StreamLoad = ierGeneric, .Save = ierGeneric,
       .Sniff = {{21, SniffEMF}}},
      {.FileType = ieftTGA, .FullName = "Targa Bitmap", .Extensions = "TGA;TARGA;VDA;ICB;VST;PIX", .DialogPages = 256,
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .SyncFile = true, .Resolution = true, .SaveAs24 = true,
       .Sniff = {{14, SniffTGA}},
       .Codec = {IETGAReadRoutine, IETGAWriteRoutine}},
      {.FileType = ieftPXM, .FullName = "Portable Pixmap, GrayMap, BitMap", .Extensions = "PXM;PPM;PGM;PBM;PNM",
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .Resolution = true, .SaveAs24 = true,
       .Sniff = {{15, SniffPNM}},
       .Codec = {IEPNMReadRoutine, IEPNMWriteRoutine}},
      {.FileType = ieftWBMP, .FullName = "WBMP - Wireless Bitmap", .Extensions = "WBMP",
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .Codec = {IEWBMPReadRoutine, IEWBMPWriteRoutine}},
      {.FileType = ieftJP2, .FullName = "JPEG2000", .Extensions = "JP2;JPF", .DialogPages = 512,
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .SyncFile = true, .SyncStream = true, .Resolution = true, .SaveAs24 = true,
       .Sniff = {{16, SniffJP2}},
       .Codec = {IEJPEG2000ReadRoutine, IEJP2WriteRoutine}},
      {.FileType = ieftJ2K, .FullName = "JPEG2000 Code Stream", .Extensions = "J2K;JPC;J2C", .DialogPages = 512,
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .SyncFile = true, .SyncStream = true, .Resolution = true, .SaveAs24 = true,
       .Sniff = {{17, SniffJ2K}},
       .Codec = {IEJPEG2000ReadRoutine, IEJ2KWriteRoutine}},
      // By id, a PostScript or PDF file load goes by the file's extension.
      {.FileType = ieftPS, .FullName = "PostScript Level 2", .Extensions = "PS;EPS",
       .CanWrite = true,
       .FileLoad = ierGeneric, .StreamLoad = ierGeneric, .Save = ierMethod,
       .SaveAs24 = true,
       .Codec = {nullptr, IEPostScriptWriteRoutine}},
      {.FileType = ieftPDF, .FullName = "Adobe PDF", .Extensions = "PDF",
       .CanWrite = true,
       .FileLoad = ierGeneric, .StreamLoad = ierGeneric, .Save = ierMethod,
       .SaveAs24 = true,
       .Codec = {nullptr, IEPDFWriteRoutine}},
      {.FileType = ieftDCX, .FullName = "Multipage PCX", .Extensions = "DCX",
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .SyncFile = true, .SyncStream = true, .Resolution = true, .NameAfterFinish = true, .EmptyBeforeSave = true,
       .Sniff = {{19, SniffDCX}},
       .Codec = {IEDCXReadRoutine, IEDCXWriteRoutine}},
      {.FileType = ieftRAW, .FullName = "Camera RAW", .Extensions = "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2",
       .CanRead = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierGeneric,
       // Last of all, after the plug-ins' probes.
       .Sniff = {{28, SniffRAW}},
       .Codec = {IERAWReadRoutine, nullptr}},
      {.FileType = ieftPSD, .FullName = "Photoshop PSD", .Extensions = "PSD",
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .SyncFile = true, .SyncStream = true, .Resolution = true,
       .Sniff = {{22, SniffPSD}},
       .Codec = {IEPSDReadRoutine, IEPSDWriteRoutine}},
      {.FileType = ieftIEV, .FullName = "Vectorial objects", .Extensions = "IEV",
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierLayered, .StreamLoad = ierLayered, .Save = ierGeneric,
       .Sniff = {{23, SniffIEV}}},
      {.FileType = ieftLYR, .FullName = "Layers", .Extensions = "LYR",
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierLayered, .StreamLoad = ierLayered, .Save = ierGeneric,
       .Sniff = {{24, SniffLYR}}},
      {.FileType = ieftALL, .FullName = "Layers and objects", .Extensions = "ALL",
       .CanRead = true, .CanWrite = true,
       .FileLoad = ierLayered, .StreamLoad = ierLayered, .Save = ierGeneric,
       .Sniff = {{25, SniffALL}}},
      // The probe recognises HD Photo content even where the registry has no entry for it.
      {.FileType = ieftHDP, .FullName = "Microsoft HD Photo", .Extensions = "WDP;HDP;JXR",
       .CanRead = true, .CanWrite = true, .NeedsWIC = true,
       .FileLoad = ierMethod, .StreamLoad = ierMethod, .Save = ierMethod,
       .SyncFile = true, .SyncStream = true, .Resolution = true,
       .Sniff = {{8, SniffHDPhoto}},
       .Codec = {IEHDPhotoReadRoutine, IEHDPhotoWriteRoutine}},
      // Video files: recognised by content, loaded by a loader of their own.
      {.FileType = ieftAVI, .Registered = false,
       .Sniff = {{18, SniffAVI}}},
  };
  // clang-format on
}
#pragma GCC diagnostic pop

// One test of the cascade together with the type it stands for. A format with several signatures
// yields several entries: PCX gives three, with orders 3, 4 and 6.
struct TSniffEntry {
  // Position in the cascade, lower first; it is independent of the row's place in the table.
  Integer Order;
  // Receives the stream, the start of the picture and the size. It may move the stream, since
  // IESniffBuiltIn puts the position back.
  bool (*Test)(TStream*, int64_t, int64_t);
  TIEFileType FileType;
};

// Flattens the sniff steps of the descriptor rows into one list sorted by order. A format's tests
// need not be neighbours: JPEG has order 1 for its stream header and 26 for the loose search, with
// the other formats' tests between them.
const std::vector<TSniffEntry>& SniffCascade() {
  // Built on the first call and kept for the life of the program. The language makes this
  // initialisation run once even when several threads arrive together.
  static const std::vector<TSniffEntry> cascade = [] {
    std::vector<TSniffEntry> c;
    // A step enters only with a positive order and a test, so a row without steps, such as WBMP or
    // PDF, is never found by content. Unregistered rows are not filtered out here.
    for (const TIEFormatDescriptor& d : IEFormatDescriptors())
      for (const TIESniffStep& s : d.Sniff)
        if (s.Order > 0 && s.Test) c.push_back({s.Order, s.Test, d.FileType});
    // The orders in the table are distinct today. Should two rows ever share one, the stable sort
    // keeps them in table order, so the outcome stays predictable.
    std::stable_sort(c.begin(), c.end(), [](const TSniffEntry& a, const TSniffEntry& b) { return a.Order < b.Order; });
    return c;
  }();
  return cascade;
}

}  // namespace

// The table is created on first use, so code that runs during static initialisation can already
// call this. It does not change afterwards, which keeps references and pointers into it valid.
const std::vector<TIEFormatDescriptor>& IEFormatDescriptors() {
  static const std::vector<TIEFormatDescriptor> table = BuildDescriptors();
  return table;
}

// A linear search; the first row with the type wins. The pointer belongs to the table and must not
// be deleted. Rows that are not registered or need WIC are found as well.
const TIEFormatDescriptor* IEFindFormatDescriptor(TIEFileType FileType) {
  for (const TIEFormatDescriptor& d : IEFormatDescriptors())
    if (d.FileType == FileType) return &d;
  // Reached for ieftUnknown and for any type without a row here, so callers have to test the
  // result.
  return nullptr;
}

// Makes a fresh set of registry entries on each call, in table order, and hands their ownership to
// the caller. Changing an entry does not touch the descriptor it came from.
std::vector<std::unique_ptr<TIEFileFormatInfo>> IEBuiltInFormatEntries(bool WICAvailable) {
  std::vector<std::unique_ptr<TIEFileFormatInfo>> list;
  for (const TIEFormatDescriptor& d : IEFormatDescriptors()) {
    // Drops AVI always and HD Photo when WIC is absent. Their tests stay in the cascade, so
    // content can still be recognised as a type that has no entry in this list.
    if (!d.Registered || (d.NeedsWIC && !WICAvailable)) continue;
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FileType = d.FileType;
    info->FullName = W(d.FullName);
    info->Extensions = W(d.Extensions);
    info->InternalFormat = true;
    info->DialogPages = d.DialogPages;
    // The entry receives a placeholder, not the row's codec routine; that one stays in the
    // descriptor. Where a flag is off the routine is not assigned: PDF gets only the writer, DICOM
    // only the reader.
    if (d.CanRead) info->ReadRoutine = IEPlaceholderRead;
    if (d.CanWrite) info->WriteRoutine = IEPlaceholderWrite;
    // Set for each entry, even for formats without a sniff step. The real content tests are run
    // from the cascade by IESniffBuiltIn.
    info->ProbeRoutine = IEPlaceholderProbe;
    list.push_back(std::move(info));
  }
  return list;
}

// Runs one half of the cascade and returns the type of the first test that matches. Two calls,
// with AfterPlugIns false and then true, cover the whole cascade and leave room between them for
// the plug-ins' probes.
TIEFileType IESniffBuiltIn(TStream* Stream, int64_t Start, int64_t Size, bool AfterPlugIns) {
  for (const TSniffEntry& e : SniffCascade()) {
    // False selects the orders up to and including IEPlugInProbeOrder, true those above it. Each
    // entry therefore belongs to exactly one half, and no test runs twice over the two calls.
    if ((e.Order > IEPlugInProbeOrder) != AfterPlugIns) continue;
    // Needed by the tests that read at the current position and ignore Start.
    Stream->SetPosition(Start);
    const bool hit = e.Test(Stream, Start, Size);
    // The result is kept in a variable so that the position is put back on a hit as well as on a
    // miss; the caller can start loading at Start straight away.
    Stream->SetPosition(Start);
    if (hit) return e.FileType;
  }
  // Means only that this half found nothing; the other half may still know the stream.
  return ieftUnknown;
}

// A row without a name is shown by its number, as in "format 12" for type 12. The test reads the
// first character, so FullName may be empty but not null.
WideString IEFormatDisplayName(const TIEFormatDescriptor& Format) {
  return Format.FullName[0] ? W(Format.FullName) : W("format ") + IntToStr(Format.FileType);
}

// Builds the text of a refusal. A null FileName stands for a stream. Reading a.pdf gives: "a.pdf":
// Adobe PDF cannot be read: its reader is not built.
WideString IENotBuiltText(const TIEFormatDescriptor& Format, const WideString* FileName, bool Write) {
  // The brackets around both choices are required: + binds more tightly than ?:, and without them
  // the rest of the sentence would become part of one branch.
  return (FileName ? W("\"") + *FileName + W("\"") : W("the stream")) + W(": ") + IEFormatDisplayName(Format) +
         (Write ? W(" cannot be written: its writer is not built") : W(" cannot be read: its reader is not built"));
}
