// The HTML album writer.
#include "app/main/htmlalbum.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "app/dialogs/frmabout.h"
#include "app/main/settings.h"
#include "app/main/uitexts.h"
#include "imaging/core/bitmap/iebitmap.h"
#include "imaging/core/geometry/ierotate.h"
#include "imaging/formats/gif/giflib.h"
#include "imaging/io/ziduzuvio.h"
#include "imaging/proc/ziduzuvproc.h"
#include "platform/base/classes.h"
#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/windows/forms.h"
#include "platform/ui/windows/winuser.h"

namespace {

const WideString CRLF = u"\r\n";
constexpr Integer TypeTIFF = 1;
const char16_t* const Recoloured[] = {u"first.gif", u"prev.gif", u"next.gif", u"last.gif", u"index.gif"};
const char16_t* const Disabled[] = {u"first_d.gif", u"prev_d.gif", u"next_d.gif", u"last_d.gif"};

// A file's identity on its file system, or none when it does not exist: two
// names of one file (a link, "..", another spelling) are one picture.
using TFileId = std::pair<uint64_t, uint64_t>;
bool FileIdOf(const WideString& Name, TFileId& Id) {
  struct stat St {};
  if (::stat(NativeFileName(Name).c_str(), &St) != 0) return false;
  Id = {static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino)};
  return true;
}

WideString Join(std::initializer_list<WideString> Lines) {
  WideString Out;
  for (const WideString& L : Lines) {
    if (!Out.empty()) Out += CRLF;
    Out += L;
  }
  return Out;
}

// A navigation cell: a link around the picture, or the disabled picture alone.
WideString NavCell(bool Enabled, const WideString& Target, const WideString& G, const WideString& Picture,
                   const WideString& Alt) {
  if (!Enabled) return u"    <td><img src=\"" + G + Picture + u"_d.gif\" alt=\"" + Alt + u"\" border=\"0\"></td>";
  return u"    <td><a href=\"" + Target + u".html\"><img src=\"" + G + Picture + u".gif\" alt=\"" + Alt +
         u"\" border=\"0\"></a></td>";
}

// Turns a freshly loaded picture upright as its EXIF orientation asks, once,
// and records that it now stands upright so that no viewer turns it again.
void ApplyOrientation(TZiduzUvIO* IO, TIEBitmap* Bitmap) {
  TIOParamsVals& P = IO->Params();
  if (!P.EXIF_HASEXIF) return;
  const Integer O = P.EXIF_ORIENTATION;
  if (O < 2 || O > 8) return;
  IEApplyExifOrientation(Bitmap, O);
  P.SetEXIFOrientation(1);
}

// What the closing message says of the entries a run left out (not
// written): their count and names, at most 20 of them; empty when none was.
WideString LeftOutText(const std::vector<TAlbumEntry>& Entries) {
  std::vector<WideString> Names;
  for (const TAlbumEntry& E : Entries)
    if (!E.Written) Names.push_back(E.FileName);
  if (Names.empty()) return {};
  // A long list is cut so that the box still fits the screen.
  constexpr size_t Shown = 20;
  WideString Text = SetStringF1("AlbumLeftOut", IntToStr(static_cast<Integer>(Names.size())));
  for (size_t I = 0; I < Names.size() && I < Shown; ++I) Text += u"\n" + Names[I];
  if (Names.size() > Shown) Text += u"\n...";
  return Text;
}

}  // namespace

WideString ColorToHTMLColor(TColor Color) {
  const Integer RGB = ColorToRGB(Color);  // blue in the high byte, red in the low one
  const Integer R = RGB & 0xFF, G = (RGB >> 8) & 0xFF, B = (RGB >> 16) & 0xFF;
  return u"#" + IntToHex(static_cast<int32_t>((R << 16) | (G << 8) | B), 6);
}

WideString HtmlEscape(const WideString& Text) {
  WideString Out;
  for (WideChar C : Text) {
    switch (C) {
      case u'&': Out += u"&amp;"; break;
      case u'<': Out += u"&lt;"; break;
      case u'>': Out += u"&gt;"; break;
      case u'"': Out += u"&quot;"; break;
      case u'\'': Out += u"&#39;"; break;
      default: Out += C;
    }
  }
  return Out;
}

WideString UrlSegment(const WideString& Segment) {
  static const char Hex[] = "0123456789ABCDEF";
  WideString Out;
  for (unsigned char C : WideToUtf8(Segment)) {
    if ((C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '.' ||
        C == '_' || C == '~') {
      Out += static_cast<WideChar>(C);
    } else {
      Out += u'%';
      Out += static_cast<WideChar>(Hex[C >> 4]);
      Out += static_cast<WideChar>(Hex[C & 15]);
    }
  }
  return Out;
}

bool IsSafeAlbumName(const WideString& Name) {
  if (Name.empty() || Name == u"." || Name == u"..") return false;
  return Name.find_first_of(u"/\\") == WideString::npos;
}

void FitSize(Integer Width, Integer Height, Integer MaxWidth, Integer MaxHeight, Integer& NewWidth,
             Integer& NewHeight) {
  NewWidth = Width;
  NewHeight = Height;
  if (Width <= 0 || Height <= 0 || MaxWidth <= 0 || MaxHeight <= 0) return;
  if (Width <= MaxWidth && Height <= MaxHeight) return;
  const double R = double(Width) / Height;
  if (double(MaxWidth) / MaxHeight > R) {
    NewHeight = MaxHeight;
    NewWidth = static_cast<Integer>(Round(R * MaxHeight));
  } else {
    NewWidth = MaxWidth;
    NewHeight = static_cast<Integer>(Round(MaxWidth / R));
  }
  // A thin picture keeps at least one pixel on its short side.
  if (NewWidth < 1) NewWidth = 1;
  if (NewHeight < 1) NewHeight = 1;
}

void ResizeToWH(TZiduzUvProc* Proc, Integer MaxWidth, Integer MaxHeight, Integer ZoomFilter) {
  TIEBitmap* B = Proc->AttachedIEBitmap();
  if (!B) return;
  Integer W = 0, H = 0;
  FitSize(B->Width(), B->Height(), MaxWidth, MaxHeight, W, H);
  if (W == B->Width() && H == B->Height()) return;
  Proc->Resample(W, H, static_cast<TResampleFilter>(ZoomFilter));
}

void CorrectGIF(const WideString& Source, const WideString& Target, TColor Headline, TColor Cell) {
  TGIFImage Gif;
  Gif.LoadFromFile(Source);
  Gif.GetGlobalColorMap()->SetColor(1, Headline);
  Gif.GetGlobalColorMap()->SetColor(2, Cell);
  // Written as the pages are, so that it gets their mode: a web server that
  // may read the pages may read the arrows too (a temporary file renamed
  // into place would keep its owner-only mode).
  TFileStream S(Target, fmCreate);
  Gif.SaveToStream(&S);
}

THtmlAlbum::THtmlAlbum(TSettings& Ini) : FIni(Ini) {}

WideString THtmlAlbum::Header(const WideString& Title) const {
  const WideString Link = ColorToHTMLColor(FIni.Int(u"IndxFNCol"));
  const WideString T = HtmlEscape(Title);
  return Join({u"<html>", u"<head>", u"<title>Gimro-Tal HTML Album - " + T + u"</title>",
               u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", u"</head>",
               u"<body bgcolor=\"" + ColorToHTMLColor(FIni.Int(u"IndxBackgrCol")) + u"\" text=\"" +
                   ColorToHTMLColor(FIni.Int(u"IndxHeadline")) + u"\" link=\"" + Link + u"\" vlink=\"" + Link +
                   u"\" alink=\"" + Link + u"\">",
               u"<div align=\"center\"><font size=\"6\">" + T + u"</font></div>"});
}

WideString THtmlAlbum::Navbar(Integer Position, Integer Total, const WideString& Label, const WideString& Prefix,
                              Integer IndexPage) const {
  const WideString G = Prefix.empty() ? u"../" : u"";
  const WideString F = Prefix.empty() ? u"1" : u"";
  WideString Out = Join({u"<BR>",
                         u"<div align=\"center\"><font size=\"4\">" + Label + u" " + IntToStr(Position) + u" of " +
                             IntToStr(Total) + u"</font></div>",
                         u"<BR>", u"<div align=\"center\">"});
  if (IndexPage != 0) {
    const WideString K = IndexPage == 1 ? WideString() : IntToStr(IndexPage);
    Out += CRLF + u"    <td><a href=\"../index" + K +
           u".html\"><img src=\"../index.gif\" alt=\"Index\" border=\"0\"></a></td>";
  }
  const bool Back = Position >= 2, Forward = Position < Total;
  const WideString P = Position == 2 ? F : IntToStr(Position - 1);
  Out += CRLF + NavCell(Back, Prefix + F, G, u"first", u"First");
  Out += CRLF + NavCell(Back, Prefix + P, G, u"prev", u"Previous");
  Out += CRLF + NavCell(Forward, Prefix + IntToStr(Position + 1), G, u"next", u"Next");
  Out += CRLF + NavCell(Forward, Prefix + IntToStr(Total), G, u"last", u"Last");
  return Out + CRLF + u"</div>" + CRLF + u"<BR>";
}

WideString THtmlAlbum::Footer() const {
  const WideString H = ColorToHTMLColor(FIni.Int(u"IndxHeadline"));
  return Join({u"<hr>", u"<table width=\"75%\" border=\"0\" align=\"center\">", u"  <tr>",
               u"    <td width=\"98%\" colspan=\"2\">", u"      <div>",
               u"        <div align=\"center\"><font size=\"2\" color=\"" + H +
                   u"\">This index file has been automatically created by</font></div>",
               u"      </div>", u"    </td>", u"  </tr>", u"  <tr>", u"    <td colspan=\"2\">",
               u"      <div align=\"center\"><a href=\"" + WideString(GtHomePage) + u"\"><font color=\"" + H +
                   u"\" size=\"2\">BRENHOLD Gimro-Tal Image Viewer</font></a><font color=\"" + H +
                   u"\">.</font></div>",
               u"    </td>", u"  </tr>", u"</table>", u"</body>", u"</html>"});
}

void THtmlAlbum::WriteLines(const WideString& FileName, const WideString& Text) const {
  const std::string Bytes = WideToUtf8(Text);
  TFileStream S(FileName, fmCreate);
  S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

WideString THtmlAlbum::InsertImageHTML(const TAlbumEntry& Entry, Integer Total, Integer IndexPage) {
  const WideString J = Entry.Name + u".jpg";
  const WideString N = IntToStr(Entry.Number);
  const WideString Bar = Navbar(Entry.Number, Total, u"Picture", u"", IndexPage);
  WriteLines(AlbumFolder + u"Images/" + N + u".html",
             Join({Header(J), Bar, u"<div align=\"center\"><img src=\"" + UrlSegment(J) + u"\"></div>", Bar,
                   Footer()}) + CRLF);
  const WideString Link = u"<a href=\"Images/" + N + u".html\">";
  return Join({u"      <table width=\"100%\">", u"        <tr>",
               u"          <td height=\"" + IntToStr(FIni.Int(u"IndxThSize")) + u"\" bgcolor=\"" +
                   ColorToHTMLColor(FIni.Int(u"IndxCellCol")) + u"\">",
               u"            <div align=\"center\">" + Link + u"<img src=\"Thumbnails/" + UrlSegment(u"tn_" + J) +
                   u"\" width=\"" + IntToStr(Entry.ThumbWidth) + u"\" height=\"" + IntToStr(Entry.ThumbHeight) +
                   u"\" border=\"0\" alt=\"" + HtmlEscape(J) + u"\"></a></div>",
               u"          </td>", u"        </tr>", u"        <tr>",
               u"          <td bgcolor=\"" + ColorToHTMLColor(FIni.Int(u"IndxFileBackgrCol")) + u"\">",
               u"            <div align=\"center\">" + Link + HtmlEscape(J) + u"</a></div>", u"          </td>",
               u"        </tr>", u"      </table>"});
}

// Loads the entry's picture twice: once for the album copy (turned upright,
// shrunk, rotated), once for the thumbnail (shrunk, turned upright, rotated).
bool THtmlAlbum::MakePicture(TAlbumEntry& Entry, TIEBitmap* Bitmap, TZiduzUvIO* IO, TZiduzUvProc* Proc) {
  const Integer Angle = StrToIntDef(Entry.Rotation, 0);
  const Integer Filter = FIni.Int(u"ZoomFilter");
  // A picture that is gone, unreadable or empty is left out of the album.
  auto Load = [&]() {
    Bitmap->Allocate(0, 0, ie24RGB);
    try {
      IO->SetAborting(false);
      IO->ReadParamsFromFile(Entry.FileName);
      IO->SetAutoAdjustDPI(IO->Params().FILETYPE == TypeTIFF);
      IO->SetAborting(false);
      IO->LoadFromFile(Entry.FileName);
    } catch (const Exception&) {
      return false;
    }
    return !IO->Aborting() && Bitmap->Width() > 0 && Bitmap->Height() > 0;
  };
  auto Save = [&](const WideString& FileName) {
    if (Angle != 0) Proc->Rotate(Angle, false);
    IO->Params().JPEG_QUALITY = FIni.Int(u"JPEG_Q");
    IO->SetAborting(false);
    IO->SaveToFileJPEG(FileName);
    return !IO->Aborting();
  };
  if (!Load()) return false;
  ApplyOrientation(IO, Bitmap);
  if (FIni.Bool(u"IndxImResize")) {
    const Integer S = FIni.Int(u"IndxImSize");
    ResizeToWH(Proc, S, S, Filter);
  }
  if (!Save(AlbumFolder + u"Images/" + Entry.Name + u".jpg")) return false;
  if (!Load()) return false;
  const Integer T = FIni.Int(u"IndxThSize");
  ResizeToWH(Proc, T, T, Filter);
  ApplyOrientation(IO, Bitmap);
  if (!Save(AlbumFolder + u"Thumbnails/tn_" + Entry.Name + u".jpg")) return false;
  Entry.ThumbWidth = Bitmap->Width();
  Entry.ThumbHeight = Bitmap->Height();
  return true;
}

Integer THtmlAlbum::Write(const WideString& Folder, const WideString& Title, std::vector<TAlbumEntry>& Entries) {
  AlbumFolder = Folder;
  WasCancelled = false;
  CreateDir(AlbumFolder + u"Images");
  CreateDir(AlbumFolder + u"Thumbnails");
  if (!DirectoryExists(AlbumFolder + u"Images") || !DirectoryExists(AlbumFolder + u"Thumbnails")) return -1;

  const WideString Gifs =
      (ProgramFolder.empty() ? ExtractFilePath(Application->ExeName()) : IncludeTrailingPathDelimiter(ProgramFolder)) +
      u"GIFs/";
  const TColor Headline = FIni.Int(u"IndxHeadline"), Cell = FIni.Int(u"IndxCellCol");
  for (const char16_t* G : Recoloured) CorrectGIF(Gifs + G, AlbumFolder + G, Headline, Cell);
  for (const char16_t* G : Disabled) {
    const WideString From = Gifs + G + WideString(1, u'\0'), To = AlbumFolder + G + WideString(1, u'\0');
    SHFILEOPSTRUCTW Op;
    Op.wFunc = FO_COPY;
    Op.pFrom = From.c_str();
    Op.pTo = To.c_str();
    Op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationW(&Op);  // a missing disabled picture only shows as a broken image
  }

  // One picture in memory at a time, worked on through its own I/O and processor.
  TIEBitmap Bitmap(0, 0, ie24RGB);
  std::unique_ptr<TZiduzUvIO> IO = TZiduzUvIO::CreateForBitmap(&Bitmap);
  std::unique_ptr<TZiduzUvProc> Proc = TZiduzUvProc::CreateFromBitmap(&Bitmap);
  IO->OnProgress = [this](TObject*, Integer Percent) {
    if (OnPicture) OnPicture(Percent);
  };
  Integer Total = 0;
  std::set<WideString> Used;
  // A list may name pictures inside the album's own folders (an album made
  // again from its copies): a name whose copy or thumbnail would be written
  // over one of the sources is not taken, so that no source is ever lost.
  std::set<TFileId> Sources;
  for (const TAlbumEntry& E : Entries)
    if (TFileId Id; FileIdOf(E.FileName, Id)) Sources.insert(Id);
  auto WouldOverwriteSource = [&](const WideString& Name) {
    for (const WideString& Target : {AlbumFolder + u"Images/" + Name + u".jpg",
                                     AlbumFolder + u"Thumbnails/tn_" + Name + u".jpg"})
      if (TFileId Id; FileIdOf(Target, Id) && Sources.count(Id)) return true;
    return false;
  };
  const auto Count = static_cast<Integer>(Entries.size());
  for (Integer I = 0; I < Count; ++I) {
    TAlbumEntry& E = Entries[static_cast<size_t>(I)];
    if (Cancelled && Cancelled()) {
      IO->SetAborting(true);
      WasCancelled = true;
      return Total;
    }
    if (OnOverall) {
      const auto Percent = static_cast<Integer>(Round(double(I + 1) * 100 / Count));
      OnOverall(Percent == 100 ? 99 : Percent);
    }
    E.Written = false;
    // Two pictures of one base name (a.jpg beside a.png, or from two folders) get "-2", "-3"...
    const WideString Base = ChangeFileExt(ExtractFileName(E.FileName), u"");
    E.Name = Base;
    for (Integer K = 2; Used.count(E.Name) || WouldOverwriteSource(E.Name); ++K) E.Name = Base + u"-" + IntToStr(K);
    if (!MakePicture(E, &Bitmap, IO.get(), Proc.get())) continue;
    Used.insert(E.Name);
    E.Written = true;
    E.Number = ++Total;
  }

  // Index pages of columns x rows cells; a zero from outside counts as one.
  const Integer Columns = std::max<Integer>(1, FIni.Int(u"IndxColumns"));
  const Integer PerPage = std::max<Integer>(1, static_cast<int16_t>(Columns * std::max<Integer>(1, FIni.Int(u"IndxRows"))));
  const Integer Pages = (Total + PerPage - 1) / PerPage;
  size_t Next = 0;
  for (Integer P = 1; P <= Pages; ++P) {
    const WideString Bar = Navbar(P, Pages, u"Index", u"index", 0);
    WideString Page = Header(Title) + CRLF + Bar + CRLF + u"<table align=\"center\" cellspacing=\"1\" bordercolor=\"" +
                      ColorToHTMLColor(Cell) + u"\" border=\"1\" cellpadding=\"0\">" + CRLF;
    Integer C = 0;
    while (Next < Entries.size() && C < PerPage) {
      const TAlbumEntry& E = Entries[Next++];
      if (!E.Written) continue;
      ++C;
      if ((C - 1) % Columns == 0) Page += u"  <tr>" + CRLF;
      Page += u"    <td>" + CRLF + InsertImageHTML(E, Total, P) + CRLF + u"    </td>" + CRLF;
      if (C % Columns == 0 || (P - 1) * PerPage + C == Total) Page += u"  </tr>" + CRLF;
    }
    Page += u"</table>" + CRLF + Bar + CRLF + Footer() + CRLF;
    WriteLines(AlbumFolder + u"index" + (P == 1 ? WideString() : IntToStr(P)) + u".html", Page);
  }
  return Total;
}

bool THtmlAlbum::Run(const WideString& Root, const WideString& Name, std::vector<TAlbumEntry>& Entries) {
  if (Entries.empty()) return true;
  const WideString RootFolder = IncludeTrailingPathDelimiter(Root);
  ForceDirectories(RootFolder);
  WideString Title = Name;
  while (!Title.empty() && (Title.back() == u'/' || Title.back() == u'\\')) Title.pop_back();
  // The album stays inside its root: "..", separators and absolute names are refused.
  if (!IsSafeAlbumName(Title)) {
    ShowMessageF1("ErrorCreateAlbum", u"", MB_ICONERROR);
    return false;
  }
  const WideString Folder = RootFolder + Title + u"/";
  if (FileExists(Folder + u"index.html") &&
      ShowMessageF1("AlbumExist", Title, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return false;
  CreateDir(Folder);
  // Whether the folder takes files is asked with a new file of a name no
  // user file can have (made exclusively, never opening one that exists).
  try {
    WideString Probe;
    ::close(CreateTempFile(Folder, u".gimro-tal-probe-", u"", Probe));
    DeleteFile(Probe);
  } catch (const Exception&) {
    ShowMessageF1("CouldNotWrite", u"", MB_ICONERROR);
    return false;
  }
  if (OnBusy) OnBusy(true);
  Integer Total = 0;
  try {
    Total = Write(Folder, Title, Entries);
  } catch (...) {
    // A missing navigation picture or a page that cannot be written ends the
    // run for the application's handler; the dialog comes back first.
    if (OnBusy) OnBusy(false);
    throw;
  }
  if (OnBusy) OnBusy(false);
  if (Total < 0) {
    ShowMessageF1("ErrorCreateAlbum", u"", MB_ICONERROR);
    return true;
  }
  if (WasCancelled) return true;
  // Pictures that could not be read or written are left out; the user is told
  // which, with the album of the others, or with no album when none was made.
  const WideString LeftOut = LeftOutText(Entries);
  if (Total > 0) {
    const WideString Done = SetString("AlbumCreated");
    MessageBox(nullptr, LeftOut.empty() ? Done : Done + u"\n\n" + LeftOut, u"Gimro-Tal",
               LeftOut.empty() ? MB_ICONINFORMATION : MB_ICONWARNING);
    ShellExecuteW(nullptr, u"open", Folder + u"index.html", u"", u"", SW_SHOWNORMAL);
  } else if (!LeftOut.empty()) {
    MessageBox(nullptr, SetString("ErrorCreateAlbum") + u"\n\n" + LeftOut, u"Gimro-Tal", MB_ICONERROR);
  }
  return true;
}
