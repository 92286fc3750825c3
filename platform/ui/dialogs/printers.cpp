// Printing into PDF documents, for a file or for the system's print queues.
#include "platform/ui/dialogs/printers.h"

#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/process.h"
#include "platform/graphics/gdi_surface.h"
#include "platform/ui/windows/private/window.h"

namespace {

// A4, the paper of every page.
constexpr double kPaperWidthMm = 210.0, kPaperHeightMm = 297.0;

// The page being drawn, held as a bitmap in memory. All drawing through the job's DC lands in
// these pixels, and FlushPage then puts the finished bitmap on the PDF page as one image.
class TPageSurface : public TGdiSurface {
 public:
  // Null outside a job, which makes LockPixels refuse; BeginDoc creates it and EndDoc and Abort
  // drop it.
  QImage Image;
  Integer Dpi = 300;
  bool LockPixels(TGdiPixels& P) override {
    if (Image.isNull()) return false;
    // bits() detaches an image whose data is shared, so the pointer is fetched afresh at each
    // lock. The 32 bits below match the Format_RGB32 that BeginDoc chooses.
    P.Row0 = Image.bits();
    P.Stride = Image.bytesPerLine();
    P.Width = Image.width();
    P.Height = Image.height();
    P.BitCount = 32;
    return true;
  }
  void UnlockPixels(const TRect&) override {}
  Integer DeviceCaps(Integer Index) override {
    switch (Index) {
      case TECHNOLOGY: return DT_RASPRINTER;
      case LOGPIXELSX:
      case LOGPIXELSY: return Dpi;
      // The printable area equals the physical sheet and its offsets are zero, in step with the
      // zero margins BeginDoc gives the writer.
      case HORZRES:
      case PHYSICALWIDTH: return Image.width();
      case VERTRES:
      case PHYSICALHEIGHT: return Image.height();
      case PHYSICALOFFSETX:
      case PHYSICALOFFSETY: return 0;
      // Millimetres come back from the truncated pixel size: A4 portrait at 300 dpi is 2480 pixels
      // wide, and 2480 * 25.4 / 300 = 209.97 rounds to 210.
      case HORZSIZE: return static_cast<Integer>(Round(Image.width() * 25.4 / Dpi));
      case VERTSIZE: return static_cast<Integer>(Round(Image.height() * 25.4 / Dpi));
      case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_STRETCHDIB | RC_DI_BITMAP | RC_DIBTODEV | RC_BITMAP64;
      default: return TGdiSurface::DeviceCaps(Index);
    }
  }
};

class TPrinterCanvas : public TCanvas {
 public:
  explicit TPrinterCanvas(TPrinter* APrinter) : Printer(APrinter) {}
  TPrinter* Printer;

 protected:
  // Borrows the DC of the running job. Outside a job Handle() would be null, so drawing fails with
  // an exception instead.
  void CreateHandle() override {
    if (!Printer->Printing()) throw EPrinter("Printing not in progress");
    SetHandle(Printer->Handle());
  }
};

// An unset and an empty variable both give an empty result, which selects the print queue.
std::string PrintToFile() {
  const char* F = std::getenv("GT_PRINT_TO_FILE");
  return F && *F ? std::string(F) : std::string();
}

}  // namespace

// Painter is declared after Writer so that it is destroyed first: a painter must not outlive the
// device it paints on.
struct TPrinter::TImpl {
  TPageSurface Surface;
  HDC DC = nullptr;
  std::unique_ptr<TPrinterCanvas> Canvas;
  std::unique_ptr<QPdfWriter> Writer;
  std::unique_ptr<QPainter> Painter;
  QString Target;   // the PDF the job makes
  QString Written;  // the file the writer fills: Target itself only when that is a private temporary
  // True when Target goes to the queue and is then deleted; false when Written is renamed to
  // Target.
  bool Temporary = false;
  std::unique_ptr<TStringList> Printers;
};

TPrinter::TPrinter() : FImpl(std::make_unique<TImpl>()) {}

TPrinter::~TPrinter() {
  if (FPrinting) Abort();
}

void TPrinter::SetResolution(Integer Value) {
  if (FPrinting) throw EPrinter("Printing in progress");
  // Out-of-range values are pulled in, so 0 becomes 36 and 2400 becomes 1200. The value is fixed
  // during a job because the bitmap and the writer were sized from it.
  FResolution = std::clamp(Value, 36, 1200);
}

void TPrinter::SetOrientation(TPrinterOrientation Value) {
  if (FPrinting) throw EPrinter("Printing in progress");
  FOrientation = Value;
}

Integer TPrinter::PageWidth() const {
  double Mm = FOrientation == poPortrait ? kPaperWidthMm : kPaperHeightMm;
  // At 300 dpi this is 210 / 25.4 * 300 = 2480.3, so 2480 pixels in portrait; landscape takes the
  // long side and gives 3507.
  return static_cast<Integer>(Trunc(Mm / 25.4 * FResolution));
}

Integer TPrinter::PageHeight() const {
  double Mm = FOrientation == poPortrait ? kPaperHeightMm : kPaperWidthMm;
  return static_cast<Integer>(Trunc(Mm / 25.4 * FResolution));
}

// Builds the list on the first call and keeps it, even if it stayed empty, so later changes to the
// queues or the variable don't show. The list belongs to the printer object.
TStrings* TPrinter::Printers() {
  if (!FImpl->Printers) {
    FImpl->Printers = std::make_unique<TStringList>();
    std::string File = PrintToFile();
    if (!File.empty()) {
      FImpl->Printers->Add(Utf8ToWide(File));
    } else {
      std::string Default, All;
      if (GtRunProgram({"lpstat", "-d"}, &Default)) {
        // The name follows the first ": ", as in "system default destination: Office"; without
        // that separator no default is added.
        size_t P = Default.find(": ");
        if (P != std::string::npos) {
          std::string Name = Default.substr(P + 2);
          while (!Name.empty() && (Name.back() == '\n' || Name.back() == ' ')) Name.pop_back();
          if (!Name.empty()) FImpl->Printers->Add(Utf8ToWide(Name));
        }
      }
      if (GtRunProgram({"lpstat", "-e"}, &All)) {
        size_t Start = 0;
        while (Start < All.size()) {
          size_t End = All.find('\n', Start);
          if (End == std::string::npos) End = All.size();
          std::string Name = All.substr(Start, End - Start);
          // The default was added first and is skipped here: default B with queues A, B, C gives
          // B, A, C.
          if (!Name.empty() && FImpl->Printers->IndexOf(Utf8ToWide(Name)) < 0) FImpl->Printers->Add(Utf8ToWide(Name));
          Start = End + 1;
        }
      }
    }
  }
  return FImpl->Printers.get();
}

void TPrinter::SetPrinterIndex(Integer Value) {
  if (FPrinting) throw EPrinter("Printing in progress");
  // -1 is allowed and means no explicit choice: EndDoc then passes no queue name and lp picks its
  // default.
  if (Value < -1 || Value >= Printers()->Count()) throw EPrinter("Printer selected is not valid");
  FPrinterIndex = Value;
}

HDC TPrinter::Handle() { return FPrinting ? FImpl->DC : nullptr; }

TCanvas* TPrinter::Canvas() {
  if (!FImpl->Canvas) FImpl->Canvas = std::make_unique<TPrinterCanvas>(this);
  return FImpl->Canvas.get();
}

// FPrinting is set only once the painter has started, so a failure on the way leaves no job in
// progress.
void TPrinter::BeginDoc() {
  if (FPrinting) throw EPrinter("Printing in progress");
  gtui::InitWindowing();
  std::string File = PrintToFile();
  if (File.empty()) {
    if (Printers()->Count() == 0) throw EPrinter("There is no default printer currently selected");
    QTemporaryFile Tmp(QDir::tempPath() + QStringLiteral("/gimro-tal-print-XXXXXX.pdf"));
    // The file must outlive this local object, since the writer reopens it by name and EndDoc
    // hands it to lp.
    Tmp.setAutoRemove(false);
    if (!Tmp.open()) throw EPrinter("Cannot create the print file");
    FImpl->Target = Tmp.fileName();
    FImpl->Temporary = true;
  } else {
    FImpl->Target = QString::fromStdString(File);
    // A folder gets one numbered document per job, so that every copy can be seen.
    if (QFileInfo(FImpl->Target).isDir()) {
      const QDir Folder(FImpl->Target);
      // Takes the lowest free number: with print-1.pdf and print-3.pdf present, the job makes
      // print-2.pdf.
      int N = 1;
      while (Folder.exists(QStringLiteral("print-%1.pdf").arg(N))) ++N;
      FImpl->Target = Folder.filePath(QStringLiteral("print-%1.pdf").arg(N));
    }
    FImpl->Temporary = false;
  }
  // A file the user named appears only whole: the job fills a hidden file
  // beside it, renamed over it at the end. Until then another program sees no
  // half-written document, and a job that fails or is stopped leaves the file
  // that was there as it was.
  FImpl->Written = FImpl->Target;
  if (!FImpl->Temporary) {
    const QFileInfo Info(FImpl->Target);
    // For out/a.pdf in process 77 this is out/.a.pdf.77.part. Being in the same folder keeps the
    // final rename within one file system.
    FImpl->Written = Info.dir().filePath(QStringLiteral(".%1.%2.part").arg(Info.fileName()).arg(::getpid()));
  }
  FImpl->Writer = std::make_unique<QPdfWriter>(FImpl->Written);
  QPdfWriter& W = *FImpl->Writer;
  // Resolution and page layout are set before the painter begins, so that they hold for the first
  // page.
  W.setResolution(FResolution);
  W.setPageSize(QPageSize(QPageSize::A4));
  W.setPageOrientation(FOrientation == poPortrait ? QPageLayout::Portrait : QPageLayout::Landscape);
  W.setPageMargins(QMarginsF(0, 0, 0, 0));
  W.setTitle(QString::fromStdU16String(FTitle));
  W.setCreator(QStringLiteral("Gimro-Tal"));
  FImpl->Painter = std::make_unique<QPainter>();
  if (!FImpl->Painter->begin(&W)) {
    FImpl->Painter.reset();
    FImpl->Writer.reset();
    std::remove(FImpl->Written.toStdString().c_str());
    throw EPrinter("Cannot write the print file");
  }
  FImpl->Surface.Dpi = FResolution;
  FImpl->Surface.Image = QImage(PageWidth(), PageHeight(), QImage::Format_RGB32);
  FImpl->Surface.Image.fill(Qt::white);
  FImpl->DC = GtCreateSurfaceDC(&FImpl->Surface);
  FPrinting = true;
  FAborted = false;
  FPageNumber = 1;
  TCanvas* C = Canvas();
  C->Refresh();
  // Makes point sizes follow the job's resolution: 12 points become 12 / 72 * 300 = 50 pixels at
  // 300 dpi.
  C->Font()->SetPixelsPerInch(FResolution);
}

// Stretches the bitmap over the writer's whole page, which absorbs rounding differences between
// the two sizes. It does not move to another page.
void TPrinter::FlushPage() {
  QPainter& P = *FImpl->Painter;
  QRect Page(0, 0, FImpl->Writer->width(), FImpl->Writer->height());
  P.drawImage(Page, FImpl->Surface.Image);
}

// The finished page must be flushed before the writer advances and the bitmap is whitened. EndDoc
// flushes the last page itself, so a call after the last page adds a blank one.
void TPrinter::NewPage() {
  if (!FPrinting) throw EPrinter("Printing not in progress");
  FlushPage();
  FImpl->Writer->newPage();
  FImpl->Surface.Image.fill(Qt::white);
  Canvas()->Refresh();
  ++FPageNumber;
}

void TPrinter::EndDoc() {
  if (!FPrinting) throw EPrinter("Printing not in progress");
  FlushPage();
  // The canvas outlives the job, so it must let go of the DC before that is deleted.
  FImpl->Canvas->SetHandle(nullptr);
  bool Ok = FImpl->Painter->end();
  FImpl->Painter.reset();
  // Destroying the writer closes the file, which has to happen before it is renamed or sent.
  FImpl->Writer.reset();
  DeleteDC(FImpl->DC);
  FImpl->DC = nullptr;
  FImpl->Surface.Image = QImage();
  // The job's state is cleared before the steps below that can throw, so a failed job does not
  // block the next BeginDoc.
  FPrinting = false;
  FPageNumber = 0;
  const std::string Written = FImpl->Written.toStdString();
  // The rename replaces an existing target in one step, and is skipped if the painter reported
  // failure.
  if (Ok && !FImpl->Temporary) Ok = std::rename(Written.c_str(), FImpl->Target.toStdString().c_str()) == 0;
  if (!Ok) {
    std::remove(Written.c_str());
    throw EPrinter("Cannot write the print file");
  }
  if (FImpl->Temporary) {
    std::string File = FImpl->Target.toStdString();
    std::vector<std::string> Args{"lp", "-n", std::to_string(FCopies)};
    if (FPrinterIndex >= 0) {
      Args.push_back("-d");
      Args.push_back(WideToUtf8(Printers()->Strings(FPrinterIndex)));
    }
    if (!FTitle.empty()) {
      Args.push_back("-t");
      Args.push_back(WideToUtf8(FTitle));
    }
    Args.push_back(File);
    bool Sent = GtRunProgram(Args, nullptr);
    // The temporary is deleted whether or not the queue accepted it, ahead of the exception.
    std::remove(File.c_str());
    if (!Sent) throw EPrinter("The print queue refused the document");
  }
}

// Does nothing outside a job. Otherwise it tears down in the order of EndDoc but deletes Written,
// leaving a named target untouched; FAborted stays true until the next BeginDoc.
void TPrinter::Abort() {
  if (!FPrinting) return;
  if (FImpl->Canvas) FImpl->Canvas->SetHandle(nullptr);
  if (FImpl->Painter) FImpl->Painter->end();
  FImpl->Painter.reset();
  FImpl->Writer.reset();
  if (FImpl->DC) DeleteDC(FImpl->DC);
  FImpl->DC = nullptr;
  FImpl->Surface.Image = QImage();
  std::remove(FImpl->Written.toStdString().c_str());
  FPrinting = false;
  FAborted = true;
  FPageNumber = 0;
}

// Created on first use and never destroyed, so the pointer stays valid until the process ends.
TPrinter* Printer() {
  static TPrinter* P = new TPrinter;
  return P;
}
