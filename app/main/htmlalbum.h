// The HTML album: a folder with a JPEG copy and a thumbnail of every picture,
// one page per picture, index pages of thumbnails and the navigation
// pictures, coloured by the album settings. Names on disk stay as they are;
// every name shown in a page is escaped and every path in a link is
// percent-encoded, so no file name can break a page or inject markup.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/base/types.h"
#include "platform/graphics/colors.h"

class TSettings;
class TIEBitmap;
class TZiduzUvProc;

// One picture of the show list and what the run made of it.
struct TAlbumEntry {
  WideString FileName;        // the source picture
  WideString Rotation = u"0";  // counter-clockwise degrees; sub-item 0
  Integer Number = 0;         // picture number in the album; sub-item 1
  Integer ThumbWidth = 0, ThumbHeight = 0;  // sub-items 2 and 3
  bool Written = false;
  WideString Name;  // the base name the album uses, unique within the album
};

// "#RRGGBB" of a colour (system colours resolved).
WideString ColorToHTMLColor(TColor Color);
// Text for HTML: & < > " ' become entities.
WideString HtmlEscape(const WideString& Text);
// One path segment for a link: UTF-8 bytes other than letters, digits and
// "-._~" become %XX.
WideString UrlSegment(const WideString& Segment);
// Whether an album name stays inside its root: not empty, not "." or "..",
// without a separator.
bool IsSafeAlbumName(const WideString& Name);
// The size a picture takes to fit MaxWidth x MaxHeight with its proportions;
// the picture's own size when it fits already (never enlarged).
void FitSize(Integer Width, Integer Height, Integer MaxWidth, Integer MaxHeight, Integer& NewWidth, Integer& NewHeight);
// Shrinks the processor's picture to fit the box with the zoom filter.
void ResizeToWH(TZiduzUvProc* Proc, Integer MaxWidth, Integer MaxHeight, Integer ZoomFilter);
// Recolours entries 1 and 2 of a GIF's global colour table and saves it as Target.
void CorrectGIF(const WideString& Source, const WideString& Target, TColor Headline, TColor Cell);

class THtmlAlbum {
 public:
  explicit THtmlAlbum(TSettings& Ini);

  // Page fragments, lines joined by CR LF, each line ended by it.
  WideString Header(const WideString& Title) const;
  WideString Navbar(Integer Position, Integer Total, const WideString& Label, const WideString& Prefix,
                    Integer IndexPage) const;
  WideString Footer() const;
  // Writes the entry's picture page into the album folder and returns its thumbnail cell.
  WideString InsertImageHTML(const TAlbumEntry& Entry, Integer Total, Integer IndexPage);

  // The whole run for the dialog: the name checks, the exists question, the
  // writability probe, the folders, pictures and pages, the closing message
  // and the opening of index.html. Root and Name as typed. False when it
  // stopped before writing pictures (the caller puts the focus on the name).
  bool Run(const WideString& Root, const WideString& Name, std::vector<TAlbumEntry>& Entries);
  // The writing part alone (folders, navigation pictures, pictures, pages)
  // into an album folder that ends with a separator; the count of pictures
  // written, -1 when the folders could not be made.
  Integer Write(const WideString& Folder, const WideString& Title, std::vector<TAlbumEntry>& Entries);

  // Where "GIFs/" lies: the program's folder unless set.
  WideString ProgramFolder;
  // Progress of the run (percent of the pictures, FcB3) and of one picture
  // (FcB4); the dialog shows them and pumps its messages there.
  std::function<void(Integer Percent)> OnOverall;
  std::function<void(Integer Percent)> OnPicture;
  // The dialog's controls rest while pictures are written (true) and come
  // back before the closing message (false).
  std::function<void(bool Busy)> OnBusy;
  // Asked before each picture: true stops the run with no pages written.
  std::function<bool()> Cancelled;
  // Set by the last Write when a cancel ended it.
  bool WasCancelled = false;
  // The album folder pages are written into, ending with a separator; Write sets it.
  WideString AlbumFolder;

 private:
  void WriteLines(const WideString& FileName, const WideString& Text) const;
  bool MakePicture(TAlbumEntry& Entry, TIEBitmap* Bitmap, class TZiduzUvIO* IO, TZiduzUvProc* Proc);
  TSettings& FIni;
};
