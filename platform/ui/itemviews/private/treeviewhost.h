// The Qt side of the tree view (platform/ui only): the model over the
// control's nodes, the view and its selection that ask the control first,
// and the native widget of the tree's window that holds them.
#pragma once

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/ui/windows/private/native.h"
#include "platform/ui/itemviews/private/itemviews.h"
#include "platform/ui/itemviews/treeview.h"

// Shows the control's nodes in a QTreeView without a second copy of them: a model index carries
// the node's pointer, and its row is the node's FIndex. The control changes its nodes, between the
// model's Begin and End calls where rows come or go, and the host then brings expansion and the
// current row into line. In the other direction the view and its selection model put the user's
// moves to the control as questions. Changes the tree makes itself run inside a TSyncing scope, so
// that Qt's signals are not taken for the user's.
class TTreeViewHost;

class TTreeModel : public QAbstractItemModel {
 public:
  explicit TTreeModel(TTreeViewHost* AHost) : Host(AHost) {}
  QModelIndex index(int Row, int Column, const QModelIndex& Parent) const override;
  QModelIndex parent(const QModelIndex& Index) const override;
  int rowCount(const QModelIndex& Parent) const override;
  int columnCount(const QModelIndex&) const override { return 1; }
  bool hasChildren(const QModelIndex& Parent) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  // A null node gives the invalid index, which Qt reads as the root, so top-level rows go through
  // the same calls as children. FIndex must match the node's place among its siblings whenever an
  // index is made: the third child has row 2.
  QModelIndex IndexOf(TTreeNode* Node) const { return Node ? createIndex(Node->FIndex, 0, Node) : QModelIndex(); }
  const std::vector<TTreeNode*>* ChildrenOf(const QModelIndex& Parent) const;
  // Goes before the sibling list changes, and EndInsert after it. Row is the place the new node
  // will take; one node comes at a time, so the first and last row are equal.
  void BeginInsert(TTreeNode* Parent, int Row) { beginInsertRows(IndexOf(Parent), Row, Row); }
  void EndInsert() { endInsertRows(); }
  // Goes while the node is still in the list, as Qt may still look at the old rows here; EndRemove
  // follows the erase and the renumbering.
  void BeginRemove(TTreeNode* Parent, int Row) { beginRemoveRows(IndexOf(Parent), Row, Row); }
  void EndRemove() { endRemoveRows(); }
  void NodeChanged(TTreeNode* Node) {
    const QModelIndex I = IndexOf(Node);
    emit dataChanged(I, I);
  }
  void Reordered();
  // A reset makes the view forget expansion and current row along with its indexes, so a caller
  // that keeps the tree on show must sync both again afterwards.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  TTreeViewHost* Host;
};

class TTreeDelegate : public gtui::TLabelDelegate {
 public:
  explicit TTreeDelegate(TTreeViewHost* AHost) : Host(AHost) {}
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  void updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

  TTreeViewHost* Host;
};

class TTreeQtView : public QTreeView {
 public:
  explicit TTreeQtView(TTreeViewHost* AHost) : Host(AHost) {}
  // The open box is found as the line edit under the viewport. RevertModelCache closes it without
  // committing its text; with no box open nothing happens.
  void CancelEditing() {
    if (auto* E = viewport()->findChild<QLineEdit*>()) closeEditor(E, QAbstractItemDelegate::RevertModelCache);
  }
  // Label editing started by the program; false when the tree refused it.
  bool StartEdit(const QModelIndex& Index) { return edit(Index, AllEditTriggers, nullptr); }
  TTreeViewHost* Host;

 protected:
  bool edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) override;
  void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;
  void drawRow(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  // Left empty so that Qt paints no branch lines or arrows of its own beside the rows.
  void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
  void paintEvent(QPaintEvent* E) override;
  void mousePressEvent(QMouseEvent* E) override;
  void mouseMoveEvent(QMouseEvent* E) override;
  // The press is forgotten before Qt handles the release, so code run from there finds none in
  // progress. Accepting the event keeps it from going up to the parent widget, and so to the
  // window a second time.
  void mouseReleaseEvent(QMouseEvent* E) override {
    PressNode = nullptr;
    QTreeView::mouseReleaseEvent(E);
    E->accept();
  }
  void mouseDoubleClickEvent(QMouseEvent* E) override;
  void wheelEvent(QWheelEvent* E) override {
    QTreeView::wheelEvent(E);
    E->accept();
  }
  void contextMenuEvent(QContextMenuEvent* E) override { E->accept(); }
  void keyPressEvent(QKeyEvent* E) override;

 private:
  QPoint PressPos;
  TTreeNode* PressNode = nullptr;
  Qt::MouseButton PressButton = Qt::NoButton;
};

// The selection follows the control: a move of the current row asks the
// control first, which may refuse it.
class TTreeSelectionModel : public QItemSelectionModel {
 public:
  TTreeSelectionModel(QAbstractItemModel* Model, TTreeViewHost* AHost) : QItemSelectionModel(Model), Host(AHost) {}
  void setCurrentIndex(const QModelIndex& Index, QItemSelectionModel::SelectionFlags Command) override;
  TTreeViewHost* Host;
  UINT Action = TVC_BYKEYBOARD;  // how the next move of the current row came about
};

class TTreeViewHost : public QWidget {
 public:
  // The order matters: setModel gives the view a selection model of Qt's own, so the asking one
  // can be put in only afterwards, and it must be built on the same model. The view does not own
  // its delegate, hence the parent set here.
  explicit TTreeViewHost(TCustomTreeView* AControl) : TV(AControl), Model(new TTreeModel(this)) {
    Model->setParent(this);
    auto* L = new QVBoxLayout(this);
    L->setContentsMargins(0, 0, 0, 0);
    View = new TTreeQtView(this);
    Delegate = new TTreeDelegate(this);
    Delegate->setParent(this);
    View->setHeaderHidden(true);
    // Qt measures one row and uses that height for the rest, which spares large trees a size
    // request per node; rows must therefore not differ in height.
    View->setUniformRowHeights(true);
    // The user cannot expand through Qt itself; expansion goes through the control's ExpandNode,
    // which may be refused. Calls from the program still work with this off.
    View->setItemsExpandable(false);
    View->setExpandsOnDoubleClick(false);
    View->setAnimated(false);
    View->setFrameShape(QFrame::NoFrame);
    View->setModel(Model);
    Selection = new TTreeSelectionModel(Model, this);
    View->setSelectionModel(Selection);
    View->setItemDelegate(Delegate);
    View->setSelectionMode(QAbstractItemView::SingleSelection);
    View->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    View->header()->setStretchLastSection(true);
    L->addWidget(View);
  }
  struct TParts {
    QRect Row, Button, State, Icon, Label;
  };
  TParts PartsOf(TTreeNode* Node) const;
  UINT HitTest(const QPoint& P, TTreeNode*& Node) const;
  void PaintNode(QPainter* P, TTreeNode* Node, const QRect& RowRect) const;
  void ApplyOptions();
  void SyncCurrent();
  void SyncExpanded(TTreeNode* Node);
  void SyncAllExpanded();
  bool BeginEdit(TTreeNode* Node);
  void EndEdit(const QString* Text);
  Integer RowHeight() const;
  QPoint ViewToClient(const QPoint& P) const { return View->viewport()->mapTo(this, P); }
  QPoint ClientToView(const QPoint& P) const { return View->viewport()->mapFrom(this, P); }

  TCustomTreeView* TV;  // null once the control has let go of its window
  TTreeModel* Model;
  TTreeDelegate* Delegate;
  TTreeQtView* View;
  TTreeSelectionModel* Selection;
  // A count and not a flag, because the scopes nest: InsertAt holds one while NodeAdded sorts the
  // level, and ChildrenReordered opens a second, so it goes 1, 2, 1, 0.
  int Syncing = 0;
  mutable bool CustomDrawItems = false;
  // While a node is painted, NodeChanged ignores it: a handler that sets its picture during the
  // paint must not ask for another paint.
  mutable TTreeNode* PaintingNode = nullptr;
  TTreeNode* EditingNode = nullptr;
};

struct TTreeViewAccess {
  // Null for no control, and from the moment the control's destructor sets FDestroying, so
  // whatever runs after that treats the tree as having no window. The destructor itself has to use
  // NativeOf.
  static TTreeViewHost* Host(const TCustomTreeView* TV) {
    return TV && !TV->FDestroying ? gtui::NativeOf<TTreeViewHost>(TV->FHandle) : nullptr;
  }
};

inline TTreeViewHost* HostOf(const TCustomTreeView* TV) { return TTreeViewAccess::Host(TV); }

// Marks changes the tree makes itself, which the view's signals must not answer.
struct TSyncing {
  // A null host is accepted, so callers need not test for a window first. The host must outlive
  // the scope.
  explicit TSyncing(TTreeViewHost* AH) : H(AH) {
    if (H) ++H->Syncing;
  }
  ~TSyncing() {
    if (H) --H->Syncing;
  }
  TTreeViewHost* H;
};
