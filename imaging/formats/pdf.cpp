// PDF writer: each page is one image XObject drawn by a content stream that
// scales it to the paper's top-left corner; the whole file is serialised in
// one pass at the end, so that pages can be added one by one before it.
#include "imaging/formats/pdf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "imaging/core/base/iehelpers.h"
#include "imaging/core/render/iegeom.h"
#include "imaging/core/base/iestreams.h"
#include "imaging/formats/tiff/ccitt.h"
#include "imaging/formats/pagesource.h"
#include "imaging/io/iejpeg.h"

namespace {

AnsiString IntText(int64_t V) { return std::to_string(V); }

// Arrays and dictionaries own their direct members and release them here. A member marked Shared
// is left alone because it has another owner, and null is accepted.
void FreeMember(TIEPDFObject* O) {
  if (O && !O->Shared) delete O;
}

TIEPDFNameObject* Name(const char* Text) { return new TIEPDFNameObject(Text); }
TIEPDFNumericObject* Num(Double V) { return new TIEPDFNumericObject(V); }
// Copies the object's number at once, so the object must already have gone through
// IEPDFRegisterObject. Generation 0 matches the "0 obj" headers and the 00000 fields that
// IEFinishPDF writes.
TIEPDFRefObject* Ref(const TIEPDFObject* O) { return new TIEPDFRefObject(O->ObjectNumber, 0); }

// A memory stream's bytes.
std::vector<Byte> StreamData(TMemoryStream& S) {
  const Byte* p = static_cast<const Byte*>(S.Memory());
  return std::vector<Byte>(p, p + S.Size());
}

// The CCITT decode parameters that match the encoders' output: rows of
// exactly Columns pixels, no byte alignment, no end-of-block expectations.
TIEPDFDictionaryObject* CCITTParams(Integer K, Integer Columns, Integer Rows) {
  // K tells the filter which coding to expect: -1 is pure two-dimensional Group 4, and a positive
  // value is Group 3 with one- and two-dimensional rows mixed. It has to agree with the encoder
  // the caller ran.
  auto* d = new TIEPDFDictionaryObject;
  d->Set("K", Num(K));
  d->Set("BlackIs1", new TIEPDFBooleanObject(true));
  d->Set("Columns", Num(Columns));
  d->Set("Rows", Num(Rows));
  d->Set("EndOfLine", new TIEPDFBooleanObject(false));
  d->Set("Uncompressed", new TIEPDFBooleanObject(true));
  d->Set("EncodedByteAlign", new TIEPDFBooleanObject(false));
  d->Set("EndOfBlock", new TIEPDFBooleanObject(false));
  return d;
}

// Rows through the TIFF flavour of LZW, which is the one the LZWDecode filter
// reads (early code-width change included).
void LZWRows(TIETIFFLZWCompressFunc Compress, TIEBitmap* Bitmap, Integer RowBytes, bool SwapRB, TMemoryStream& Out) {
  // One state variable accompanies the whole picture, from the first row to the closing call with
  // a null row, which ends the data. RowBytes must be at least three times the width when SwapRB
  // is set.
  void* state = nullptr;
  std::vector<Byte> row(static_cast<size_t>(RowBytes));
  for (Integer y = 0; y < Bitmap->Height(); ++y) {
    const Byte* src = static_cast<const Byte*>(Bitmap->GetScanline(y));
    // The bitmap keeps blue first, while DeviceRGB data have red first, so the outer bytes of each
    // pixel change places in a scratch row and the bitmap stays untouched.
    if (SwapRB) {
      for (Integer x = 0; x < Bitmap->Width(); ++x) {
        row[size_t(x) * 3] = src[x * 3 + 2];
        row[size_t(x) * 3 + 1] = src[x * 3 + 1];
        row[size_t(x) * 3 + 2] = src[x * 3];
      }
    } else {
      std::memcpy(row.data(), src, size_t(RowBytes));
    }
    Compress(row.data(), RowBytes, &Out, state);
  }
  Compress(nullptr, 0, &Out, state);
}

void LocalTime(std::tm& T) {
  // localtime_r fills the caller's struct instead of the static one that localtime shares between
  // threads.
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &T);
}

}  // namespace

// ---------------------------------------------------------------------------
// The object model

void IEPDFWriteText(TStream* Stream, const AnsiString& Text) {
  Stream->WriteBuffer(Text.data(), int64_t(Text.size()));
}
void IEPDFWriteLine(TStream* Stream, const AnsiString& Text) { IEPDFWriteText(Stream, Text + "\n"); }

void TIEPDFRefObject::Write(TStream* Stream) {
  IEPDFWriteText(Stream, IntText(Number) + " " + IntText(Generation) + " R");
}

void TIEPDFBooleanObject::Write(TStream* Stream) { IEPDFWriteText(Stream, Value ? "true" : "false"); }

void TIEPDFNumericObject::Write(TStream* Stream) {
  AnsiString t;
  IEFloatToAnsiStr(t, Value);
  IEPDFWriteText(Stream, t);
}

// Parentheses delimit a PDF string and the backslash starts an escape, so these three must be
// escaped: a(b is written as (a\(b). A bare carriage return would be read back as a line feed,
// hence its escape. Other bytes pass through unchanged.
void TIEPDFStringObject::Write(TStream* Stream) {
  AnsiString t = "(";
  for (char c : Value) {
    switch (c) {
      case '\b': t += "\\b"; break;
      case '\t': t += "\\t"; break;
      case '\n': t += "\\n"; break;
      case '\f': t += "\\f"; break;
      case '\r': t += "\\r"; break;
      case '(': t += "\\("; break;
      case ')': t += "\\)"; break;
      case '\\': t += "\\\\"; break;
      default: t += c;
    }
  }
  IEPDFWriteText(Stream, t + ")");
}

void TIEPDFNameObject::Write(TStream* Stream) {
  static const char kHex[] = "0123456789ABCDEF";
  AnsiString t = "/";
  for (char ch : Value) {
    // Going through Byte makes characters above 127 compare as greater than '~' and keeps the
    // shift below within kHex, even where char is signed. Such bytes, blanks and delimiters become
    // # and two hex digits: "A B" is written as /A#20B.
    const Byte c = Byte(ch);
    if (c < '!' || c > '~' || std::strchr("#()<>[]{}/%", ch)) {
      t += '#';
      t += kHex[c >> 4];
      t += kHex[c & 15];
    } else {
      t += ch;
    }
  }
  IEPDFWriteText(Stream, t);
}

TIEPDFArrayObject::~TIEPDFArrayObject() {
  for (TIEPDFObject* o : Items) FreeMember(o);
}

void TIEPDFArrayObject::Write(TStream* Stream) {
  IEPDFWriteText(Stream, "[");
  for (TIEPDFObject* o : Items) {
    o->Write(Stream);
    // The blank keeps neighbouring numbers and references apart. The one after the last item is
    // harmless in PDF: a page box comes out like [0 0 595 842 ].
    IEPDFWriteText(Stream, " ");
  }
  IEPDFWriteText(Stream, "]");
}

TIEPDFDictionaryObject::~TIEPDFDictionaryObject() {
  for (auto& p : Items) FreeMember(p.second);
}

void TIEPDFDictionaryObject::Write(TStream* Stream) {
  IEPDFWriteText(Stream, "<< ");
  for (auto& p : Items) {
    // Keys go out as they stand, without the escaping that TIEPDFNameObject applies to values, so
    // they have to be plain names already.
    IEPDFWriteText(Stream, "/" + p.first + " ");
    p.second->Write(Stream);
    IEPDFWriteText(Stream, "\n");
  }
  IEPDFWriteText(Stream, ">>");
}

// Takes ownership of Value. An existing key keeps its place in the order and its former value is
// freed, so pointers obtained earlier through Get for that key are no longer valid.
void TIEPDFDictionaryObject::Set(const AnsiString& Key, TIEPDFObject* Value) {
  for (auto& p : Items)
    if (p.first == Key) {
      // Storing the same pointer again must not free it, or the entry would be left pointing at a
      // deleted object.
      if (p.second != Value) FreeMember(p.second);
      p.second = Value;
      return;
    }
  Items.emplace_back(Key, Value);
}

// Takes ownership like Set but does not look for an existing key, so the caller must know that Key
// is new. An Index past the end appends.
void TIEPDFDictionaryObject::Insert(size_t Index, const AnsiString& Key, TIEPDFObject* Value) {
  Items.emplace(Items.begin() + std::min(Index, Items.size()), Key, Value);
}

// The returned object still belongs to the dictionary; an absent key gives nullptr.
TIEPDFObject* TIEPDFDictionaryObject::Get(const AnsiString& Key) const {
  for (auto& p : Items)
    if (p.first == Key) return p.second;
  return nullptr;
}

TIEPDFStreamObject::TIEPDFStreamObject() : Dictionary(std::make_unique<TIEPDFDictionaryObject>()) {
  // A placeholder that reserves the entry; Write replaces it with the real size.
  Dictionary->Set("Length", Num(0));
}

TIEPDFStreamObject::TIEPDFStreamObject(const void* AData, int64_t ASize) : TIEPDFStreamObject() {
  if (AData && ASize > 0) Data.assign(static_cast<const Byte*>(AData), static_cast<const Byte*>(AData) + ASize);
}

void TIEPDFStreamObject::Write(TStream* Stream) {
  // Data may be filled or replaced after construction, so the length is taken only now. It counts
  // the data alone, not the line break written before endstream.
  Dictionary->Set("Length", Num(Double(Data.size())));
  Dictionary->Write(Stream);
  IEPDFWriteText(Stream, "\nstream\n");
  if (!Data.empty()) Stream->WriteBuffer(Data.data(), int64_t(Data.size()));
  IEPDFWriteText(Stream, "\nendstream");
}

// Numbers follow the position in Objects: the first object is 1, because 0 belongs to the free
// entry of the cross-reference table. IEFinishPDF relies on this when it writes the table in list
// order, so objects must not be removed or reordered. The document owns the object, and the
// returned pointer is only borrowed.
TIEPDFObject* IEPDFRegisterObject(TIEPDFDocState& Doc, std::unique_ptr<TIEPDFObject> Object) {
  Doc.Objects.push_back(std::move(Object));
  Doc.Objects.back()->ObjectNumber = Integer(Doc.Objects.size());
  return Doc.Objects.back().get();
}

// ---------------------------------------------------------------------------
// The writer

std::unique_ptr<TIEPDFDocState> IECreatePDFDocument() {
  auto doc = std::make_unique<TIEPDFDocState>();
  auto catalog = std::make_unique<TIEPDFDictionaryObject>();
  catalog->Set("Type", Name("Catalog"));
  // The catalog has to be the first object registered, since the trailer names it with a fixed
  // "/Root 1 0 R".
  doc->Catalog = static_cast<TIEPDFDictionaryObject*>(IEPDFRegisterObject(*doc, std::move(catalog)));
  auto res = std::make_unique<TIEPDFDictionaryObject>();
  // Doc.Objects owns this dictionary; the mark stops a container that holds it from deleting it as
  // well.
  res->Shared = true;
  auto* procs = new TIEPDFArrayObject;
  procs->Add(Name("PDF"));
  procs->Add(Name("ImageB"));
  res->Set("ProcSet", procs);
  // Starts empty and gains one name per image. IEPDFAddImagePage fetches this entry and uses it
  // without a null test, so it must exist from the start.
  res->Set("XObject", new TIEPDFDictionaryObject);
  doc->Resources = static_cast<TIEPDFDictionaryObject*>(IEPDFRegisterObject(*doc, std::move(res)));
  return doc;
}

// Encodes the picture, then registers its image, content stream and page, each before a Ref to it
// is made. The page gets no Parent yet, because the page tree is only built in IEFinishPDF. Params
// comes back with the sample layout that was written, and an exception sets the abort flag.
void IEPDFAddImagePage(TIEPDFDocState& Doc, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  try {
    std::unique_ptr<TIEBitmap> copy;
    // From here Bitmap is either bilevel or 24-bit, which is why the test for ie1g below needs
    // only one alternative. It may point into copy, which therefore lives until the function ends.
    Bitmap = IEPageSource(Bitmap, copy);
    if (!Bitmap) {
      Progress.Abort();
      return;
    }
    const Integer w = Bitmap->Width(), h = Bitmap->Height();
    auto image = std::make_unique<TIEPDFStreamObject>();
    TIEPDFDictionaryObject& dict = *image->Dictionary;
    TMemoryStream data;
    // As the branches below use it: 0 is uncompressed, 1 run-length, 2 Group 4, 3 two-dimensional
    // Group 3, 4 JPEG and 5 LZW.
    Integer compression = Params.PDF_COMPRESSION;
    // Without an LZW routine the data go uncompressed rather than nowhere.
    if (compression == 5 && !Params.TIFF_LZWCOMPRESS) compression = 0;
    if (Bitmap->PixelFormat() == ie1g) {
      Params.BITSPERSAMPLE = 1;
      Params.SAMPLESPERPIXEL = 1;
      const Integer rowBytes = (w + 7) / 8;
      // JPEG has no bilevel form, so a 1-bit picture asked for as JPEG is written as Group 3
      // instead.
      if (compression == 4) compression = 3;
      // Values the writer has no coding for give an uncompressed image, so
      // that every page has one.
      if (compression < 0 || compression > 5) compression = 0;
      if (compression == 0 || compression == 1) {
        // Rows are packed without scanline padding, as PDF expects them to end on the next whole
        // byte: 10 pixels take 2 bytes.
        std::vector<Byte> rows(size_t(rowBytes) * size_t(h));
        for (Integer y = 0; y < h; ++y)
          std::memcpy(rows.data() + size_t(y) * size_t(rowBytes), Bitmap->GetScanline(y), size_t(rowBytes));
        if (compression == 0) {
          image->Data = std::move(rows);
        } else {
          // Data without repeats can grow under run-length coding, so the buffer gets half as much
          // again plus 3 bytes (153 for 100) and is then cut to the length the encoder returns.
          std::vector<Byte> rle(rows.size() + rows.size() / 2 + 3);
          rle.resize(size_t(IERunLengthEncode(rows.data(), int64_t(rows.size()), rle.data())));
          image->Data = std::move(rle);
          auto* filters = new TIEPDFArrayObject;
          filters->Add(Name("RunLengthDecode"));
          dict.Set("Filter", filters);
        }
      } else if (compression == 2 || compression == 3) {
        // Two-dimensional coding describes a row by its differences from the one above, so a
        // single state runs through all rows from top to bottom.
        TIECCITTState state;
        for (Integer y = 0; y < h; ++y) {
          const Byte* row = static_cast<const Byte*>(Bitmap->GetScanline(y));
          if (compression == 2)
            IECCITTEncodeG4Row(row, w, &data, state, Progress.Aborting, 1);
          else
            IECCITTEncodeG3Row2D(row, w, &data, state, Progress.Aborting, 1);
        }
        // The closing call with a null row goes to the same encoder and state as the rows, and
        // must come before the data are copied out.
        if (compression == 2)
          IECCITTEncodeG4Row(nullptr, w, &data, state, Progress.Aborting, 1);
        else
          IECCITTEncodeG3Row2D(nullptr, w, &data, state, Progress.Aborting, 1);
        image->Data = StreamData(data);
        dict.Set("Filter", Name("CCITTFaxDecode"));
        dict.Set("DecodeParms", CCITTParams(compression == 2 ? -1 : 1, w, h));
      } else {
        LZWRows(Params.TIFF_LZWCOMPRESS, Bitmap, rowBytes, false, data);
        image->Data = StreamData(data);
        dict.Set("Filter", Name("LZWDecode"));
      }
      dict.Set("ColorSpace", Name("DeviceGray"));
      dict.Set("BitsPerComponent", Num(1));
    } else {
      Params.BITSPERSAMPLE = 8;
      Params.SAMPLESPERPIXEL = 3;
      const char* space = "DeviceRGB";
      if (compression == 5) {
        LZWRows(Params.TIFF_LZWCOMPRESS, Bitmap, w * 3, true, data);
        image->Data = StreamData(data);
        dict.Set("Filter", Name("LZWDecode"));
      } else if (compression == 4) {
        // The stream must hold what the colour space declares: grey stays
        // grey, every other setting is written as colour (CMYK data would
        // not match /DeviceRGB).
        TIOParamsVals jp(nullptr);
        // Works on a copy so that the colour space forced below does not reach the caller's
        // settings.
        jp.Assign(&Params);
        if (jp.JPEG_COLORSPACE == 1)
          space = "DeviceGray";
        else if (jp.JPEG_COLORSPACE != 0)
          jp.JPEG_COLORSPACE = 2;
        IEWriteJPEG(&data, Bitmap, jp, Progress);
        image->Data = StreamData(data);
        dict.Set("Filter", Name("DCTDecode"));
      } else {
        // Uncompressed colour, which also receives the bilevel-only codings 1 to 3 and unknown
        // values. Converting to size_t before multiplying matters: 30000 x 30000 pixels need 2.7
        // billion bytes, more than a 32-bit Integer holds.
        image->Data.resize(size_t(w) * 3 * size_t(h));
        for (Integer y = 0; y < h; ++y) {
          const Byte* src = static_cast<const Byte*>(Bitmap->GetScanline(y));
          Byte* dst = image->Data.data() + size_t(y) * size_t(w) * 3;
          for (Integer x = 0; x < w; ++x) {
            dst[x * 3] = src[x * 3 + 2];
            dst[x * 3 + 1] = src[x * 3 + 1];
            dst[x * 3 + 2] = src[x * 3];
          }
        }
      }
      dict.Set("ColorSpace", Name(space));
      dict.Set("BitsPerComponent", Num(8));
    }
    dict.Insert(0, "Type", Name("XObject"));
    dict.Insert(1, "Subtype", Name("Image"));
    dict.Set("Width", Num(w));
    dict.Set("Height", Num(h));
    auto* img = static_cast<TIEPDFStreamObject*>(IEPDFRegisterObject(Doc, std::move(image)));
    // Added before the name is formed, so the first image is lm1. Numbering runs through the whole
    // document, which keeps names unique in the resource dictionary that the pages share.
    Doc.Images.push_back(img);
    const AnsiString n = IntText(int64_t(Doc.Images.size()));

    Integer nw = 0, nh = 0;
    IEFitSizeInBox(w, h, Params.PDF_PAPERWIDTH, Params.PDF_PAPERHEIGHT, nw, nh);
    // An image fills the unit square, so the matrix scales it to nw by nh. PDF measures upwards
    // from the bottom edge, hence the vertical offset: on paper 842 high, a picture fitted to a
    // height of 400 starts at 442 and touches the top. q and Q confine the matrix to this drawing.
    const AnsiString text = "q\n" + IntText(nw) + " 0 0 " + IntText(nh) + " 0 " +
                            IntText(int64_t(Params.PDF_PAPERHEIGHT) - nh) + " cm\n/lm" + n + " Do\nQ";
    auto* content = static_cast<TIEPDFStreamObject*>(
        IEPDFRegisterObject(Doc, std::make_unique<TIEPDFStreamObject>(text.data(), int64_t(text.size()))));
    Doc.Contents.push_back(content);

    static_cast<TIEPDFDictionaryObject*>(Doc.Resources->Get("XObject"))->Set("lm" + n, Ref(img));

    auto page = std::make_unique<TIEPDFDictionaryObject>();
    page->Set("Type", Name("Page"));
    page->Set("Resources", Ref(Doc.Resources));
    auto* box = new TIEPDFArrayObject;
    box->Add(Num(0));
    box->Add(Num(0));
    box->Add(Num(Params.PDF_PAPERWIDTH));
    box->Add(Num(Params.PDF_PAPERHEIGHT));
    page->Set("MediaBox", box);
    page->Set("Contents", Ref(content));
    Doc.Pages.push_back(static_cast<TIEPDFDictionaryObject*>(IEPDFRegisterObject(Doc, std::move(page))));
  } catch (...) {
    Progress.Abort();
  }
}

void IEFinishPDF(std::unique_ptr<TIEPDFDocState>& Doc, TStream* Stream, TIOParamsVals& Params,
                 TIEProgressRec& Progress) {
  if (!Doc) return;
  // Ownership moves here, so the caller's pointer is null afterwards whether or not writing
  // succeeds, and a second call returns at once.
  std::unique_ptr<TIEPDFDocState> doc = std::move(Doc);
  try {
    auto pages = std::make_unique<TIEPDFDictionaryObject>();
    pages->Set("Type", Name("Pages"));
    auto* pagesObj = IEPDFRegisterObject(*doc, std::move(pages));
    auto* kids = new TIEPDFArrayObject;
    // The tree and its pages point at each other, so both links are made here, once the tree has a
    // number. It is registered after the pages, which is fine because PDF references may point
    // forwards or backwards.
    for (TIEPDFDictionaryObject* p : doc->Pages) {
      kids->Add(Ref(p));
      p->Set("Parent", Ref(pagesObj));
    }
    auto* pd = static_cast<TIEPDFDictionaryObject*>(pagesObj);
    pd->Set("Kids", kids);
    pd->Set("Count", Num(Double(doc->Pages.size())));
    doc->Catalog->Set("Pages", Ref(pagesObj));

    auto info = std::make_unique<TIEPDFDictionaryObject>();
    const std::pair<const char*, const AnsiString*> texts[] = {
        {"Title", &Params.PDF_TITLE},       {"Author", &Params.PDF_AUTHOR},     {"Subject", &Params.PDF_SUBJECT},
        {"Keywords", &Params.PDF_KEYWORDS}, {"Creator", &Params.PDF_CREATOR}, {"Producer", &Params.PDF_PRODUCER}};
    // Empty texts are left out altogether instead of being written as empty strings.
    for (auto& t : texts)
      if (!t.second->empty()) info->Set(t.first, new TIEPDFStringObject(*t.second));
    std::tm tm{};
    LocalTime(tm);
    char date[80];
    // PDF's date form, in local time and without a zone offset. tm_year counts from 1900 and
    // tm_mon from 0, hence the two additions.
    std::snprintf(date, sizeof date, "D:%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    info->Set("CreationDate", new TIEPDFStringObject(date));
    const Integer infoNumber = IEPDFRegisterObject(*doc, std::move(info))->ObjectNumber;

    // The file goes to memory first: offsets then count from its start, and
    // the caller's stream gets one write whose failure is reported.
    TMemoryStream out;
    IEPDFWriteText(&out, "%PDF-1.4\n\xC8\xD2\xF0\xFE\n");
    for (auto& o : doc->Objects) {
      // Taken before the "obj" line, because a cross-reference entry must point at the object's
      // number and not at its contents.
      o->Offset = out.Position();
      IEPDFWriteLine(&out, IntText(o->ObjectNumber) + " 0 obj");
      o->Write(&out);
      IEPDFWriteText(&out, "\nendobj\n");
    }
    const int64_t xref = out.Position();
    // One more than the number of objects, to count entry 0. A one-page document has 7 objects
    // (catalog, resources, image, content, page, page tree, information), which gives 8.
    const AnsiString size = IntText(int64_t(doc->Objects.size()) + 1);
    IEPDFWriteLine(&out, "xref");
    IEPDFWriteLine(&out, "0 " + size);
    // Entry 0 heads the list of free objects. Entries must be exactly 20 bytes long so that
    // readers can seek to them: 18 characters, the trailing blank and the line feed. Dropping that
    // blank would break the table.
    IEPDFWriteLine(&out, "0000000000 65535 f ");
    // An entry does not carry its object number; its position implies it. The loop therefore has
    // to follow the order in which the objects were registered.
    for (auto& o : doc->Objects) {
      char entry[48];
      std::snprintf(entry, sizeof entry, "%010lld 00000 n ", static_cast<long long>(o->Offset));
      IEPDFWriteLine(&out, entry);
    }
    IEPDFWriteLine(&out, "trailer");
    IEPDFWriteLine(&out, "<< /Size " + size);
    IEPDFWriteLine(&out, "/Root 1 0 R");
    IEPDFWriteLine(&out, "/Info " + IntText(infoNumber) + " 0 R");
    IEPDFWriteLine(&out, ">>");
    IEPDFWriteLine(&out, "startxref");
    // Readers start from the end of the file and use this offset to find the table.
    IEPDFWriteLine(&out, IntText(xref));
    IEPDFWriteLine(&out, "%%EOF");
    bool failed = false;
    IESafeStreamWrite(Stream, failed, out.Memory(), out.Size());
    if (failed) Progress.Abort();
  } catch (...) {
    Progress.Abort();
  }
}

// The one-page case of the sequence a multi-page caller follows: create the document, add pages as
// often as needed, then finish it once.
void IEWritePDF(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  std::unique_ptr<TIEPDFDocState> doc = IECreatePDFDocument();
  IEPDFAddImagePage(*doc, Bitmap, Params, Progress);
  IEFinishPDF(doc, Stream, Params, Progress);
}

void IEPDFWriteRoutine(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEProgressRec& Progress) {
  IEWritePDF(Stream, Bitmap, Params, Progress);
}
