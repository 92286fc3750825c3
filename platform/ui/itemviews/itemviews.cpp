// Row drawing and viewport input shared by the list view and the tree view.
#include "platform/ui/itemviews/private/itemviews.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <utility>
#include <vector>

namespace gtui {

// The row image as a drawing surface of the layer's device contexts.
class TRowCanvas::TSurface : public TGdiSurface {
 public:
  explicit TSurface(const QSize& Size) : Image(Size.expandedTo(QSize(1, 1)), QImage::Format_RGB32) {}
  bool LockPixels(TGdiPixels& P) override {
    P.Row0 = Image.bits();
    P.Stride = Image.bytesPerLine();
    P.Width = Image.width();
    P.Height = Image.height();
    P.BitCount = 32;
    return true;
  }
  void UnlockPixels(const TRect&) override {}
  QImage Image;
};

TRowCanvas::TRowCanvas(const QSize& Size, const QPoint& Origin)
    : FSurface(std::make_unique<TSurface>(Size)), FOrigin(Origin) {
  FSurface->Image.fill(Qt::white);
  FDC = GtCreateSurfaceDC(FSurface.get());
  SetViewportOrgEx(FDC, -Origin.x(), -Origin.y(), nullptr);
}

TRowCanvas::~TRowCanvas() { DeleteDC(FDC); }

QImage& TRowCanvas::Image() { return FSurface->Image; }

const QImage& TRowCanvas::Finished() {
  QImage& Img = FSurface->Image;
  for (int y = 0; y < Img.height(); ++y) {
    auto* Line = reinterpret_cast<uint32_t*>(Img.scanLine(y));
    for (int x = 0; x < Img.width(); ++x) Line[x] |= 0xFF000000u;
  }
  return Img;
}

void FillRowRect(HDC DC, const TRect& R, COLORREF Color) {
  HBRUSH B = CreateSolidBrush(Color);
  FillRect(DC, &R, B);
  DeleteObject(B);
}

QSize ImageListSize(HIMAGELIST List) {
  Integer W = 0, H = 0;
  if (!List || !ImageList_GetIconSize(List, &W, &H)) return QSize(0, 0);
  return QSize(W, H);
}

void DrawListImage(TRowCanvas& Row, HIMAGELIST List, Integer Index, Integer Overlay, Integer X, Integer Y, bool Cut,
                   COLORREF Background) {
  if (!List || Index < 0 || Index >= ImageList_GetImageCount(List)) return;
  ImageList_DrawEx(List, Index, Row.DC(), X, Y, 0, 0, CLR_NONE, CLR_DEFAULT, ILD_TRANSPARENT);
  if (Overlay >= 0 && Overlay < ImageList_GetImageCount(List))
    ImageList_DrawEx(List, Overlay, Row.DC(), X, Y, 0, 0, CLR_NONE, CLR_DEFAULT, ILD_TRANSPARENT);
  if (!Cut) return;
  // The cut look: the picture shows through half of the background.
  const QSize S = ImageListSize(List);
  QImage& Img = Row.Image();
  const QRect R = QRect(QPoint(X, Y) - Row.Origin(), S).intersected(Img.rect());
  const uint32_t Bg = (uint32_t{GetRValue(Background)} << 16) | (uint32_t{GetGValue(Background)} << 8) | GetBValue(Background);
  for (int y = R.top(); y <= R.bottom(); ++y) {
    auto* Line = reinterpret_cast<uint32_t*>(Img.scanLine(y));
    for (int x = R.left(); x <= R.right(); ++x) {
      const uint32_t P = Line[x];
      Line[x] = 0xFF000000u | ((((P & 0xFEFEFEu) >> 1) + ((Bg & 0xFEFEFEu) >> 1)) & 0xFFFFFFu);
    }
  }
}

QImage ImageOfBitmap(HBITMAP Bitmap, Integer MaxSide) {
  BITMAP B;
  if (!Bitmap || GetObjectW(Bitmap, sizeof(B), &B) == 0 || B.bmWidth <= 0 || B.bmHeight <= 0 ||
      B.bmWidth > MaxSide || B.bmHeight > MaxSide)
    return QImage();
  BITMAPINFO Info;
  Info.bmiHeader.biWidth = B.bmWidth;
  Info.bmiHeader.biHeight = -B.bmHeight;  // top-down rows
  Info.bmiHeader.biBitCount = 32;
  // 32-bit rows need no padding, so they are the image's own rows.
  QImage Img(B.bmWidth, B.bmHeight, QImage::Format_RGB32);
  if (Img.isNull()) return QImage();
  HDC DC = CreateCompatibleDC(nullptr);
  const Integer Lines = GetDIBits(DC, Bitmap, 0, static_cast<UINT>(B.bmHeight), Img.bits(), &Info, DIB_RGB_COLORS);
  DeleteDC(DC);
  if (Lines <= 0) return QImage();
  for (int y = 0; y < B.bmHeight; ++y) {
    auto* Line = reinterpret_cast<uint32_t*>(Img.scanLine(y));
    for (int x = 0; x < B.bmWidth; ++x) Line[x] |= 0xFF000000u;
  }
  return Img;
}

QPixmap PixmapOfBitmap(HBITMAP Bitmap) {
  const QImage Img = ImageOfBitmap(Bitmap, 4096);
  return Img.isNull() ? QPixmap() : QPixmap::fromImage(Img);
}

Integer RowTextWidth(HDC DC, const WideString& Text) {
  TSize S;
  if (Text.empty() || !GetTextExtentPoint32W(DC, Text.c_str(), static_cast<Integer>(Text.size()), &S)) return 0;
  return S.cx;
}

void TLabelDelegate::setEditorData(QWidget* Editor, const QModelIndex& Index) const {
  static const char* const Filled = "gtLabelFilled";
  if (Editor->property(Filled).toBool()) return;
  QStyledItemDelegate::setEditorData(Editor, Index);
  Editor->setProperty(Filled, true);
}

namespace {
// The end of the edit that Enter starts runs the rename, whose handlers pump
// messages; a folder update among them can move the current row or take it
// away, and the view then lets go of its edit box (deleteLater), while its
// end of the edit still uses the box after the rename. The box's deletion
// waits until the end of the edit is through.
class TKeepEditor : public QObject {
 public:
  explicit TKeepEditor(QWidget* AEditor) : Editor(AEditor) { Editor->installEventFilter(this); }
  ~TKeepEditor() override {
    if (!Editor) return;
    Editor->removeEventFilter(this);
    // Deleted from the queue, not from inside the box's own key event.
    if (Asked) QMetaObject::invokeMethod(qApp, [E = Editor] { delete E.data(); }, Qt::QueuedConnection);
  }
  bool eventFilter(QObject*, QEvent* E) override {
    if (E->type() != QEvent::DeferredDelete) return false;
    Asked = true;
    return true;
  }

 private:
  QPointer<QWidget> Editor;
  bool Asked = false;
};
}  // namespace

bool TLabelDelegate::eventFilter(QObject* Editor, QEvent* E) {
  if (E->type() == QEvent::KeyPress || E->type() == QEvent::KeyRelease) {
    // The edit box is the view's own widget, not a window of the layer: its
    // keys wait in the queue as the window's would (typed after Enter, while
    // the rename runs), and come back to whatever has the keyboard then.
    auto* W = qobject_cast<QWidget*>(Editor);
    TWindow* Win = W ? WindowOfWidget(W) : nullptr;
    if (Win && KeyMustWait(Win, static_cast<QKeyEvent*>(E))) return TranslateInput(Win, E, W);
  }
  if (E->type() == QEvent::KeyPress || E->type() == QEvent::ShortcutOverride) {
    switch (static_cast<QKeyEvent*>(E)->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        E->accept();
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        E->accept();
        if (E->type() == QEvent::KeyPress) {
          if (auto* W = qobject_cast<QWidget*>(Editor)) {
            // The end of the edit (a rename, which may pump) is Enter's
            // command: the keys typed after Enter wait until the edit box
            // has gone, and then reach the view.
            TCommandRun Run;
            TKeepEditor Keep(W);
            emit commitData(W);
            emit closeEditor(W, QAbstractItemDelegate::SubmitModelCache);
          }
        }
        return true;
      default: break;
    }
  }
  return QStyledItemDelegate::eventFilter(Editor, E);
}

namespace {
// The context menu the X desktop asked for at a right-button press, held
// for the release: a list or tree opens it when the button goes up, so that
// a drag with the right button can begin first (and then opens none).
struct TPendingMenu {
  HWND Wnd = nullptr;
  QPoint Pos, GlobalPos;
} g_PendingMenu;
// The release that opens a pending menu while it is handed on to its view:
// the window procedure has seen it already.
const QEvent* g_PassedRelease = nullptr;

// Mouse input arrives at the viewport, keys and focus at the view (the
// focus proxy of the window's widget); both go to the window procedure first.
class TViewFilter : public QObject {
 public:
  TViewFilter(QObject* Parent, HWND AWnd, bool AMouse) : QObject(Parent), Wnd(AWnd), Mouse(AMouse) {}
  bool eventFilter(QObject* Obj, QEvent* E) override {
    if (E == g_PassedRelease) return false;
    if (Mouse && E->type() == QEvent::ContextMenu) {
      auto* C = static_cast<QContextMenuEvent*>(E);
      if (C->reason() == QContextMenuEvent::Mouse && (QGuiApplication::mouseButtons() & Qt::RightButton)) {
        g_PendingMenu = {Wnd, C->pos(), C->globalPos()};
        return true;
      }
    }
    if (Mouse && E->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(E)->button() == Qt::RightButton)
      g_PendingMenu = {};
    if (Mouse && E->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(E)->button() == Qt::RightButton && g_PendingMenu.Wnd == Wnd) {
      const TPendingMenu Menu = std::exchange(g_PendingMenu, {});
      const bool Taken = Translate(Obj, E);
      // The view hears the release before the menu opens, as it does when
      // none opens: left believing the button down, it took the next move
      // with no button held for a drag of the item pressed, and that drag's
      // loop the click that followed.
      TWindow* W = Lookup(Wnd);
      if (!W || W->Dead) return Taken;
      if (!Taken) {
        g_PassedRelease = E;
        QCoreApplication::sendEvent(Obj, E);
        g_PassedRelease = nullptr;
        W = Lookup(Wnd);
        if (!W || W->Dead) return true;
      }
      QContextMenuEvent Open(QContextMenuEvent::Mouse, Menu.Pos, Menu.GlobalPos);
      TranslateInput(W, &Open, static_cast<QWidget*>(Obj));
      return true;
    }
    if (!Mouse && (E->type() == QEvent::KeyPress || E->type() == QEvent::KeyRelease)) {
      // The view's own handling of the key, and no further: a key the view
      // leaves (not accepted) the toolkit passes on to the host widget and
      // the window's parents, whose translation showed it to the window
      // procedures a second time (Shift+F10 opened the menu again once the
      // first had closed, unseen, and that menu took the next clicks and keys).
      // The view's own event() and not sendEvent (as for the release above):
      // sending a key runs the toolkit's passing-on again.
      QPointer<QObject> Alive(Obj);
      if (!Translate(Obj, E) && Alive) {
        TWindow* W = Lookup(Wnd);
        // What the view does with the key (a new current item, whose
        // notification may let the program pump) is part of its command.
        TCommandRun Run;
        if (W && !W->Dead) Obj->event(E);
      }
      E->accept();
      return true;
    }
    return Translate(Obj, E);
  }

 private:
  bool Translate(QObject* Obj, QEvent* E) {
    bool Take = false;
    switch (E->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel: Take = Mouse; break;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::FocusIn:
      case QEvent::FocusOut: Take = !Mouse; break;
      case QEvent::ContextMenu: Take = true; break;
      default: break;
    }
    if (!Take) return false;
    TWindow* W = Lookup(Wnd);
    if (!W || W->Dead) return false;
    return TranslateInput(W, E, static_cast<QWidget*>(Obj));
  }
  HWND Wnd;
  bool Mouse;
};
}  // namespace

void ForgetPendingContextMenu() { g_PendingMenu = {}; }

void ShowViewportInputToWindow(QAbstractItemView* View, HWND Wnd) {
  // The window hears the mouse move with no button held too (hints, hover),
  // as every window does.
  View->viewport()->setMouseTracking(true);
  View->viewport()->installEventFilter(new TViewFilter(View->viewport(), Wnd, true));
  View->installEventFilter(new TViewFilter(View, Wnd, false));
}

}  // namespace gtui
