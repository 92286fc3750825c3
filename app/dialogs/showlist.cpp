// The slideshow's list file: reading it whole, writing it through a
// temporary file.
#include "app/dialogs/showlist.h"

#include "platform/base/classes.h"
#include "platform/base/fileutils.h"

namespace {

// A million paths of common length; a larger file is no list (a picture or
// a video chosen by mistake) and is not read into memory.
constexpr int64_t MaxListBytes = int64_t(64) << 20;

}  // namespace

std::vector<WideString> GtParseShowList(const std::string& Data) {
  std::vector<WideString> Paths;
  size_t Start = 0;
  while (Start < Data.size()) {
    size_t End = Data.find('\n', Start);
    if (End == std::string::npos) End = Data.size();
    std::string Line = Data.substr(Start, End - Start);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    // Names are the bytes the system spells them with, UTF-8 or not, so that
    // every listed file opens again; no name holds a NUL.
    if (!Line.empty() && Line.find('\0') == std::string::npos) Paths.push_back(WideFileName(Line));
    Start = End + 1;
  }
  return Paths;
}

std::string GtShowListText(const std::vector<WideString>& Paths) {
  std::string Data;
  for (const WideString& P : Paths) Data += NativeFileName(P) + "\r\n";
  return Data;
}

std::vector<WideString> GtReadShowList(const WideString& FileName) {
  std::string Data;
  {
    TFileStream F(FileName, fmOpenRead);
    const int64_t Size = F.Size();
    if (Size > MaxListBytes) throw EInOutError(u"The file is too large for a slideshow list");
    Data.resize(static_cast<size_t>(Size));
    if (Size > 0) F.ReadBuffer(Data.data(), Size);
  }
  return GtParseShowList(Data);
}

bool GtWriteShowList(const WideString& FileName, const std::vector<WideString>& Paths) {
  const WideString Temp = FileName + u".tmp~";
  try {
    const std::string Data = GtShowListText(Paths);
    {
      TFileStream F(Temp, fmCreate);
      if (!Data.empty()) F.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    }
    if (RenameFile(Temp, FileName, true)) return true;
  } catch (const Exception&) {
  }
  DeleteFile(Temp);
  return false;
}
