// The per-format load and save methods: one frame around every codec call
// (target preparation, parameter reset, stream header, progress record,
// resolution, view refresh and the finish event), with one row per format
// saying what differs.
#include <cstring>
#include <limits>

#include "imaging/core/base/iestreams.h"
#include "imaging/io/ieformatdesc.h"
#include "imaging/io/iejpeg.h"
#include "imaging/io/iedpi.h"
#include "imaging/io/ienativecodecs.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/io/ziduzuvio_safefile.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"

// ---------------------------------------------------------------------------
// Stream headers

TIEStreamHeaderResult IEReadStreamHeader(TStream* Stream, const char* Magic, int64_t& DataStart, int64_t& DataLength) {
  // A null argument answers iehNone at once, leaving the stream position and both outputs
  // untouched. The outputs are set only together with iehValid.
  if (Stream == nullptr || Magic == nullptr) return iehNone;
  // Stays -1 until Position has answered, so the handler below rewinds only to a position that was
  // really obtained.
  int64_t start = -1;
  try {
    start = Stream->Position();
    const int64_t avail = Stream->Size() - start;
    if (start < 0 || avail < 0) return iehNone;
    Byte h[IEStreamHeaderSize];
    // Asks for no more than remains. A stream shorter than the header gives a smaller got, which
    // rules out the current header but may still be enough for the old PCX one.
    const int64_t got = Stream->Read(h, avail < IEStreamHeaderSize ? avail : IEStreamHeaderSize);
    // A header counts only if it was read whole, starts with the four magic bytes and has a zero
    // in byte 4. Bytes 5 to 7 are not looked at. The length is little-endian in bytes 8 to 11: 10
    // 27 00 00 gives 0x2710, or 10000.
    if (got == IEStreamHeaderSize && std::memcmp(h, Magic, 4) == 0 && h[4] == 0) {
      const int32_t length =
          static_cast<int32_t>(static_cast<uint32_t>(h[8]) | static_cast<uint32_t>(h[9]) << 8 |
                               static_cast<uint32_t>(h[10]) << 16 | static_cast<uint32_t>(h[11]) << 24);
      // The length comes from outside: it must fit in what the stream holds.
      if (length < 0 || length > avail - IEStreamHeaderSize) {
        // The magic matched but the length cannot be true, so the answer differs from iehNone:
        // LoadStream lets some formats go on without a header, but refuses an invalid one for each
        // of them.
        Stream->SetPosition(start);
        return iehInvalid;
      }
      DataStart = start + IEStreamHeaderSize;
      DataLength = length;
      Stream->SetPosition(DataStart);
      return iehValid;
    }
    // The older PCX header is tried only when the caller asks for "PCX2". It is used without a
    // stored length, so the data is taken to run to the end of the stream.
    if (std::memcmp(Magic, "PCX2", 4) == 0 && got >= IEOldPCXHeaderSize && std::memcmp(h, "PCX\0", 4) == 0) {
      DataStart = start + IEOldPCXHeaderSize;
      DataLength = avail - IEOldPCXHeaderSize;
      Stream->SetPosition(DataStart);
      return iehValid;
    }
    // Nothing recognised: the bytes read as a trial are given back, so a decoder can start at the
    // same place as this call did.
    Stream->SetPosition(start);
  } catch (...) {
    // A failure while reading counts as no header. A rewind that fails too is swallowed, because
    // this function reports through its result and not by raising.
    if (start >= 0) {
      try {
        Stream->SetPosition(start);
      } catch (...) {
      }
    }
  }
  return iehNone;
}

bool IEWriteStreamHeader(TStream* Stream, const char* Magic, int64_t Length) {
  // The reader takes the length as a signed 32-bit number, so anything above 2147483647 is refused
  // here rather than written as a value that would read back negative.
  if (Stream == nullptr || Magic == nullptr || Length < 0 || Length > std::numeric_limits<int32_t>::max()) return false;
  // Starting from zeros supplies the zero in byte 4 that IEReadStreamHeader checks, and leaves the
  // bytes that carry nothing defined.
  Byte h[IEStreamHeaderSize] = {};
  std::memcpy(h, Magic, 4);
  // Lowest byte first, the order the reader expects: a length of 10000 (0x2710) puts 10 27 00 00
  // into h[8] to h[11].
  for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<Byte>(Length >> (8 * i));
  try {
    // A short write and an exception both become false, so the caller has one failure to handle.
    return Stream->Write(h, IEStreamHeaderSize) == IEStreamHeaderSize;
  } catch (...) {
    return false;
  }
}

namespace {

// A read-only view of Length bytes of Source from Start: the data a stream
// header announces. A reader sees position 0 at the data's start and cannot
// read past its end.
class TIEStreamWindow : public TStream {
 public:
  // Source is borrowed, not owned: it must outlive the window. The window keeps its own position
  // and starts at 0, whatever the position of Source is.
  TIEStreamWindow(TStream* Source, int64_t Start, int64_t Length) : FSource(Source), FStart(Start), FLength(Length) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    if (Count <= 0 || FPos >= FLength) return 0;
    // Clips the request to what the window still holds: with a length of 100 and a position of 90,
    // a request for 20 bytes reads 10.
    const int64_t n = Count < FLength - FPos ? Count : FLength - FPos;
    // Source is positioned before each read, so the window does not depend on where earlier calls
    // left it. A seek that lands elsewhere reads as end of data.
    if (FSource->Seek(FStart + FPos, soBeginning) != FStart + FPos) return 0;
    const int64_t got = FSource->Read(Buffer, n);
    // The position moves by the bytes really delivered, and an error result from Source is turned
    // into 0.
    if (got > 0) FPos += got;
    return got > 0 ? got : 0;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPos : FLength;
    int64_t to = base + Offset;
    // A target before the start is refused with -1 and the position stays. A target beyond the end
    // is accepted, and the reads there return 0.
    if (to < 0) return -1;
    FPos = to;
    return FPos;
  }
  int64_t Size() override { return FLength; }
  // Ignored, so nothing working through the window can resize the stream behind it.
  void SetSize(int64_t) override {}

 private:
  TStream* FSource;
  int64_t FStart, FLength;
  int64_t FPos = 0;
};

// The row of a built-in id; every caller names a format that has one.
const TIEFormatDescriptor& Row(TIEFileType FileType) { return *IEFindFormatDescriptor(FileType); }

TRGB ColorToTriple(TColor C) { return IEColorToRGB(C); }
// Packs red into the lowest byte, then green, then blue: r=255, g=128, b=0 gives 0x000080FF.
TColor TripleToColor(const TRGB& T) {
  return static_cast<TColor>(T.r | (static_cast<uint32_t>(T.g) << 8) | (static_cast<uint32_t>(T.b) << 16));
}

// The background a load leaves for whoever draws the picture without a view:
// the PNG's own, or the GIF's transparent colour, else its background.
void SettleBackground(TZiduzUvIO& IO, const TIEFormatDescriptor& F) {
  // Works from the parameters as they stand after the codec call, so it must follow ReadAndSettle.
  // A row with neither flag leaves the background alone.
  const TIOParamsVals& p = IO.Params();
  if (F.PNGBackground) IO.SetBackground(TripleToColor(p.PNG_BACKGROUND));
  if (F.GIFBackground) IO.SetBackground(TripleToColor(p.GIF_TRANSPARENT ? p.GIF_TRANSPCOLOR : p.GIF_BACKGROUND));
}

}  // namespace

// The shared frame of the built-in formats. It holds no state: the picture, parameters and abort
// flag live in IO, the differences between formats in the descriptor row, and the routines in the
// codec table. Loads and saves go through the same stages: look up the codec, offer the work to a
// worker, take the operation lock, prepare the picture, run the codec, then finish.
struct TZiduzUvIOFrame {
  // The callback holds IO by reference, so the record must not outlive the object. Here each
  // record lives only for one operation.
  static TIEProgressRec Progress(TZiduzUvIO& IO) {
    return TIEProgressRec(
        IO.FAborting, [&IO](TObject* Sender, Integer per) { IO.DoProgress(Sender, per); }, &IO);
  }

  // An aborted load reports 0 images, whatever count the codec had already stored.
  static Integer ImageCount(TZiduzUvIO& IO) { return IO.Aborting() ? 0 : IO.FParams->IMAGECOUNT; }

  // The codec call and what follows it, common to file and stream loads.
  // The target is IEBitmap(): a worker's private picture while one decodes
  // for a view.
  static void ReadAndSettle(TZiduzUvIO& IO, const TIEFormatDescriptor& F, const TIEReadRoutine& Read, TStream* Src) {
    TIEProgressRec rec = Progress(IO);
    // PSD goes through ReadPSD and not through the Read routine passed in. When ReadPSD returns
    // true, the resolution step below is skipped as well.
    if (F.FileType == ieftPSD) {
      // Layers that went to the view leave the picture as it was.
      if (IO.ReadPSD(Src, rec)) return;
    } else {
      TIEBitmap* target = IO.IEBitmap();
      // Drops the alpha channel of the previous picture before the codec fills the same bitmap.
      target->RemoveAlphaChannel(false, clWhite);
      // The last argument is false for a full load; ReadParams passes true there to read the
      // parameters alone.
      IERunReader(Read, Src, target, *IO.FParams, rec, false);
    }
    if (F.Resolution) {
      // Default resolution values are settled first, so the optional adjustment hook works on the
      // final ones. The hook is skipped after an abort.
      IO.FixDefaultDPI();
      if (IO.FAutoAdjustDPI && !IO.Aborting() && IEAdjustDPIProc) IEAdjustDPIProc(&IO);
    }
  }

  static Integer LoadFile(TZiduzUvIO& IO, const TIEFormatDescriptor& F, const WideString& FileName) {
    // Returns 0 for a refusal or an abort, -1 when the work went to a worker, and otherwise the
    // image count. The worker enters LoadFile again from the top, so it looks the codec up anew
    // and uses whichever is installed by then.
    const TIEReadRoutine read = IEGetBuiltInCodec(F.FileType).Read;
    if (!read) {
      std::lock_guard op(IO.FOperationLock);
      IO.Refuse(IENotBuiltText(F, &FileName, false));
      return 0;
    }
    // The name is captured by value because the caller's string may be gone when the worker runs.
    // The row is captured by reference, so it must be a descriptor that outlives the call, as the
    // table rows do.
    if (IO.HandOver([&IO, &F, FileName] { LoadFile(IO, F, FileName); })) return -1;
    // LoadFromFile already holds this lock when it gets here on the same thread, so the lock has
    // to allow repeated locking by its owner.
    std::lock_guard op(IO.FOperationLock);
    // Must exist before PrepareBitmap and until the finish event, since it settles which bitmap
    // IEBitmap() answers with.
    TZiduzUvIO::TPrivateDecode decode(IO);
    // Aborted is the starting assumption: if the picture cannot be prepared or the file cannot be
    // opened, the flag is already right. It is cleared only once the file is open.
    IO.SetAborting(true);
    // Tells that the body ran to the point of naming the file, not that the codec succeeded; an
    // abort reported by the codec does not clear it.
    bool named = false;
    try {
      if (IO.PrepareBitmap()) {
        if (F.PNGBackground) IO.FParams->PNG_BACKGROUND = ColorToTriple(IO.Background());
        // Reset before the file is opened, so a failed open does not leave the details of the
        // previous picture behind.
        IO.FParams->ResetInfo();
        TIEWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
        TIEBufferedReadStream buffered(&file, 8192, false);
        IO.SetAborting(false);
        ReadAndSettle(IO, F, read, &buffered);
        IO.FParams->FILETYPE = F.FileType;
        // Rows with NameAfterFinish get their name after DoFinishWork, so during the finish event
        // FILENAME does not yet hold it. The other rows have it set by then.
        if (!F.NameAfterFinish) IO.FParams->FILENAME = FileName;
        named = true;
        if (F.SyncFile) IO.SyncViewDPI();
        SettleBackground(IO, F);
        IO.UpdateAttachedView();
      }
    } catch (...) {
      // A raised error still ends with the finish step, then goes on to the caller. The normal
      // DoFinishWork stands outside the try block, so an exception from it does not run the step
      // twice.
      IO.SetAborting(true);
      IO.DoFinishWork();
      throw;
    }
    IO.DoFinishWork();
    if (named && F.NameAfterFinish) IO.FParams->FILENAME = FileName;
    return ImageCount(IO);
  }

  static Integer LoadStream(TZiduzUvIO& IO, const TIEFormatDescriptor& F, TStream* Stream) {
    const TIEReadRoutine read = IEGetBuiltInCodec(F.FileType).Read;
    // A missing codec and a null stream are both refused before any handover, so the caller gets
    // that answer directly.
    if (!read || Stream == nullptr) {
      std::lock_guard op(IO.FOperationLock);
      IO.Refuse(Stream ? IENotBuiltText(F, nullptr, false)
                       : W("no stream to read"));
      return 0;
    }
    // Only the pointer travels to the worker: after a result of -1 the caller must keep the stream
    // alive until the load has finished.
    if (IO.HandOver([&IO, &F, Stream] { LoadStream(IO, F, Stream); })) return -1;
    std::lock_guard op(IO.FOperationLock);
    TZiduzUvIO::TPrivateDecode decode(IO);
    // Starts as not aborted, unlike LoadFile, because there is no file to open; each failing path
    // below sets the flag itself.
    IO.SetAborting(false);
    try {
      if (!IO.PrepareBitmap()) {
        IO.SetAborting(true);
      } else {
        IO.FParams->ResetInfo();
        TStream* src = Stream;
        std::unique_ptr<TIEStreamWindow> window;
        // -1 means no header was found, so the stream is left where the decoder stopped.
        int64_t after = -1;
        bool ok = true;
        // A header is looked for only in formats that have a magic, and then either by rule of the
        // row or because the caller switched stream headers on.
        if (F.Magic && (F.HeaderAlways || IO.FStreamHeaders)) {
          int64_t dataStart = 0, dataLength = 0;
          switch (IEReadStreamHeader(Stream, F.Magic, dataStart, dataLength)) {
            case iehValid:
              // The decoder sees just the announced bytes, so it cannot run into whatever follows
              // them in the same stream.
              window = std::make_unique<TIEStreamWindow>(Stream, dataStart, dataLength);
              src = window.get();
              // With data starting at 120 and a length of 5000, the stream is left at 5120, ready
              // for the next item.
              after = dataStart + dataLength;
              break;
            case iehInvalid:
              ok = false;
              break;
            case iehNone:
              ok = F.HeaderAlways;  // a JPEG may come without one; TIFF and PCX were promised one
              break;
          }
        }
        if (!ok) {
          // Reached only from the header branch, so F.Magic is not null here. The codec is not
          // called and the view is not refreshed, but the finish step still runs.
          TZiduzUvIO::LogFailure(W("the stream: no valid \"") + W(F.Magic) + W("\" stream header"));
          IO.SetAborting(true);
        } else {
          ReadAndSettle(IO, F, read, src);
          // The next data starts where the header said, whatever the decoder read ahead.
          if (after >= 0) Stream->SetPosition(after);
          if (F.SyncStream) IO.SyncViewDPI();
          SettleBackground(IO, F);
          // A stream has no name, so that of an earlier file must not stay with the new picture.
          IO.FParams->FILENAME.clear();
          IO.FParams->FILETYPE = F.FileType;
          IO.UpdateAttachedView();
        }
      }
    } catch (...) {
      IO.SetAborting(true);
      IO.DoFinishWork();
      throw;
    }
    IO.DoFinishWork();
    return ImageCount(IO);
  }

  // A layered document is taken from the view here, on the caller's thread,
  // before a worker may take over.
  using TDoc = std::shared_ptr<TZiduzUvIO::TIELayeredDocument>;
  static TDoc DocumentFor(TZiduzUvIO& IO, const TIEFormatDescriptor& F, TDoc Doc) {
    // A document already taken is passed through unchanged. On the worker a null one stays null,
    // which means the flat picture is saved; the view is not asked from there.
    if (Doc || F.FileType != ieftPSD || IO.InWorkerThread()) return Doc;
    return IO.LayeredDocumentOfView();
  }

  static void Write(TZiduzUvIO& IO, const TIEBuiltInCodec& Codec, TStream* Out, TIEBitmap* Src, const TDoc& Doc,
                    TIEProgressRec& Rec) {
    // With a document, the merged picture and the layers come from it, and both Src and the
    // codec's Write routine are left aside.
    if (Doc)
      IEWritePSDLayers(Out, &Doc->Merged, *IO.FParams, Rec, Doc->Layers.get());
    else
      IERunWriter(Codec.Write, Out, Src, *IO.FParams, Rec);
  }

  static void SaveFile(TZiduzUvIO& IO, const TIEFormatDescriptor& F, const WideString& FileName, TDoc Doc = nullptr) {
    // Held by value, so exchanging the codec during the save does not affect this one.
    const TIEBuiltInCodec codec = IEGetBuiltInCodec(F.FileType);
    // Refused before anything is opened, so an existing file of that name stays as it is.
    if (!codec.Write) {
      std::lock_guard op(IO.FOperationLock);
      IO.Refuse(IENotBuiltText(F, &FileName, true));
      return;
    }
    Doc = DocumentFor(IO, F, std::move(Doc));
    // The shared pointer in the capture keeps the document alive until the worker is done, even if
    // the view lets go of it.
    if (IO.HandOver([&IO, &F, FileName, Doc] { SaveFile(IO, F, FileName, Doc); })) return;
    std::lock_guard op(IO.FOperationLock);
    IO.SetAborting(true);
    bool saved = false;
    try {
      std::unique_ptr<TIEBitmap> copy;
      // WriterSource may answer with the picture itself or with copy, so copy must live as long as
      // src is used. A null result skips the block and leaves the abort flag set.
      TIEBitmap* src = IO.PrepareBitmap() ? IO.WriterSource(copy, F.SaveAs24) : nullptr;
      if (src) {
        TIESafeFileSave out(FileName);
        IO.SetAborting(false);
        TIEProgressRec rec = Progress(IO);
        // Runs before the sample values are remembered below, so what it changes in them is part
        // of what gets restored after the write.
        if (codec.BeforeWrite) codec.BeforeWrite(*IO.FParams);
        // The netpbm variant follows the name the user chose (.pbm bilevel,
        // .pgm grey, .ppm colour at the depth the parameters hold): what a
        // palette or colour picture's parameters say must not turn a .ppm
        // grey or a .pgm colour. The parameters are left as they were.
        const Integer bits = IO.FParams->BITSPERSAMPLE, samples = IO.FParams->SAMPLESPERPIXEL;
        // Other names of this format, such as .pxm or .pnm, match no branch and keep the
        // parameters as they are.
        if (F.FileType == ieftPXM) {
          const WideString ext = LowerCase(ExtractFileExt(FileName));
          if (ext == u".pbm") {
            IO.FParams->BITSPERSAMPLE = IO.FParams->SAMPLESPERPIXEL = 1;
          } else if (ext == u".pgm") {
            IO.FParams->BITSPERSAMPLE = 8;
            IO.FParams->SAMPLESPERPIXEL = 1;
          } else if (ext == u".ppm") {
            // A depth of 16 is kept; any other, for example 1 or 4, becomes 8.
            IO.FParams->BITSPERSAMPLE = bits == 16 ? 16 : 8;
            IO.FParams->SAMPLESPERPIXEL = 3;
          }
          // A bilevel picture named for a grey or colour file widens into
          // it: the writer takes a one-bit picture for a one-bit file.
          if ((ext == u".pgm" || ext == u".ppm") && src->PixelFormat() == ie1g) {
            // One-bit pictures get here unconverted because WriterSource lets them pass. The wide
            // copy is filled before it replaces copy, since src may still point into the old one.
            auto wide = std::make_unique<TIEBitmap>();
            wide->Assign(src);
            wide->ConvertToPixelFormat(ie24RGB);
            copy = std::move(wide);
            src = copy.get();
          }
        }
        Write(IO, codec, out.Stream(), src, Doc, rec);
        IO.FParams->BITSPERSAMPLE = bits;
        IO.FParams->SAMPLESPERPIXEL = samples;
        // Commit is tried only for a write that was not aborted, and a failed commit counts as an
        // abort.
        if (!IO.Aborting() && !out.Commit()) IO.SetAborting(true);
        saved = !IO.Aborting();
        // The name and type change only after a successful save, so a failed one leaves the
        // picture tied to its former file.
        if (saved && !F.NameAfterFinish) {
          IO.FParams->FILENAME = FileName;
          IO.FParams->FILETYPE = F.FileType;
        }
      }
    } catch (...) {
      IO.SetAborting(true);
      IO.DoFinishWork();
      throw;
    }
    IO.DoFinishWork();
    if (saved && F.NameAfterFinish) {
      IO.FParams->FILENAME = FileName;
      IO.FParams->FILETYPE = F.FileType;
    }
  }

  static void SaveStream(TZiduzUvIO& IO, const TIEFormatDescriptor& F, TStream* Stream, TDoc Doc = nullptr) {
    const TIEBuiltInCodec codec = IEGetBuiltInCodec(F.FileType);
    if (!codec.Write || Stream == nullptr) {
      std::lock_guard op(IO.FOperationLock);
      IO.Refuse(Stream ? IENotBuiltText(F, nullptr, true)
                       : W("no stream to write"));
      return;
    }
    // The layers must be fetched before the handover, because DocumentFor does not ask the view
    // from a worker.
    Doc = DocumentFor(IO, F, std::move(Doc));
    if (IO.HandOver([&IO, &F, Stream, Doc] { SaveStream(IO, F, Stream, Doc); })) return;
    std::lock_guard op(IO.FOperationLock);
    IO.SetAborting(false);
    try {
      std::unique_ptr<TIEBitmap> copy;
      TIEBitmap* src = IO.PrepareBitmap() ? IO.WriterSource(copy, F.SaveAs24) : nullptr;
      if (!src) {
        IO.SetAborting(true);
      } else {
        // Drops the old content for rows that ask for it. Other rows write from the current
        // position, which lets several items share a stream.
        if (F.EmptyBeforeSave) Stream->SetSize(0);
        if (codec.BeforeWrite) codec.BeforeWrite(*IO.FParams);
        TIEProgressRec rec = Progress(IO);
        const bool header = F.Magic && IO.FStreamHeaders;
        int64_t start = 0;
        if (header) {
          // The length is unknown until the codec has finished, so zeros hold the place and the
          // real header is written over them afterwards.
          start = Stream->Position();
          const Byte reserved[IEStreamHeaderSize] = {};
          IESafeStreamWrite(Stream, rec, reserved, IEStreamHeaderSize);
        }
        // If reserving the header failed, the codec is not started.
        if (!IO.Aborting()) Write(IO, codec, Stream, src, Doc, rec);
        // After an aborted write, rows with HeaderOnlyWhenWritten keep the zeros, which do not
        // read as a valid header. The other rows get a header for the bytes written so far.
        if (header && !(F.HeaderOnlyWhenWritten && IO.Aborting())) {
          const int64_t end = Stream->Position();
          Stream->SetPosition(start);
          // Only the data is counted, not the header itself: if the codec wrote 5000 bytes after
          // the reserved block, the stored length is 5000.
          if (!IEWriteStreamHeader(Stream, F.Magic, end - start - IEStreamHeaderSize)) IO.SetAborting(true);
          // Back to the end, so the next item written follows this one instead of overwriting it.
          Stream->SetPosition(end);
        }
      }
    } catch (...) {
      IO.SetAborting(true);
      IO.DoFinishWork();
      throw;
    }
    IO.DoFinishWork();
  }
};

// The frame may pass the row to a worker by reference, so Format must be a lasting table row and
// not a temporary.
Integer TZiduzUvIO::FormatLoadFile(const TIEFormatDescriptor& Format, const WideString& FileName) {
  return TZiduzUvIOFrame::LoadFile(*this, Format, FileName);
}
Integer TZiduzUvIO::FormatLoadStream(const TIEFormatDescriptor& Format, TStream* Stream) {
  return TZiduzUvIOFrame::LoadStream(*this, Format, Stream);
}
void TZiduzUvIO::FormatSaveFile(const TIEFormatDescriptor& Format, const WideString& FileName) {
  TZiduzUvIOFrame::SaveFile(*this, Format, FileName);
}
void TZiduzUvIO::FormatSaveStream(const TIEFormatDescriptor& Format, TStream* Stream) {
  TZiduzUvIOFrame::SaveStream(*this, Format, Stream);
}

TIEBitmap* TZiduzUvIO::WriterSource(std::unique_ptr<TIEBitmap>& Copy, bool To24) {
  // Returns a bitmap the caller must not free: either the picture itself, with Copy left empty, or
  // the one Copy owns.
  TIEBitmap* b = FIEBitmap;
  // Pictures of 24 bits or one bit are written directly even when To24 is set, so writers of such
  // rows must accept both.
  if (!To24 || b->PixelFormat() == ie24RGB || b->PixelFormat() == ie1g) return b;
  // The writer gets a converted copy; the document keeps its own format.
  Copy = std::make_unique<TIEBitmap>();
  Copy->Assign(b);
  // The first test catches an Assign that did not carry the picture over, the second a failed
  // conversion. Null makes the callers treat the save as aborted.
  if (Copy->PixelFormat() != b->PixelFormat() || !Copy->ConvertToPixelFormat(ie24RGB)) return nullptr;
  return Copy.get();
}

// ---------------------------------------------------------------------------
// Per-format methods

Integer TZiduzUvIO::LoadFromFileTIFF(const WideString& FileName) {
  // Passes on the frame's result: the image count, 0 for a refusal or abort, or -1 when a worker
  // has the load.
  return TZiduzUvIOFrame::LoadFile(*this, Row(ieftTIFF), FileName);
}
Integer TZiduzUvIO::LoadFromStreamTIFF(TStream* Stream) { return TZiduzUvIOFrame::LoadStream(*this, Row(ieftTIFF), Stream); }
void TZiduzUvIO::SaveToFileTIFF(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftTIFF), FileName); }
void TZiduzUvIO::SaveToStreamTIFF(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftTIFF), Stream); }

Integer TZiduzUvIO::LoadFromFileGIF(const WideString& FileName) {
  return TZiduzUvIOFrame::LoadFile(*this, Row(ieftGIF), FileName);
}
Integer TZiduzUvIO::LoadFromStreamGIF(TStream* Stream) { return TZiduzUvIOFrame::LoadStream(*this, Row(ieftGIF), Stream); }
void TZiduzUvIO::SaveToFileGIF(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftGIF), FileName); }
void TZiduzUvIO::SaveToStreamGIF(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftGIF), Stream); }

// The result of the frame is dropped here, so callers learn the outcome from Aborting.
void TZiduzUvIO::LoadFromFileJPEG(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftJPEG), FileName); }
void TZiduzUvIO::LoadFromStreamJPEG(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftJPEG), Stream); }
void TZiduzUvIO::SaveToFileJPEG(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftJPEG), FileName); }
void TZiduzUvIO::SaveToStreamJPEG(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftJPEG), Stream); }

void TZiduzUvIO::LoadFromFilePCX(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftPCX), FileName); }
void TZiduzUvIO::LoadFromStreamPCX(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftPCX), Stream); }
void TZiduzUvIO::SaveToFilePCX(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftPCX), FileName); }
void TZiduzUvIO::SaveToStreamPCX(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftPCX), Stream); }

void TZiduzUvIO::LoadFromFileBMP(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftBMP), FileName); }
void TZiduzUvIO::LoadFromStreamBMP(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftBMP), Stream); }
void TZiduzUvIO::SaveToFileBMP(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftBMP), FileName); }
void TZiduzUvIO::SaveToStreamBMP(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftBMP), Stream); }

void TZiduzUvIO::LoadFromFileICO(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftICO), FileName); }
void TZiduzUvIO::LoadFromStreamICO(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftICO), Stream); }
void TZiduzUvIO::LoadFromFileCUR(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftCUR), FileName); }
void TZiduzUvIO::LoadFromStreamCUR(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftCUR), Stream); }

void TZiduzUvIO::LoadFromFileBMPRAW(const WideString& FileName) {
  // An empty name does nothing at all: there is no refusal and no finish event, and the abort flag
  // keeps its earlier value.
  if (!FileName.empty()) TZiduzUvIOFrame::LoadFile(*this, Row(ieftBMPRAW), FileName);
}
void TZiduzUvIO::LoadFromStreamBMPRAW(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftBMPRAW), Stream); }

void TZiduzUvIO::LoadFromFilePNG(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftPNG), FileName); }
void TZiduzUvIO::LoadFromStreamPNG(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftPNG), Stream); }
void TZiduzUvIO::SaveToFilePNG(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftPNG), FileName); }
void TZiduzUvIO::SaveToStreamPNG(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftPNG), Stream); }
void TZiduzUvIO::LoadFromFileJP2(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftJP2), FileName); }
void TZiduzUvIO::LoadFromStreamJP2(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftJP2), Stream); }
void TZiduzUvIO::SaveToFileJP2(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftJP2), FileName); }
void TZiduzUvIO::SaveToStreamJP2(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftJP2), Stream); }
void TZiduzUvIO::LoadFromFileJ2K(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftJ2K), FileName); }
void TZiduzUvIO::LoadFromStreamJ2K(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftJ2K), Stream); }
void TZiduzUvIO::SaveToFileJ2K(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftJ2K), FileName); }
void TZiduzUvIO::SaveToStreamJ2K(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftJ2K), Stream); }

void TZiduzUvIO::LoadFromFileTGA(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftTGA), FileName); }
void TZiduzUvIO::LoadFromStreamTGA(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftTGA), Stream); }
void TZiduzUvIO::SaveToFileTGA(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftTGA), FileName); }
void TZiduzUvIO::SaveToStreamTGA(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftTGA), Stream); }

void TZiduzUvIO::LoadFromFilePXM(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftPXM), FileName); }
void TZiduzUvIO::LoadFromStreamPXM(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftPXM), Stream); }
// The extension of the name decides which netpbm variant is written; the stream version below has
// no name and follows the parameters.
void TZiduzUvIO::SaveToFilePXM(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftPXM), FileName); }
void TZiduzUvIO::SaveToStreamPXM(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftPXM), Stream); }

void TZiduzUvIO::LoadFromFileDCX(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftDCX), FileName); }
void TZiduzUvIO::LoadFromStreamDCX(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftDCX), Stream); }
void TZiduzUvIO::SaveToFileDCX(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftDCX), FileName); }
void TZiduzUvIO::SaveToStreamDCX(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftDCX), Stream); }

// The codec table must hold a Read routine for PSD or the frame refuses, even though ReadPSD does
// the reading.
void TZiduzUvIO::LoadFromFilePSD(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftPSD), FileName); }
void TZiduzUvIO::LoadFromStreamPSD(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftPSD), Stream); }
// Saves the layered document of the view when there is one, otherwise the flat picture.
void TZiduzUvIO::SaveToFilePSD(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftPSD), FileName); }
void TZiduzUvIO::SaveToStreamPSD(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftPSD), Stream); }

void TZiduzUvIO::SaveToFileICO(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftICO), FileName); }
void TZiduzUvIO::SaveToStreamICO(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftICO), Stream); }

void TZiduzUvIO::LoadFromFileWBMP(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftWBMP), FileName); }
void TZiduzUvIO::LoadFromStreamWBMP(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftWBMP), Stream); }
void TZiduzUvIO::SaveToFileWBMP(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftWBMP), FileName); }
void TZiduzUvIO::SaveToStreamWBMP(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftWBMP), Stream); }

void TZiduzUvIO::SaveToFilePS(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftPS), FileName); }
void TZiduzUvIO::SaveToStreamPS(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftPS), Stream); }
void TZiduzUvIO::SaveToFilePDF(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftPDF), FileName); }
void TZiduzUvIO::SaveToStreamPDF(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftPDF), Stream); }

namespace {
// The format that reads camera RAW files: a plug-in's when one has taken
// the extension over, else 0 for the built-in reader.
TIEFileType RAWPlugInFormat() {
  // The extension table is asked at each call, so a plug-in registered later takes effect at the
  // next load.
  const TIEFileType t = IEFileTypeOfExtension(u"raw");
  return t != ieftRAW && t != ieftUnknown ? t : ieftUnknown;
}
}  // namespace

void TZiduzUvIO::LoadFromFileRAW(const WideString& FileName) {
  // Without a plug-in this is an ordinary built-in load, and the frame does its own handover.
  if (RAWPlugInFormat() == ieftUnknown) {
    TZiduzUvIOFrame::LoadFile(*this, Row(ieftRAW), FileName);
    return;
  }
  // The file stream lives in this call, so the whole call goes to the worker.
  if (HandOver([this, FileName] { LoadFromFileRAW(FileName); })) return;
  std::lock_guard op(FOperationLock);
  std::unique_ptr<TIEWideFileStream> file;
  // LoadFromStreamFormat, which would run the finish step, is not reached when the open fails, so
  // that step is done here before the error goes on.
  try {
    file = std::make_unique<TIEWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (...) {
    SetAborting(true);
    DoFinishWork();
    throw;
  }
  // The format is asked for again here. Should the plug-in be gone by now, ieftUnknown makes
  // LoadFromStreamFormat choose by content.
  LoadFromStreamFormat(file.get(), RAWPlugInFormat());
  // Set last, because a stream load clears the file name.
  if (!Aborting()) FParams->FILENAME = FileName;
}

void TZiduzUvIO::LoadFromStreamRAW(TStream* Stream) {
  // Asked once and kept, so the test and the call use the same answer.
  const TIEFileType plugin = RAWPlugInFormat();
  if (plugin != ieftUnknown)
    LoadFromStreamFormat(Stream, plugin);
  else
    TZiduzUvIOFrame::LoadStream(*this, Row(ieftRAW), Stream);
}

void TZiduzUvIO::LoadFromFileDICOM(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftDICOM), FileName); }
void TZiduzUvIO::LoadFromStreamDICOM(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftDICOM), Stream); }

void TZiduzUvIO::LoadFromFileHDP(const WideString& FileName) { TZiduzUvIOFrame::LoadFile(*this, Row(ieftHDP), FileName); }
void TZiduzUvIO::LoadFromStreamHDP(TStream* Stream) { TZiduzUvIOFrame::LoadStream(*this, Row(ieftHDP), Stream); }
void TZiduzUvIO::SaveToFileHDP(const WideString& FileName) { TZiduzUvIOFrame::SaveFile(*this, Row(ieftHDP), FileName); }
void TZiduzUvIO::SaveToStreamHDP(TStream* Stream) { TZiduzUvIOFrame::SaveStream(*this, Row(ieftHDP), Stream); }

bool TZiduzUvIO::InjectJPEGIPTC(const WideString& FileName) {
  std::lock_guard op(FOperationLock);
  // Runs on the calling thread with no handover, so the result is final when the call returns.
  SetAborting(false);
  TIEProgressRec rec = TZiduzUvIOFrame::Progress(*this);
  bool done = false;
  try {
    // An exception leaves done false: the caller sees a false result and the abort flag, not the
    // error itself.
    done = IEInjectJPEGIPTC(FileName, FParams->IPTC_LIST, rec);
  } catch (...) {
  }
  if (!done) SetAborting(true);
  // The finish step runs for success and failure alike, after the abort flag has been settled.
  DoFinishWork();
  return done;
}
