// The tree view's Qt side: the model over the control's nodes, the view's
// input that goes through the control (expansion, selection, editing,
// begin-drag), and the drawing of a row through the layer's device contexts
// with the geometry the hit test uses.
#include "platform/ui/itemviews/private/treeviewhost.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <utility>

#include "platform/ui/itemviews/private/itemviews.h"

using namespace gtui;

namespace {
// Resolves a control colour to the COLORREF the drawing calls take; system colours such as
// clHighlight go through here too.
COLORREF Rgb(TColor C) { return static_cast<COLORREF>(ColorToRGB(C)); }
// A node's own address serves as its item handle, so a notification carries the same pointer in
// hItem and in lParam.
HTREEITEM ItemOf(TTreeNode* Node) { return reinterpret_cast<HTREEITEM>(Node); }
// Space on each side of the label's text: a text 50 pixels wide gets a label of 54, and drawing
// starts 2 pixels in.
constexpr Integer LabelPad = 2;
}  // namespace

// ---------------------------------------------------------------- model

const std::vector<TTreeNode*>* TTreeModel::ChildrenOf(const QModelIndex& Parent) const {
  // Without a control the model reads as empty: rowCount gives 0 and index gives an invalid index.
  if (!Host->TV) return nullptr;
  // The invalid index stands for the unseen root, whose children are the control's own list of
  // root nodes.
  if (!Parent.isValid()) return &Host->TV->Items()->FRoots;
  // Any other index carries its node in the internal pointer, put there by index(). The vector
  // belongs to the node, so the result holds only as long as the node does.
  return &static_cast<TTreeNode*>(Parent.internalPointer())->FChildren;
}

// There is one column, and a row must lie within the siblings: with three children, rows 0 to 2
// give an index and row 3 an invalid one.
QModelIndex TTreeModel::index(int Row, int Column, const QModelIndex& Parent) const {
  const std::vector<TTreeNode*>* C = ChildrenOf(Parent);
  if (!C || Column != 0 || Row < 0 || static_cast<size_t>(Row) >= C->size()) return {};
  return createIndex(Row, 0, (*C)[static_cast<size_t>(Row)]);
}

// A parent index needs the parent's row among its own siblings, which the child's index does not
// carry, so IndexOf works it out.
QModelIndex TTreeModel::parent(const QModelIndex& Index) const {
  if (!Index.isValid() || !Host->TV) return {};
  return IndexOf(static_cast<TTreeNode*>(Index.internalPointer())->FParent);
}

int TTreeModel::rowCount(const QModelIndex& Parent) const {
  const std::vector<TTreeNode*>* C = ChildrenOf(Parent);
  return C ? static_cast<int>(C->size()) : 0;
}

// Asks the node instead of counting its child vector. The same answer decides the button in
// PartsOf and what the Right key does.
bool TTreeModel::hasChildren(const QModelIndex& Parent) const {
  if (!Host->TV) return false;
  if (!Parent.isValid()) return !Host->TV->Items()->FRoots.empty();
  return static_cast<TTreeNode*>(Parent.internalPointer())->HasChildren();
}

// Only the text is served from here; images, colours and the selection are put on the row by
// PaintNode.
QVariant TTreeModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid() || !Host->TV || (Role != Qt::DisplayRole && Role != Qt::EditRole)) return {};
  return ToQString(static_cast<TTreeNode*>(Index.internalPointer())->Text());
}

// The editor's text is not stored here but offered to the control through EndEdit. That call also
// clears EditingNode, so the closeEditor that follows a commit does not report a cancelled edit as
// well.
bool TTreeModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (Role != Qt::EditRole || !Index.isValid()) return false;
  const QString Text = Value.toString();
  Host->EndEdit(&Text);
  return true;
}

Qt::ItemFlags TTreeModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags F = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (Host->TV && !Host->TV->ReadOnly()) F |= Qt::ItemIsEditable;
  return F;
}

// Tells the views that nodes changed places. Persistent indexes, which hold the current item and
// the expanded rows, are matched by node and not by row: a node that went from row 0 to row 2
// keeps its index, now with row 2.
void TTreeModel::Reordered() {
  emit layoutAboutToBeChanged();
  const QModelIndexList Old = persistentIndexList();
  QModelIndexList New;
  // New must stay parallel to Old, one entry for each, because changePersistentIndexList pairs
  // them by position. The nodes behind the old indexes must still exist.
  for (const QModelIndex& I : Old) New.push_back(IndexOf(static_cast<TTreeNode*>(I.internalPointer())));
  changePersistentIndexList(Old, New);
  emit layoutChanged();
}

// ---------------------------------------------------------------- delegate and view

QSize TTreeDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  // The height is what counts, and it is the same for each node; drawRow paints across the
  // viewport whatever the width given here.
  return QSize(100, Host->RowHeight());
}

// Places the editor over the text as PaintNode draws it, not over Qt's own idea of the item.
// PartsOf answers in client coordinates, while the editor is a child of the viewport, hence the
// conversion.
void TTreeDelegate::updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem&, const QModelIndex& Index) const {
  QRect R = Host->PartsOf(static_cast<TTreeNode*>(Index.internalPointer())).Label;
  // Leaves room to type: a label of 40 pixels gets an editor of 80, one of 100 gets 120.
  R.setWidth(std::max(R.width() + 20, 80));
  R.moveTopLeft(Host->ClientToView(R.topLeft()));
  Editor->setGeometry(R);
}

// Turns a move of Qt's current item into a request to the control. On that path the base class is
// not called, so the view's selection moves only when the control syncs it back.
void TTreeSelectionModel::setCurrentIndex(const QModelIndex& Index, QItemSelectionModel::SelectionFlags Command) {
  TCustomTreeView* TV = Host->TV;
  // During a sync the control has already decided, so the move is applied as it is.
  if (Host->Syncing || !TV || !Index.isValid()) {
    QItemSelectionModel::setCurrentIndex(Index, Command);
    return;
  }
  auto* Node = static_cast<TTreeNode*>(Index.internalPointer());
  // The control already has this node selected; only Qt's side has to catch up, and no selection
  // is asked for.
  if (Node == TV->Selected()) {
    QItemSelectionModel::setCurrentIndex(Index, Command);
    return;
  }
  Guarded([&] { TV->SelectNode(Node, Action); });
  // Keyboard is the resting value; mousePressEvent sets the mouse value just for the length of its
  // own call.
  Action = TVC_BYKEYBOARD;
}

// Asks the control before an editor opens. BeginEdit records the node, the base class then opens
// the editor, and setData or closeEditor ends the edit.
bool TTreeQtView::edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) {
  const bool Opens = Trigger == AllEditTriggers || (editTriggers() & Trigger);
  // A trigger that would open nothing goes straight to the base class, so the control gets no
  // begin-edit notification for it.
  if (!Opens || !Index.isValid() || state() == EditingState) return QTreeView::edit(Index, Trigger, Event);
  if (!Host->BeginEdit(static_cast<TTreeNode*>(Index.internalPointer()))) return false;
  const bool Ok = QTreeView::edit(Index, Trigger, Event);
  // No editor came up, so the record is dropped; otherwise a later closeEditor would report the
  // end of an edit that was not shown.
  if (!Ok) Host->EditingNode = nullptr;
  return Ok;
}

void TTreeQtView::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) {
  // After a commit setData has already cleared EditingNode. If it is still set, the editor closes
  // without a commit, and the control is told with a null text.
  if (Host->EditingNode) Host->EndEdit(nullptr);
  // The next and previous hints would make Qt open an editor on a neighbouring node, so they are
  // replaced by no hint.
  QTreeView::closeEditor(Editor, Hint == QAbstractItemDelegate::EditNextItem || Hint == QAbstractItemDelegate::EditPreviousItem
                                     ? QAbstractItemDelegate::NoHint
                                     : Hint);
}

// Replaces all of Qt's row drawing, branch lines included. The rectangle starts at 0 and spans the
// viewport, since PartsOf applies the horizontal scroll itself.
void TTreeQtView::drawRow(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
  Host->PaintNode(P, static_cast<TTreeNode*>(Index.internalPointer()),
                  QRect(0, Option.rect.top(), viewport()->width(), Option.rect.height()));
}

void TTreeQtView::paintEvent(QPaintEvent* E) {
  if (TCustomTreeView* TV = Host->TV) {
    NMTVCUSTOMDRAW CD;
    CD.nmcd.hdr.code = NM_CUSTOMDRAW;
    CD.nmcd.dwDrawStage = CDDS_PREPAINT;
    // The default answer stands if the notification ends before it gives a result; items are then
    // drawn without custom draw.
    LRESULT R = CDRF_DODEFAULT;
    Guarded([&] { R = SendMessage(TV->Handle(), CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&CD)); });
    // The answer holds for this paint only: PaintNode reads it for each row that the base class
    // draws below.
    Host->CustomDrawItems = (R & CDRF_NOTIFYITEMDRAW) != 0;
  }
  QTreeView::paintEvent(E);
}

// The order of the tests matters: the expand button comes first, then the control may take a left
// press, then the press is kept as a possible drag, and only then does selection follow.
void TTreeQtView::mousePressEvent(QMouseEvent* E) {
  PressNode = nullptr;
  TCustomTreeView* TV = Host->TV;
  TTreeNode* Node = nullptr;
  const UINT Hit = TV ? Host->HitTest(Host->ViewToClient(E->position().toPoint()), Node) : 0;
  if (TV && Node && (Hit & TVHT_ONITEMBUTTON) && E->button() == Qt::LeftButton) {
    // A press on the button opens or closes the node and ends here, so it neither selects the node
    // nor prepares a drag.
    Guarded([&] { Node->Expanded() ? Node->Collapse(false) : Node->Expand(false); });
    E->accept();
    return;
  }
  if (TV && E->button() == Qt::LeftButton) {
    const QPoint C = Host->ViewToClient(E->position().toPoint());
    bool Taken = false;
    Guarded([&] { Taken = TV->PressTaken(C.x(), C.y()); });
    if (Taken) {
      E->accept();
      return;
    }
  }
  // TVHT_ONITEM covers the icon, the label and the state image, so a press in the indent or right
  // of the label cannot begin a drag.
  if (TV && Node && (Hit & TVHT_ONITEM) && (E->button() == Qt::LeftButton || E->button() == Qt::RightButton)) {
    PressNode = Node;
    PressPos = E->position().toPoint();
    PressButton = E->button();
  }
  if (E->button() == Qt::RightButton) {
    // A right click selects only where the program asks for it.
    if (TV && Node && (Hit & TVHT_ONITEM) && TV->RightClickSelect()) Guarded([&] { TV->SelectNode(Node, TVC_BYMOUSE); });
    E->accept();
    return;
  }
  // The base class calls setCurrentIndex within this press, and that passes Action on to
  // SelectNode. It is put back afterwards because a press that changes nothing would leave the
  // mouse value for the next key.
  Host->Selection->Action = TVC_BYMOUSE;
  QTreeView::mousePressEvent(E);
  Host->Selection->Action = TVC_BYKEYBOARD;
  E->accept();
}

void TTreeQtView::mouseMoveEvent(QMouseEvent* E) {
  // The distance is the sum of both axes: with a start distance of 10, going from (100, 50) to
  // (106, 54) makes 6 + 4 and begins the drag.
  if (PressNode && (E->position().toPoint() - PressPos).manhattanLength() >= QApplication::startDragDistance()) {
    TTreeNode* Node = PressNode;
    // Cleared before the notification, so one press begins at most one drag even if the handler
    // lets more mouse moves in.
    PressNode = nullptr;
    if (TCustomTreeView* TV = Host->TV) {
      NMTREEVIEWW N;
      N.hdr.code = PressButton == Qt::RightButton ? TVN_BEGINRDRAGW : TVN_BEGINDRAGW;
      if (PressButton == Qt::RightButton) ForgetPendingContextMenu();
      N.itemNew.hItem = ItemOf(Node);
      N.itemNew.lParam = reinterpret_cast<LPARAM>(Node);
      const QPoint C = Host->ViewToClient(PressPos);
      // The drag point is where the button went down, not where the pointer is now.
      N.ptDrag = TPoint(C.x(), C.y());
      Guarded([&] { SendMessage(TV->Handle(), CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&N)); });
    }
    E->accept();
    return;
  }
  // With a button held the base class does not see the move, so dragging cannot extend or move the
  // selection.
  if (!(E->buttons() & (Qt::LeftButton | Qt::RightButton))) QTreeView::mouseMoveEvent(E);
  E->accept();
}

void TTreeQtView::mouseDoubleClickEvent(QMouseEvent* E) {
  TTreeNode* Node = nullptr;
  const UINT Hit = Host->TV ? Host->HitTest(Host->ViewToClient(E->position().toPoint()), Node) : 0;
  // A double click on a node opens or closes it.
  if (Node && (Hit & TVHT_ONITEM) && E->button() == Qt::LeftButton)
    Guarded([&] { Node->Expanded() ? Node->Collapse(false) : Node->Expand(false); });
  E->accept();
}

// Works from the control's selected node, not from Qt's current index. Without a selection, or
// with Alt or Ctrl held, the key goes to the base class.
void TTreeQtView::keyPressEvent(QKeyEvent* E) {
  TCustomTreeView* TV = Host->TV;
  TTreeNode* Node = TV ? TV->Selected() : nullptr;
  if (!Node || (E->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
    QTreeView::keyPressEvent(E);
    return;
  }
  switch (E->key()) {
    case Qt::Key_Right:
      Guarded([&] {
        // Right opens a closed node first; pressed again on the open node it goes to the first
        // child.
        if (Node->HasChildren() && !Node->Expanded()) Node->Expand(false);
        else if (TTreeNode* C = Node->getFirstChild(); C && Node->Expanded()) TV->SelectNode(C, TVC_BYKEYBOARD);
      });
      break;
    case Qt::Key_Left:
      Guarded([&] {
        // Left is the reverse: it closes an open node, and on a closed one goes to the parent. A
        // closed root stays where it is.
        if (Node->Expanded()) Node->Collapse(false);
        else if (Node->Parent()) TV->SelectNode(Node->Parent(), TVC_BYKEYBOARD);
      });
      break;
    case Qt::Key_Plus: Guarded([&] { Node->Expand(false); }); break;
    case Qt::Key_Minus: Guarded([&] { Node->Collapse(false); }); break;
    case Qt::Key_Asterisk: Guarded([&] { Node->Expand(true); }); break;
    default: QTreeView::keyPressEvent(E); return;
  }
  E->accept();
}

// ---------------------------------------------------------------- host

Integer TTreeViewHost::RowHeight() const {
  const QFontMetrics FM(font());
  // The tallest of text and images wins: a font 15 high gives 18, a 16 pixel image asks for only
  // 17, and a 32 pixel image makes the row 33.
  Integer H = FM.height() + 3;
  if (TV) {
    H = std::max<Integer>(H, ImageListSize(TV->ImageListFor(TVSIL_NORMAL)).height() + 1);
    H = std::max<Integer>(H, ImageListSize(TV->ImageListFor(TVSIL_STATE)).height() + 1);
  }
  return H;
}

void TTreeViewHost::ApplyOptions() {
  if (!TV) return;
  View->setIndentation(TV->FIndent);
  View->setRootIsDecorated(TV->FShowRoot);
  // With SelectedClicked a click on a node that is already selected opens the editor, by way of
  // edit().
  View->setEditTriggers(TV->FReadOnly ? QAbstractItemView::NoEditTriggers : QAbstractItemView::SelectedClicked);
  QPalette Pal = View->palette();
  const COLORREF C = Rgb(TV->Color());
  Pal.setColor(QPalette::Base, QColor::fromRgb(GetRValue(C), GetGValue(C), GetBValue(C)));
  View->setPalette(Pal);
  // The indentation may have changed, so the rows are laid out again and not just repainted.
  View->doItemsLayout();
  View->viewport()->update();
}

// The one source of a row's geometry: painting, hit testing and the editor all use it. Rectangles
// are in client coordinates, and a part the node lacks stays null.
TTreeViewHost::TParts TTreeViewHost::PartsOf(TTreeNode* Node) const {
  TParts Out;
  if (!TV || !Node) return Out;
  const QModelIndex I = Model->IndexOf(Node);
  const QRect V = View->visualRect(I);
  // A node the view does not show, for instance under a closed parent, has no rectangle, so each
  // part stays null.
  if (!V.isValid()) return Out;
  const QPoint Top = ViewToClient(QPoint(0, V.top()));
  Out.Row = QRect(Top.x(), Top.y(), View->viewport()->width(), V.height());
  const int Left = Top.x() - View->horizontalScrollBar()->value();
  // With an indent of 19 and root buttons shown, a node at level 2 has its parts start at 3 * 19 =
  // 57 and its button cover 38 to 56, less the scroll offset.
  int X = Left + (Node->Level() + (TV->FShowRoot ? 1 : 0)) * TV->FIndent;
  if (Node->HasChildren() && TV->FShowButtons && (TV->FShowRoot || Node->Level() > 0))
    Out.Button = QRect(X - TV->FIndent, Out.Row.top(), TV->FIndent, Out.Row.height());
  const QSize StateSize = ImageListSize(TV->ImageListFor(TVSIL_STATE));
  // State index 0 means no state image, and then no room is kept for it either.
  if (StateSize.width() > 0 && Node->StateIndex() > 0) {
    Out.State = QRect(X, Out.Row.top() + (Out.Row.height() - StateSize.height()) / 2, StateSize.width(), StateSize.height());
    X += StateSize.width();
  }
  const QSize Img = ImageListSize(TV->ImageListFor(TVSIL_NORMAL));
  // Room for the icon depends on the image list alone, so nodes of one level keep their labels in
  // line even where one has no image.
  if (Img.width() > 0) {
    Out.Icon = QRect(X, Out.Row.top() + (Out.Row.height() - Img.height()) / 2, Img.width(), Img.height());
    X += Img.width() + 1;
  }
  const QFontMetrics FM(font());
  Out.Label = QRect(X, Out.Row.top(), FM.horizontalAdvance(ToQString(Node->Text())) + 2 * LabelPad, Out.Row.height());
  return Out;
}

UINT TTreeViewHost::HitTest(const QPoint& P, TTreeNode*& Node) const {
  Node = nullptr;
  if (!TV) return TVHT_NOWHERE;
  const QPoint V = ClientToView(P);
  const QRect VR = View->viewport()->rect();
  UINT Outside = 0;
  if (V.y() < 0) Outside |= TVHT_ABOVE;
  if (V.y() >= VR.height()) Outside |= TVHT_BELOW;
  if (V.x() < 0) Outside |= TVHT_TOLEFT;
  if (V.x() >= VR.width()) Outside |= TVHT_TORIGHT;
  // Outside flags can combine, such as above and to the left, and no node is reported with them.
  if (Outside) return Outside;
  // Only the height decides which row is meant; the middle of the viewport is used for x so that
  // points in the indent or far to the right find their row as well.
  const QModelIndex I = View->indexAt(QPoint(VR.width() / 2, V.y()));
  if (!I.isValid()) return TVHT_NOWHERE;
  Node = static_cast<TTreeNode*>(I.internalPointer());
  const TParts Parts = PartsOf(Node);
  if (Parts.Button.contains(P)) return TVHT_ONITEMBUTTON;
  if (Parts.State.contains(P)) return TVHT_ONITEMSTATEICON;
  if (Parts.Icon.contains(P)) return TVHT_ONITEMICON;
  if (Parts.Label.contains(P)) return TVHT_ONITEMLABEL;
  const int Start = !Parts.Button.isNull() ? Parts.Button.left()
                    : !Parts.State.isNull() ? Parts.State.left()
                    : !Parts.Icon.isNull()  ? Parts.Icon.left()
                                            : Parts.Label.left();
  // Anything left of the label that hit no part counts as indent, including the strip above a
  // centred icon; the remainder lies to the right of the label.
  return P.x() < Start || P.x() < Parts.Label.left() ? TVHT_ONITEMINDENT : TVHT_ONITEMRIGHT;
}

// Builds the row in an off-screen image and copies it to the painter at the end. The notifications
// run program code in the middle, so the state is checked again after each of them.
void TTreeViewHost::PaintNode(QPainter* P, TTreeNode* Node, const QRect& RowRect) const {
  TCustomTreeView* Control = TV;
  if (!Control || !Node) return;
  HWND Wnd = Control->Handle();
  const bool IsSelected = Control->FSelected == Node;
  PaintingNode = Node;
  NMTVDISPINFOW Info;
  Info.hdr.code = TVN_GETDISPINFOW;
  // The selected image is asked for only when this node is the selected one.
  Info.item.mask = TVIF_IMAGE | (IsSelected ? TVIF_SELECTEDIMAGE : 0u);
  Info.item.hItem = ItemOf(Node);
  Info.item.lParam = reinterpret_cast<LPARAM>(Node);
  Guarded([&] { SendMessage(Wnd, CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&Info)); });
  PaintingNode = nullptr;
  // The handler may have closed the control or removed the node, and then there is nothing left to
  // draw.
  if (!TV || !Model->IndexOf(Node).isValid() || Node->FDeleting) return;
  const TParts Parts = PartsOf(Node);
  const QPoint Origin = ViewToClient(RowRect.topLeft());
  // The canvas gets the row's client origin, so the drawing below can use the rectangles of
  // PartsOf unchanged.
  TRowCanvas Row(RowRect.size(), Origin);
  HDC DC = Row.DC();
  // A QRect's right and bottom are its last pixels, a TRect's lie one past them: left 10 and width
  // 5 give a right of 14 here and 15 there.
  auto ToTRect = [](const QRect& Q) { return TRect(Q.left(), Q.top(), Q.right() + 1, Q.bottom() + 1); };
  const COLORREF Window = Rgb(TV->Color());
  FillRowRect(DC, TRect(Origin.x(), Origin.y(), Origin.x() + RowRect.width(), Origin.y() + RowRect.height()), Window);
  // This is about looks, while IsSelected is the state. A selection can be hidden without focus,
  // and a drop target looks selected without being so.
  const bool Selected = (IsSelected && (View->hasFocus() || !TV->FHideSelection)) || Node->FDropTarget;
  COLORREF Text = Rgb(Selected ? clHighlightText : TV->Font()->Color());
  COLORREF TextBk = Selected ? Rgb(clHighlight) : CLR_DEFAULT;
  PaintingNode = Node;
  if (CustomDrawItems) {
    // The control's canvas is lent this row's DC, with font and brush set afresh so that one row's
    // custom colours do not carry over to the next.
    TCanvas* C = TV->FCanvas.get();
    C->SetHandle(DC);
    C->Font()->Assign(TV->Font());
    C->Brush()->SetColor(TV->Color());
    NMTVCUSTOMDRAW CD;
    CD.nmcd.hdr.code = NM_CUSTOMDRAW;
    CD.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    CD.nmcd.hdc = DC;
    CD.nmcd.rc = ToTRect(Parts.Row);
    CD.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(ItemOf(Node));
    CD.nmcd.uItemState = (IsSelected ? CDIS_SELECTED : 0u) | (IsSelected && View->hasFocus() ? CDIS_FOCUS : 0u);
    CD.nmcd.lItemlParam = reinterpret_cast<LPARAM>(Node);
    CD.clrText = Text;
    CD.clrTextBk = TextBk;
    CD.iLevel = Node->Level();
    LRESULT R = CDRF_DODEFAULT;
    Guarded([&] { R = SendMessage(Wnd, CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&CD)); });
    // The DC belongs to the row canvas, so the control's canvas must let go of it before any of
    // the returns below.
    C->SetHandle(nullptr);
    if (!TV || !Model->IndexOf(Node).isValid() || Node->FDeleting) {
      PaintingNode = nullptr;
      return;
    }
    // The handler has drawn the row itself; its image is copied as it stands.
    if (R & CDRF_SKIPDEFAULT) {
      P->drawImage(RowRect.topLeft(), Row.Finished());
      PaintingNode = nullptr;
      return;
    }
    // On a highlighted row the handler's colours are left aside and the highlight stays.
    if (!Selected) {
      Text = CD.clrText;
      TextBk = CD.clrTextBk;
    }
  }
  if (!Parts.Button.isNull()) {
    // The classic box with a plus or a minus.
    const QPoint M = Parts.Button.center();
    TRect Box(M.x() - 4, M.y() - 4, M.x() + 5, M.y() + 5);
    FillRowRect(DC, Box, Rgb(clBtnShadow));
    InflateRect(Box, -1, -1);
    FillRowRect(DC, Box, Window);
    FillRowRect(DC, TRect(M.x() - 2, M.y(), M.x() + 3, M.y() + 1), Rgb(clWindowText));
    // The horizontal bar alone is the minus of an open node; this upright bar makes it the plus of
    // a closed one.
    if (!Node->FExpanded) FillRowRect(DC, TRect(M.x(), M.y() - 2, M.x() + 1, M.y() + 3), Rgb(clWindowText));
  }
  if (!Parts.State.isNull())
    DrawListImage(Row, TV->ImageListFor(TVSIL_STATE), Node->StateIndex(), -1, Parts.State.left(), Parts.State.top(), false, Window);
  if (!Parts.Icon.isNull())
    DrawListImage(Row, TV->ImageListFor(TVSIL_NORMAL), IsSelected ? Node->SelectedIndex() : Node->ImageIndex(),
                  Node->OverlayIndex(), Parts.Icon.left(), Parts.Icon.top(), Node->FCut, Window);
  // Both values mean no fill of its own, so the row's background stays behind the text.
  if (TextBk != CLR_NONE && TextBk != CLR_DEFAULT)
    FillRowRect(DC, ToTRect(TV->FRowSelect && Selected ? Parts.Row : Parts.Label), TextBk);
  HGDIOBJ OldFont = SelectObject(DC, TV->FCanvas->Font()->Handle());
  SetBkMode(DC, TRANSPARENT);
  SetTextColor(DC, Text);
  TRect L = ToTRect(Parts.Label);
  L.Left += LabelPad;
  const WideString& S = Node->Text();
  DrawTextW(DC, S.c_str(), static_cast<Integer>(S.size()), &L, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
  SelectObject(DC, OldFont);
  if (IsSelected && View->hasFocus()) {
    TRect F = ToTRect(Parts.Label);
    DrawFocusRect(DC, &F);
  }
  P->drawImage(RowRect.topLeft(), Row.Finished());
  PaintingNode = nullptr;
}

void TTreeViewHost::SyncCurrent() {
  if (!TV) return;
  TSyncing S(this);
  // The control's selection is the one that counts; Qt's current item is made to follow it, or is
  // cleared if there is none.
  TTreeNode* N = TV->FSelected;
  if (N) {
    Selection->setCurrentIndex(Model->IndexOf(N), QItemSelectionModel::ClearAndSelect);
  } else {
    Selection->clear();
  }
  View->viewport()->update();
}

void TTreeViewHost::SyncExpanded(TTreeNode* Node) {
  TSyncing S(this);
  View->setExpanded(Model->IndexOf(Node), Node->FExpanded);
}

void TTreeViewHost::SyncAllExpanded() {
  if (!TV) return;
  TSyncing S(this);
  // Roots and children are pushed in reverse, so they come off the stack in display order: of A
  // and B, A is handled first with its whole subtree.
  std::vector<TTreeNode*> Stack(TV->Items()->FRoots.rbegin(), TV->Items()->FRoots.rend());
  while (!Stack.empty()) {
    TTreeNode* N = Stack.back();
    Stack.pop_back();
    // A closed node is passed over with everything below it; open nodes further down are not
    // visited here.
    if (!N->FExpanded) continue;
    View->setExpanded(Model->IndexOf(N), true);
    Stack.insert(Stack.end(), N->FChildren.rbegin(), N->FChildren.rend());
  }
}

bool TTreeViewHost::BeginEdit(TTreeNode* Node) {
  if (!TV || TV->FReadOnly || !Node) return false;
  NMTVDISPINFOW Info;
  Info.hdr.code = TVN_BEGINLABELEDITW;
  Info.item.hItem = ItemOf(Node);
  Info.item.lParam = reinterpret_cast<LPARAM>(Node);
  // Starts as refused, so an edit begins only when the notification came back with 0.
  LRESULT Refused = 1;
  Guarded([&] { Refused = SendMessage(TV->Handle(), CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&Info)); });
  // The handler may have closed the control, so it is tested again before the node is recorded.
  if (Refused || !TV) return false;
  EditingNode = Node;
  return true;
}

void TTreeViewHost::EndEdit(const QString* Text) {
  // Taking the node out first makes a second call do nothing, which is what happens when an editor
  // closes after its commit.
  TTreeNode* Node = std::exchange(EditingNode, nullptr);
  if (!TV || !Node) return;
  NMTVDISPINFOW Info;
  Info.hdr.code = TVN_ENDLABELEDITW;
  Info.item.mask = TVIF_TEXT;
  Info.item.hItem = ItemOf(Node);
  Info.item.lParam = reinterpret_cast<LPARAM>(Node);
  std::u16string Buffer = Text ? Text->toStdU16String() : std::u16string();
  // A null text means cancelled, while an empty one is a real edit to nothing. The buffer must
  // live until the notification returns.
  Info.item.pszText = Text ? Buffer.data() : nullptr;
  Info.item.cchTextMax = static_cast<Integer>(Buffer.size() + 1);
  Guarded([&] { SendMessage(TV->Handle(), CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&Info)); });
}
