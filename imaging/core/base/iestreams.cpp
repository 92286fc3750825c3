// Imaging streams, codec write helpers, temporary names, file-name helpers and
// the text encoders of the PostScript, PDF and source-array writers.
#include "imaging/core/base/iestreams.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "imaging/core/base/ieglobals.h"
#include "imaging/core/base/iehelpers.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"

namespace {

// The platform stream refuses a bad mode word with its own reason and rejects
// bits outside the access and sharing fields; this stream fails like a missing
// file for access above 2 or sharing above 4 and ignores the other bits.
Word CheckedMode(const WideString& FileName, Word Mode) {
  // fmCreate is 0xFFFF, so its low bits would fail the access test below (3 > 2); it has to leave
  // before that test.
  if (Mode == fmCreate) return Mode;
  if ((Mode & 3) > 2 || ((Mode >> 4) & 0xF) > 4)
    throw EFOpenError(W("Cannot open file \"") + ExpandFileName(FileName) + W("\". ") + SysErrorMessage(ENOENT));
  // 0xF3 keeps the access bits 0-1 and the sharing bits 4-7, so 0x0142 reaches the platform stream
  // as 0x42.
  return Mode & 0xF3;
}

}  // namespace

// ---------------------------------------------------------------------------
// TIEWideFileStream

TIEWideFileStream::TIEWideFileStream(const WideString& FileName, Word Mode)
    : TFileStream(FileName, CheckedMode(FileName, Mode)) {}

// ---------------------------------------------------------------------------
// TIEMemStream

TIEMemStream::TIEMemStream(const void* Buffer, int64_t Size) {
  // The memory is only ever read: Write and SetSize below refuse to change it.
  SetPointer(const_cast<void*>(Buffer), std::max<int64_t>(Size, 0));
}

// To IESafeStreamWrite this 0 is a short write, so a codec handed this stream as its target ends
// with the abort flag set.
int64_t TIEMemStream::Write(const void*, int64_t) { return 0; }

void TIEMemStream::SetSize(int64_t) {}

// ---------------------------------------------------------------------------
// TIEBufferedReadStream

TIEBufferedReadStream::TIEBufferedReadStream(TStream* Source, Integer BufferSize, bool Relative)
    : FSource(Source), FBufferSize(std::max<Integer>(BufferSize, 1)) {
  // Read and Seek take this stored size as the end, so bytes appended to Source later stay out of
  // reach.
  FSourceSize = std::max<int64_t>(Source->Size(), 0);
  FPosition = std::max<int64_t>(Source->Position(), 0);
  FOrigin = Relative ? FPosition : 0;
  FBuffer = new Byte[static_cast<size_t>(FBufferSize)];
  // The first read-ahead happens here, so from now on Source's own position runs ahead of
  // FPosition and no longer tells where the reader stands.
  Refill();
}

TIEBufferedReadStream::~TIEBufferedReadStream() { delete[] FBuffer; }

// Keeps the rule the other methods build on: while FBufferIndex < FBufferValid,
// FBuffer[FBufferIndex] is the byte at absolute position FPosition. An empty buffer after this
// call means that nothing could be read there.
void TIEBufferedReadStream::Refill() {
  FBufferIndex = 0;
  FBufferValid = 0;
  // Seeks before each read because Source may have been moved in the meantime, by its owner or by
  // a direct read.
  if (FSource->Seek(FPosition, soBeginning) != FPosition) return;
  const int64_t got = FSource->Read(FBuffer, FBufferSize);
  FBufferValid = static_cast<Integer>(std::clamp<int64_t>(got, 0, FBufferSize));
}

int64_t TIEBufferedReadStream::Read(void* Buffer, int64_t Count) {
  FAtEnd = false;
  if (Count <= 0) return 0;
  // With size 100 and position 90, a read of 20 is cut to 10 and sets FAtEnd; a read of exactly 10
  // leaves it false.
  const int64_t left = FSourceSize - FPosition;
  if (left < Count) {
    Count = std::max<int64_t>(left, 0);
    FAtEnd = true;
  }
  auto* out = static_cast<Byte*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    // Only a drained buffer may be bypassed, or its unread bytes would be skipped. With a
    // 4096-byte buffer holding 100 unread bytes, a read of 10000 copies those 100 and then asks
    // Source for 9900 directly.
    if (FBufferIndex >= FBufferValid && Count - done >= FBufferSize) {
      // A read as large as the buffer goes straight to the caller's memory:
      // a strip or a block of rows is not copied through the buffer piece by
      // piece, one system call each.
      FBufferIndex = FBufferValid = 0;
      if (FSource->Seek(FPosition, soBeginning) != FPosition) {
        FAtEnd = true;
        break;
      }
      const int64_t got = std::clamp<int64_t>(FSource->Read(out + done, Count - done), 0, Count - done);
      if (got == 0) {
        // Source delivered less than its size promised.
        FAtEnd = true;
        break;
      }
      // The buffer was emptied above, so moving FPosition alone is correct here and the next small
      // read refills from the new place.
      FPosition += got;
      done += got;
      continue;
    }
    if (FBufferIndex >= FBufferValid) {
      Refill();
      if (FBufferValid == 0) {
        // Source delivered less than its size promised.
        FAtEnd = true;
        break;
      }
    }
    const int64_t n = std::min<int64_t>(FBufferValid - FBufferIndex, Count - done);
    if (n == 1) {
      out[done] = FBuffer[FBufferIndex];
    } else {
      std::memcpy(out + done, FBuffer + FBufferIndex, static_cast<size_t>(n));
    }
    // Index and position must advance by the same amount, since Seek works out buffer offsets from
    // their difference.
    FBufferIndex += static_cast<Integer>(n);
    FPosition += n;
    done += n;
  }
  return done;
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t) {
  throw Exception("TIEBufferedReadStream cannot write!");
}

int64_t TIEBufferedReadStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  FAtEnd = false;
  int64_t target;
  switch (Origin) {
    case soBeginning: target = FOrigin + Offset; break;
    case soCurrent: target = FPosition + Offset; break;
    case soEnd: target = FSourceSize + Offset; break;
    default: target = FPosition; break;
  }
  if (target < FOrigin) target = FOrigin;
  // Landing exactly on the end sets FAtEnd too, so Seek(0, soEnd) sets it without any read being
  // cut short.
  if (target >= FSourceSize) {
    target = FSourceSize;
    FAtEnd = true;
  }
  // Turns the target into a buffer index, so short seeks in either direction keep the buffer: with
  // index 10 at position 1000, a target of 995 gives index 5. A result outside the valid bytes
  // forces a refill.
  const int64_t index = FBufferIndex + (target - FPosition);
  if (index >= 0 && index < FBufferValid) {
    FBufferIndex = static_cast<Integer>(index);
    FPosition = target;
  } else {
    FPosition = target;
    Refill();
  }
  return FPosition - FOrigin;
}

// ---------------------------------------------------------------------------
// Write and copy helpers

void IESafeStreamWrite(TStream* Stream, bool& Aborting, const void* Buffer, int64_t Count) {
  // A zero or negative Count is no failure and leaves Aborting as it was.
  if (Count <= 0) return;
  try {
    if (Stream->Write(Buffer, Count) < Count) Aborting = true;
  } catch (...) {
    Aborting = true;
  }
}

int64_t IECopyFromStream(TStream* Dest, TStream* Source, int64_t Count) {
  // Zero means the whole source, not nothing: a caller whose computed length can be 0 must test
  // for it first, or everything is copied and Source is rewound.
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  }
  // A request beyond the end is shortened without an error: 50 bytes wanted at position 80 of 100
  // copies 20, and only the return value shows it.
  Count = std::max<int64_t>(0, std::min<int64_t>(Count, Source->Size() - Source->Position()));
  if (Count == 0) return 0;
  std::vector<Byte> buffer(static_cast<size_t>(std::min<int64_t>(Count, 0x2FFFF)));
  int64_t left = Count;
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
    // When this or the write raises, the blocks already copied stay in Dest.
    Source->ReadBuffer(buffer.data(), n);
    Dest->WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return Count;
}

void IEWriteLineToStream(TStream* Stream, const AnsiString& Text) {
  AnsiString line = Text + "\r\n";
  Stream->WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
}

// ---------------------------------------------------------------------------
// Temporary names

namespace {

// Codecs run in thumbnail threads, so the generator is shared under a lock.
uint32_t NextTempNumber() {
  static std::mutex lock;
  static std::mt19937 gen{std::random_device{}()};
  // Both bounds are included, so the numbers run from 00000000 to 7FFFFFFE in hex.
  static std::uniform_int_distribution<uint32_t> dist(0, 2147483646u);
  std::lock_guard<std::mutex> guard(lock);
  return dist(gen);
}

// An lstat that fails for another reason, such as a missing folder, also counts as free; the loop
// below then ends, and the trouble shows up when the file is created.
bool NameTaken(const WideString& Name) {
  struct stat st;
  // lstat: a dangling link counts as taken, so the name never leads elsewhere.
  return ::lstat(WideToUtf8(Name).c_str(), &st) == 0;
}

}  // namespace

// Name is overwritten at each draw, so it must not be the same variable as Prefix or Folder: a
// second draw would build on the first result.
void IEMakeTempFileName(const WideString& Prefix, const WideString& Folder, WideString& Name) {
  do {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", NextTempNumber());
    Name = Folder + Prefix + u"-" + Utf8ToWide(hex) + u".tmp";
  } while (NameTaken(Name));
}

void IEGetTempFileName(WideString& Name) {
  // Works on a copy, so the "/" added below never changes IETempFolder. A set IETempFolder is used
  // without checking that it exists, unlike TMPDIR.
  WideString folder = IETempFolder;
  if (folder.empty()) {
    const char* env = std::getenv("TMPDIR");
    struct stat st;
    if (env && *env && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode))
      folder = Utf8ToWide(env);
    else
      folder = u"/tmp";
  }
  if (folder.back() != u'/') folder += u'/';
  IEMakeTempFileName(u"ietemp", folder, Name);
}

// ---------------------------------------------------------------------------
// File names and URLs

bool IEFileExists(const WideChar* FileName) {
  return FileName && IEFileExistsW(WideString(FileName));
}

bool IEFileExistsW(const WideString& FileName) {
  struct stat st;
  // Only folders are excluded, so devices and pipes count as files; a name that stat cannot reach
  // gives false.
  return !FileName.empty() && ::stat(WideToUtf8(FileName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void IEExtractFileExt(const WideString& FileName, bool KeepDot, WideString& Ext) {
  // Cleared before FileName is searched, so Ext and FileName must be different variables.
  Ext.clear();
  const size_t slash = FileName.rfind(u'/');
  const size_t dot = FileName.rfind(u'.');
  // A dot before the last slash belongs to a folder: "/a.b/file" has no extension. The npos test
  // on slash matters because npos is the largest size_t, and without it "a.tif" would be rejected
  // as well.
  if (dot == WideString::npos || (slash != WideString::npos && dot < slash)) return;
  Ext = FileName.substr(KeepDot ? dot : dot + 1);
  // Folds A to Z only, whatever the locale; accented letters keep their case.
  for (char16_t& c : Ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
}

void IEExtractFileExtA(const AnsiString& FileName, bool KeepDot, AnsiString& Ext) {
  WideString e;
  IEExtractFileExt(IEAnsiToWide(FileName), KeepDot, e);
  Ext = IEWideToAnsi(e);
}

void IEExtractFileExtW(const WideString& FileName, bool KeepDot, WideString& Ext) {
  IEExtractFileExt(FileName, KeepDot, Ext);
}

void IEExtractFilePathW(const WideString& FileName, WideString& Path) {
  const size_t slash = FileName.rfind(u'/');
  // Path and name split at the same slash, so "/a/b.tif" gives "/a/" here and "b.tif" from
  // IEExtractFileNameW, and joining them restores the input.
  Path = slash == WideString::npos ? WideString() : FileName.substr(0, slash + 1);
}

void IEExtractFileNameW(const WideString& FileName, WideString& Name) {
  const size_t slash = FileName.rfind(u'/');
  Name = slash == WideString::npos ? FileName : FileName.substr(slash + 1);
}

Integer IEGetURLType(const WideString& Text) {
  // The schemes are ASCII, so the text is compared as it stands: every file
  // name a program opens passes here, and a conversion to a code page would
  // load the system's converters at every start.
  auto starts = [&Text](const WideString& Scheme) { return SameText(Text.substr(0, Scheme.size()), Scheme); };
  if (starts(u"http://")) return 1;
  if (starts(u"https://")) return 2;
  if (starts(u"ftp://")) return 3;
  return 0;
}

// ---------------------------------------------------------------------------
// Encoders

int64_t IEASCII85Encode(const Byte*& Src, int64_t Count, Byte*& Dest, int64_t& OutCount) {
  Byte* const start = Dest;
  int64_t line = 0;
  while (Count > 0) {
    const int k = static_cast<int>(std::min<int64_t>(Count, 4));
    uint32_t v = 0;
    // A short last group is filled with zero bytes on the right.
    for (int i = 0; i < 4; ++i) v = (v << 8) | (i < k ? Src[i] : 0);
    Src += k;
    Count -= k;
    int chars;
    // Only a full group may become "z". A last group of one zero byte is written as "!!", so its
    // length is not lost.
    if (k == 4 && v == 0) {
      *Dest++ = 'z';
      chars = 1;
    } else {
      Byte digits[5];
      // Fills the base-85 digits from the least significant end. The single byte 0x41 becomes
      // 0x41000000, whose first two digits 20 and 75 give "5l".
      for (int i = 4; i >= 0; --i) {
        digits[i] = static_cast<Byte>(v % 85 + 33);
        v /= 85;
      }
      // k bytes need k + 1 digits; the decoder can tell the length of the last group from that.
      chars = k + 1;
      std::memcpy(Dest, digits, static_cast<size_t>(chars));
      Dest += chars;
    }
    OutCount += chars;
    line += chars;
    // Tested after whole groups, so a group is never split and a line holds 75 to 79 characters:
    // fifteen groups of five give 75.
    if (line > 74) {
      *Dest++ = '\r';
      *Dest++ = '\n';
      line = 0;
    }
  }
  static const Byte kEnd[4] = {'~', '>', '\r', '\n'};
  std::memcpy(Dest, kEnd, 4);
  Dest += 4;
  return Dest - start;
}

int64_t IERunLengthEncode(const Byte* Src, int64_t Count, Byte* Dest) {
  Byte* out = Dest;
  int64_t i = 0;
  while (i < Count) {
    int64_t run = 1;
    while (i + run < Count && run < 128 && Src[i + run] == Src[i]) ++run;
    // The length byte is 257 - run, so 3 equal bytes give 254 and the longest run, 128, gives 129.
    // Literals use 0 to 127, which leaves 128 free as the end mark.
    if (run >= 2) {
      *out++ = static_cast<Byte>(257 - run);
      *out++ = Src[i];
      i += run;
      continue;
    }
    // A literal takes the first byte of a following pair with it: A B B is written as 1 A B, 0 B,
    // and then the end mark.
    int64_t lit = 1;
    while (i + lit < Count && lit < 128 && Src[i + lit] != Src[i + lit - 1]) ++lit;
    *out++ = static_cast<Byte>(lit - 1);
    std::memcpy(out, Src + i, static_cast<size_t>(lit));
    out += lit;
    i += lit;
  }
  *out++ = 128;
  return out - Dest;
}

void IEWriteBase64Text(TStream* Stream, TStream* TextFile, Integer LineLength) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Rounds up to whole groups: a LineLength of 10 gives 3 groups, or 12 characters, and 0 or less
  // gives one group. The 64-bit sum cannot overflow.
  const int64_t groupsPerLine = std::max<int64_t>(1, (static_cast<int64_t>(LineLength) + 3) / 4);
  auto put = [TextFile](const std::string& s) {
    if (s.empty()) return;
    if (TextFile->Write(s.data(), static_cast<int64_t>(s.size())) != static_cast<int64_t>(s.size()))
      throw EInOutError("Disk write error");
  };
  // The size is a multiple of 3 and at most 2 bytes are carried over, so Read is never asked for 0
  // bytes, which would look like the end.
  std::vector<Byte> in(3 * 21845);
  size_t have = 0;  // bytes waiting in `in`
  bool end = false;
  int64_t groups = 0;  // groups on the current line
  std::string out;
  while (!end || have > 0) {
    if (!end) {
      const int64_t r = Stream->Read(in.data() + have, static_cast<int64_t>(in.size() - have));
      if (r <= 0) end = true;
      else have += static_cast<size_t>(r);
    }
    // Whole groups now; a last one of 1 or 2 bytes only at the end.
    const size_t usable = end ? have : have / 3 * 3;
    size_t i = 0;
    for (; i < usable; i += 3) {
      // n falls below 3 only in the last group; the byte 0x4D alone gives "TQ==".
      const size_t n = std::min<size_t>(3, usable - i);
      const uint32_t v = (static_cast<uint32_t>(in[i]) << 16) | (n > 1 ? static_cast<uint32_t>(in[i + 1]) << 8 : 0) |
                         (n > 2 ? in[i + 2] : 0);
      out.push_back(kAlphabet[(v >> 18) & 63]);
      out.push_back(kAlphabet[(v >> 12) & 63]);
      out.push_back(n > 1 ? kAlphabet[(v >> 6) & 63] : '=');
      out.push_back(n > 2 ? kAlphabet[v & 63] : '=');
      // groups carries over from one buffer to the next, so line breaks do not depend on how the
      // input was read.
      if (++groups == groupsPerLine) {
        out.push_back('\n');
        groups = 0;
      }
    }
    std::memmove(in.data(), in.data() + usable, have - usable);
    have -= usable;
    put(out);
    out.clear();
    if (end) break;
  }
  // Ends a partly filled last line; a full one already has its line feed, and empty input writes
  // nothing.
  if (groups > 0) put("\n");
}
