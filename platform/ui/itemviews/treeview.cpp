// The tree view: the nodes and notifications of the control, ChangeDelay
// and the control's messages; its window's widget (treeview_host.cpp) shows
// and draws them.
#include "platform/ui/itemviews/treeview.h"

#include <QScrollBar>

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/base/strutils.h"
#include "platform/ui/itemviews/private/itemviews.h"
#include "platform/ui/itemviews/private/treeviewhost.h"

using namespace gtui;

namespace {
// Keeps the tree as nodes that own their children and reports what happens to it through
// notifications the control sends to itself. SelectNode and ExpandNode ask first, stop on a
// nonzero answer, change the state, bring the Qt view into line and then tell; CNNotify turns both
// steps into the overridable methods and events. Insertions, removals and sorts renumber FIndex
// before the view looks again, because model indexes are built from it. Without a window the same
// paths run, with HostOf giving null and the notifications going straight to the window procedure.
COLORREF Rgb(TColor C) { return static_cast<COLORREF>(ColorToRGB(C)); }
// An item handle is the node's address itself, with no table between. NodeOf therefore cannot tell
// a stale handle from a live one: a handle must not be used after its node is deleted.
HTREEITEM ItemOf(TTreeNode* Node) { return reinterpret_cast<HTREEITEM>(Node); }
TTreeNode* NodeOf(HTREEITEM Item) { return reinterpret_cast<TTreeNode*>(Item); }
// The same id starts, stops and recognises the ChangeDelay timer, so it must differ from that of
// other timers on this window.
constexpr UINT_PTR ChangeTimerId = 0x7E51;
}  // namespace

// ---------------------------------------------------------------- TTreeNode

TTreeNode::TTreeNode(TTreeNodes* AOwner) : FOwner(AOwner) {}

// Tells a Delete still waiting in a selection handler that the node is gone, then takes the branch
// with it. It sends no notification and leaves the sibling list alone; TTreeNodes::Delete does
// both beforehand.
TTreeNode::~TTreeNode() {
  if (FAlive) *FAlive = false;
  for (TTreeNode* C : FChildren) delete C;
}

TCustomTreeView* TTreeNode::TreeView() const { return FOwner->Owner(); }

// The live list, not a copy: a top-level node has no parent and stands in FRoots.
std::vector<TTreeNode*>& TTreeNode::Siblings() const { return FParent ? FParent->FChildren : FOwner->FRoots; }

void TTreeNode::Changed() { TreeView()->NodeChanged(this); }

// An equal text returns early, without repaint or sort. Otherwise a tree sorted by text puts this
// one level in order again, so the node's FIndex may differ afterwards.
void TTreeNode::SetText(const WideString& Value) {
  if (FText == Value) return;
  FText = Value;
  Changed();
  TCustomTreeView* TV = TreeView();
  if ((TV->FSortType == stText || TV->FSortType == stBoth) && FParent) FParent->AlphaSort(false);
  else if (TV->FSortType == stText || TV->FSortType == stBoth) TV->AlphaSort(false);
}

// The early return also serves handlers that set the index each time they are asked for it: an
// unchanged value causes no repaint.
void TTreeNode::SetImageIndex(TImageIndex Value) {
  if (FImageIndex == Value) return;
  FImageIndex = Value;
  Changed();
}

void TTreeNode::SetSelectedIndex(TImageIndex Value) {
  if (FSelectedIndex == Value) return;
  FSelectedIndex = Value;
  Changed();
}

void TTreeNode::SetOverlayIndex(TImageIndex Value) {
  if (FOverlayIndex == Value) return;
  FOverlayIndex = Value;
  Changed();
}

void TTreeNode::SetStateIndex(TImageIndex Value) {
  if (FStateIndex == Value) return;
  FStateIndex = Value;
  Changed();
}

// The flag can be true while FChildren is still empty, for a node whose children are added when it
// is expanded. ExpandNode takes it back if none come.
void TTreeNode::SetHasChildren(bool Value) {
  if (FHasChildren == Value) return;
  FHasChildren = Value;
  Changed();
}

// A handler may refuse either change, so the node can keep its old state after the call.
void TTreeNode::SetExpanded(bool Value) { Value ? Expand(false) : Collapse(false); }

bool TTreeNode::Selected() const { return TreeView()->Selected() == this; }

// Clearing touches the selection only when this node holds it. It goes through SelectNode with
// null, which OnChanging is not asked about.
void TTreeNode::SetSelected(bool Value) {
  if (Value) TreeView()->SetSelected(this);
  else if (Selected()) TreeView()->SetSelected(nullptr);
}

void TTreeNode::SetCut(bool Value) {
  if (FCut == Value) return;
  FCut = Value;
  Changed();
}

void TTreeNode::SetDropTarget(bool Value) {
  if (FDropTarget == Value) return;
  // One node at a time shows the drop look.
  if (Value)
    if (TTreeNode* Old = TreeView()->DropTarget(); Old && Old != this) Old->SetDropTarget(false);
  // The old target loses its look before this flag is set. The other way round, DropTarget could
  // find this node first in tree order and the old one would keep its look.
  FDropTarget = Value;
  Changed();
}

TTreeNode* TTreeNode::Item(Integer Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FChildren[static_cast<size_t>(Index)];
}

// A top-level node has level 0, its child 1.
Integer TTreeNode::Level() const {
  Integer L = 0;
  for (TTreeNode* P = FParent; P; P = P->FParent) ++L;
  return L;
}

// Counts in tree order, collapsed branches included. With A holding B and C, followed by D, the
// indexes are 0, 1, 2 and 3. The cost grows with the position, so calling it for each node of a
// large tree is slow.
Integer TTreeNode::AbsoluteIndex() const {
  Integer I = 0;
  for (TTreeNode* N = FOwner->GetFirstNode(); N; N = N->GetNext(), ++I)
    if (N == this) return I;
  return -1;
}

// Looks at every ancestor, not just the direct parent. A node is not its own parent, and null
// gives false.
bool TTreeNode::HasAsParent(const TTreeNode* Value) const {
  for (TTreeNode* P = FParent; P; P = P->FParent)
    if (P == Value) return true;
  return false;
}

// Relies on FIndex being the node's place in the sibling list; the test for 0 or more turns away a
// node that has been taken out and holds -1.
TTreeNode* TTreeNode::getNextSibling() const {
  const std::vector<TTreeNode*>& S = Siblings();
  return FIndex >= 0 && static_cast<size_t>(FIndex) + 1 < S.size() ? S[static_cast<size_t>(FIndex) + 1] : nullptr;
}

TTreeNode* TTreeNode::getPrevSibling() const {
  return FIndex > 0 ? Siblings()[static_cast<size_t>(FIndex) - 1] : nullptr;
}

// The next node in tree order, whether shown or not: the first child, else the next sibling, else
// that of the nearest ancestor that has one.
TTreeNode* TTreeNode::GetNext() const {
  if (!FChildren.empty()) return FChildren.front();
  // The climb starts at the node itself. From C, the last child of A, it finds no sibling, goes up
  // to A and answers with A's next sibling D.
  for (const TTreeNode* N = this; N; N = N->FParent)
    if (TTreeNode* S = N->getNextSibling()) return S;
  return nullptr;
}

// Means that every ancestor is expanded, not that the row is scrolled into view. A top-level node
// passes without a test.
bool TTreeNode::IsVisible() const {
  for (TTreeNode* P = FParent; P; P = P->FParent)
    if (!P->FExpanded) return false;
  return true;
}

void TTreeNode::Expand(bool Recurse) {
  TCustomTreeView* TV = TreeView();
  if (HasChildren() && !FExpanded) TV->ExpandNode(this, true);
  // Runs by index and reads the size each time, because expanding can run handlers that add nodes
  // and so move the list's storage.
  if (Recurse)
    for (size_t i = 0; i < FChildren.size(); ++i) FChildren[i]->Expand(true);
}

void TTreeNode::Collapse(bool Recurse) {
  // Works on a copy, since collapse handlers may change FChildren and so upset a loop over it. The
  // copy holds the same pointers: the nodes themselves must stay alive until the loop ends.
  if (Recurse)
    for (TTreeNode* C : std::vector<TTreeNode*>(FChildren)) C->Collapse(true);
  if (FExpanded) TreeView()->ExpandNode(this, false);
}

void TTreeNode::Delete() { FOwner->Delete(this); }

// Takes the last child each time, so no remaining sibling has to be renumbered.
void TTreeNode::DeleteChildren() {
  while (!FChildren.empty()) FOwner->Delete(FChildren.back());
}

// Expands the ancestors from the nearest upwards, with the usual questions to the handlers; one
// that refuses leaves the node hidden. Scrolling comes last, when the row has a place, and needs a
// window.
void TTreeNode::MakeVisible() {
  for (TTreeNode* P = FParent; P; P = P->FParent)
    if (!P->FExpanded) P->Expand(false);
  if (TTreeViewHost* H = HostOf(TreeView())) H->View->scrollTo(H->Model->IndexOf(this), QAbstractItemView::EnsureVisible);
}

TRect TTreeNode::DisplayRect(bool TextOnly) const {
  TTreeViewHost* H = HostOf(TreeView());
  if (!H) return TRect();
  const TTreeViewHost::TParts P = H->PartsOf(const_cast<TTreeNode*>(this));
  const QRect R = TextOnly ? P.Label : P.Row;
  if (R.isNull()) return TRect();
  // QRect's right and bottom are the last pixels inside, TRect's lie one past them: left 10 with
  // width 5 has right() 14 and becomes 15.
  return TRect(R.left(), R.top(), R.right() + 1, R.bottom() + 1);
}

// Creates the window if need be, and opens the ancestors first so that the label has a row to be
// edited in. The result is read from EditingNode, which shows whether editing of this very node is
// under way.
bool TTreeNode::EditText() {
  TCustomTreeView* TV = TreeView();
  TV->HandleNeeded();
  TTreeViewHost* H = HostOf(TV);
  if (!H) return false;
  MakeVisible();
  H->View->setFocus();
  H->View->StartEdit(H->Model->IndexOf(this));
  return H->EditingNode == this;
}

// Does nothing unless this node is the one being edited.
void TTreeNode::EndEdit(bool Cancel) {
  TTreeViewHost* H = HostOf(TreeView());
  if (!H || H->EditingNode != this) return;
  if (Cancel) {
    H->View->CancelEditing();
  } else if (auto* E = H->View->viewport()->findChild<QLineEdit*>()) {
    const QString T = E->text();
    // The text is copied and handed over first; the box then closes with the revert hint, so Qt
    // does not commit the same text again.
    H->EndEdit(&T);
    H->View->CancelEditing();
  }
}

bool TTreeNode::AlphaSort(bool Recurse) { return CustomSort(nullptr, 0, Recurse); }

namespace {
// Puts one level in order; the view is told afterwards.
void SortNodes(TCustomTreeView* TV, std::vector<TTreeNode*>& V, const TTVCompare& SortProc, LPARAM Data,
               const TTVCompareEvent& OnCompare) {
  // The order of choice is the procedure passed in, then OnCompare, then a text comparison. R
  // starts at 0, so a handler that leaves it alone declares the two nodes equal. OnCompare gets
  // Data narrowed to Integer.
  auto Compare = [&](TTreeNode* A, TTreeNode* B) {
    if (SortProc) return SortProc(A, B, Data);
    Integer R = 0;
    if (OnCompare)
      OnCompare(TV, A, B, static_cast<Integer>(Data), R);
    else
      R = WideCompareText(A->Text(), B->Text());
    return R;
  };
  // A stable sort keeps equal nodes in their previous order. FIndex is stale from here until the
  // caller renumbers the level.
  std::stable_sort(V.begin(), V.end(), [&](TTreeNode* A, TTreeNode* B) { return Compare(A, B) < 0; });
}
}  // namespace

// Sorts the children, not the node among its siblings.
bool TTreeNode::CustomSort(const TTVCompare& SortProc, LPARAM Data, bool Recurse) {
  TCustomTreeView* TV = TreeView();
  SortNodes(TV, FChildren, SortProc, Data, TV->OnCompare);
  // Must come before ChildrenReordered: the view's indexes are made from FIndex.
  for (size_t i = 0; i < FChildren.size(); ++i) FChildren[i]->FIndex = static_cast<Integer>(i);
  // Each deeper level renumbers itself and tells the view by itself.
  if (Recurse)
    for (TTreeNode* C : FChildren)
      if (!C->FChildren.empty()) C->CustomSort(SortProc, Data, true);
  TV->ChildrenReordered();
  return true;
}

// ---------------------------------------------------------------- TTreeNodes

TTreeNodes::~TTreeNodes() {
  // Deletes the branches without notifications or changes to the view, so OnDeletion is not called
  // for nodes that go this way.
  for (TTreeNode* N : FRoots) delete N;
}

// The other ways of adding a node lead here. A null Parent means the top level, and a Position
// past the end appends: 10 in a level of three becomes 3.
TTreeNode* TTreeNodes::InsertAt(TTreeNode* Parent, size_t Position, const WideString& S, void* Ptr) {
  std::vector<TTreeNode*>& V = Parent ? Parent->FChildren : FRoots;
  Position = std::min(Position, V.size());
  TTreeNode* N = FOwner->CreateNode();
  N->FParent = Parent;
  N->FText = S;
  N->FData = Ptr;
  TTreeViewHost* H = HostOf(FOwner);
  // Lasts to the end of the method and so also covers a sort started by NodeAdded.
  TSyncing Sync(H);
  if (H) H->Model->BeginInsert(Parent, static_cast<int>(Position));
  V.insert(V.begin() + static_cast<std::ptrdiff_t>(Position), N);
  // Nodes from the new one onwards move one place down. This has to be done before EndInsert, when
  // Qt starts reading the new rows.
  for (size_t i = Position; i < V.size(); ++i) V[i]->FIndex = static_cast<Integer>(i);
  ++FCount;
  if (H) H->Model->EndInsert();
  // In a sorted tree this may move the node, so its FIndex need not be Position when the caller
  // gets it.
  FOwner->NodeAdded(N);
  return N;
}

TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, const WideString& S) { return AddObject(Sibling, S, nullptr); }

// Sibling chooses the level, not the place: the node goes to the end of Sibling's level, or of the
// top level when it is null.
TTreeNode* TTreeNodes::AddObject(TTreeNode* Sibling, const WideString& S, void* Ptr) {
  TTreeNode* Parent = Sibling ? Sibling->FParent : nullptr;
  return InsertAt(Parent, (Parent ? Parent->FChildren : FRoots).size(), S, Ptr);
}

TTreeNode* TTreeNodes::AddFirst(TTreeNode* Sibling, const WideString& S) {
  return InsertAt(Sibling ? Sibling->FParent : nullptr, 0, S, nullptr);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const WideString& S) { return AddChildObject(Parent, S, nullptr); }

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* Parent, const WideString& S, void* Ptr) {
  return InsertAt(Parent, (Parent ? Parent->FChildren : FRoots).size(), S, Ptr);
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* Parent, const WideString& S) { return InsertAt(Parent, 0, S, nullptr); }

// Takes Sibling's place and pushes it one down; without a Sibling it appends at the top level.
TTreeNode* TTreeNodes::Insert(TTreeNode* Sibling, const WideString& S) {
  if (!Sibling) return Add(nullptr, S);
  return InsertAt(Sibling->FParent, static_cast<size_t>(Sibling->FIndex), S, nullptr);
}

// Ignores null, a node of another tree and a node already being deleted; the last case arises when
// an OnDeletion handler deletes the same node again.
void TTreeNodes::Delete(TTreeNode* Node) {
  if (!Node || Node->FDeleting || Node->FOwner != this) return;
  TTreeNode* Sel = FOwner->FSelected;
  // The selection leaves the branch while it is still whole, so handlers see complete nodes. A
  // selection deeper inside counts too.
  if (Sel && (Sel == Node || Sel->HasAsParent(Node)) && !FOwner->FDestroying) {
    // The node after the deleted branch takes the selection, as the control's own deletion does.
    TTreeNode* Next = Node->getNextSibling();
    // With A, B and C on one level, deleting B selects C, deleting C selects B, and an only child
    // gives way to its parent.
    if (!Next) Next = Node->getPrevSibling();
    if (!Next) Next = Node->FParent;
    // A parent that is itself being deleted cannot take the selection.
    if (Next && Next->FDeleting) Next = nullptr;
    // The selection's handlers may delete this node or its branch themselves:
    // a shell tree that pumps messages there refreshes the folder whose change
    // notification came in, and a deleted folder's node goes. Then nothing is
    // left to do here.
    if (!Node->FAlive) Node->FAlive = std::make_shared<bool>(true);
    // This copy of the shared flag outlives the node, so it can still be read when a handler has
    // deleted the node; the destructor sets it to false.
    const std::shared_ptr<bool> Alive = Node->FAlive;
    const bool Moved = Next && FOwner->SelectNode(Next, TVC_UNKNOWN);
    if (!*Alive) return;
    // With no successor, or one the handlers refused, the selection is dropped directly, without
    // asking or telling.
    if (!Moved) FOwner->FSelected = nullptr;
  }
  // Set before the children go and OnDeletion runs. From here a second Delete returns at once and
  // NodeChanged skips the node.
  Node->FDeleting = true;
  while (!Node->FChildren.empty()) Delete(Node->FChildren.back());
  // Called while the node is still linked, so an OnDeletion handler can read its text and parent;
  // its children are gone by then.
  FOwner->NodeRemoving(Node);
  TTreeNode* Parent = Node->FParent;
  std::vector<TTreeNode*>& V = Node->Siblings();
  // Read after the handlers have run, since they may have added or removed siblings and shifted
  // the node.
  const Integer Index = Node->FIndex;
  TTreeViewHost* H = HostOf(FOwner);
  {
    TSyncing Sync(H);
    if (H) H->Model->BeginRemove(Parent, Index);
    V.erase(V.begin() + Index);
    // The nodes behind the gap move up before EndRemove, so Qt reads correct rows from then on.
    for (size_t i = static_cast<size_t>(Index); i < V.size(); ++i) V[i]->FIndex = static_cast<Integer>(i);
    --FCount;
    if (H) H->Model->EndRemove();
  }
  FOwner->NodeRemoved(Parent, Index);
  // The node is out of every list before it is freed, and its destructor finds no children left.
  Node->FIndex = -1;
  delete Node;
}

void TTreeNodes::Clear() {
  // Emptying the tree drops the selection once, without moving it from node to node.
  FOwner->FSelected = nullptr;
  // A delayed change still waiting is cancelled this way: the timer may fire, but finds nothing
  // pending.
  FOwner->FChangePending = false;
  BeginUpdate();
  while (!FRoots.empty()) Delete(FRoots.back());
  EndUpdate();
}

// Counts through the whole tree, nested nodes included, and walks there from the first node; a
// loop over all indexes is quadratic, while GetNext steps directly.
TTreeNode* TTreeNodes::Item(Integer Index) const {
  if (Index < 0 || Index >= FCount) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  TTreeNode* N = GetFirstNode();
  while (Index-- > 0 && N) N = N->GetNext();
  return N;
}

// Brackets nest, and the outermost one stops the painting. The model still tells the view about
// each node, so rows stay right in between.
void TTreeNodes::BeginUpdate() {
  if (FUpdateCount++ == 0)
    if (TTreeViewHost* H = HostOf(FOwner)) H->View->viewport()->setUpdatesEnabled(false);
}

void TTreeNodes::EndUpdate() {
  // An EndUpdate without its BeginUpdate is ignored. After two BeginUpdate calls the first
  // EndUpdate takes the count to 1 and returns; the second reaches 0 and repaints.
  if (FUpdateCount == 0 || --FUpdateCount > 0) return;
  if (TTreeViewHost* H = HostOf(FOwner)) {
    H->View->viewport()->setUpdatesEnabled(true);
    H->View->viewport()->update();
  }
}

// ---------------------------------------------------------------- TCustomTreeView

TCustomTreeView::TCustomTreeView(TComponent* AOwner)
    : TWinControl(AOwner),
      FItems(std::make_unique<TTreeNodes>(this)),
      FCanvas(std::make_unique<TCanvas>()) {
  FControlStyle = TControlStyle{csSetCaption, csDoubleClicks, csOpaque};
  FTabStop = true;
  FColor = clWindow;
  FParentColor = false;
  SetBounds(0, 0, 121, 97);
  // One link for each image slot, 0 for the images and 1 for the state images, so that each can be
  // registered and dropped by itself.
  for (auto& Link : FImageLinks) {
    Link = std::make_unique<TChangeLink>();
    Link->OnChange = [this](TObject*) { ImageListChanged(); };
  }
}

TCustomTreeView::~TCustomTreeView() {
  // Comes first: from here HostOf answers null and SelectNode and NodeRemoving send nothing, so no
  // handler runs on a half-destroyed control.
  FDestroying = true;
  if (TTreeViewHost* H = NativeOf<TTreeViewHost>(FHandle)) H->TV = nullptr;
  if (FHandle) KillTimer(FHandle, ChangeTimerId);
  // The lists outlive the control and must let go of its links before these are freed.
  ChangeImages(FImages, nullptr);
  ChangeImages(FStateImages, nullptr);
  FSelected = nullptr;
}

void TCustomTreeView::ChangeImages(TCustomImageList*& Field, TCustomImageList* Value) {
  if (Field == Value) return;
  TCustomImageList* Old = Field;
  // Assigned before the tests below, so that comparing Old with both fields shows whether the list
  // is still used in the other slot.
  Field = Value;
  // Field is a reference to one of the two members, and its address tells which link belongs to
  // it.
  TChangeLink* Link = FImageLinks[&Field == &FStateImages ? 1 : 0].get();
  if (Old) {
    Old->UnRegisterChanges(Link);
    // A list in both slots stays linked until it leaves both.
    if (Old != FImages && Old != FStateImages) Old->RemoveFreeNotification(this);
  }
  if (Value) {
    Value->RegisterChanges(Link);
    Value->FreeNotification(this);
  }
}

// The base runs first, because it settles Accept; a refused drag marks no new node.
void TCustomTreeView::DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept) {
  TWinControl::DragOver(Source, X, Y, State, Accept);
  if (State == dsDragLeave) {
    if (TTreeNode* D = DropTarget()) D->SetDropTarget(false);
  } else if (Accept) {
    // Between and below the nodes the last one keeps the look.
    if (TTreeNode* N = GetNodeAt(X, Y)) N->SetDropTarget(true);
  }
}

void TCustomTreeView::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation != opRemove || (AComponent != FImages && AComponent != FStateImages)) return;
  // An image list that goes away leaves the tree without it, never with a dangling one.
  if (AComponent == FImages) FImages = nullptr;
  // No else here: the same list may fill both slots, and then both must be cleared.
  if (AComponent == FStateImages) FStateImages = nullptr;
  if (!FDestroying) ImageListChanged();
}

// OnCreateNodeClass may supply a maker for a derived node; when it leaves Class empty a plain
// TTreeNode is made.
TTreeNode* TCustomTreeView::CreateNode() {
  TTreeNodeClass Class;
  if (OnCreateNodeClass) OnCreateNodeClass(this, Class);
  return Class ? Class(FItems.get()) : new TTreeNode(FItems.get());
}

// Returns the control's own answer. For the questions sent before a change, nonzero means refused.
// Without a window the message is put together by hand, so handlers run for a tree that has not
// been shown yet.
LRESULT TCustomTreeView::Notify(NMHDR& Header) {
  Header.hwndFrom = FHandle;
  if (!FHandle) {
    TMessage M{CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&Header), 0};
    WindowProc(M);
    return M.Result;
  }
  return SendMessage(FHandle, CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&Header));
}

// The one way the selection moves with question and notice. True means that Node is selected at
// the end, also when it already was.
bool TCustomTreeView::SelectNode(TTreeNode* Node, UINT Action) {
  if (Node == FSelected || FDestroying) {
    // Even with nothing to change, the view may stand on another row and is brought back.
    if (TTreeViewHost* H = HostOf(this)) H->SyncCurrent();
    return Node == FSelected;
  }
  NMTREEVIEWW N;
  N.hdr.code = TVN_SELCHANGINGW;
  N.action = Action;
  N.itemOld.hItem = ItemOf(FSelected);
  N.itemOld.lParam = reinterpret_cast<LPARAM>(FSelected);
  N.itemNew.hItem = ItemOf(Node);
  N.itemNew.lParam = reinterpret_cast<LPARAM>(Node);
  // Clearing the selection cannot be refused. After a refusal the view is set back to the row the
  // control still has.
  if (Node && Notify(N.hdr) != 0) {
    if (TTreeViewHost* H = HostOf(this)) H->SyncCurrent();
    return false;
  }
  // Read after the question, because its handler may have moved the selection; itemOld is filled
  // again below for the same reason.
  TTreeNode* Old = FSelected;
  FSelected = Node;
  // The host is looked up anew after each notification, as a handler may have taken the window
  // away.
  if (TTreeViewHost* H = HostOf(this)) {
    H->SyncCurrent();
    if (Old) H->Model->NodeChanged(Old);
    if (Node) H->Model->NodeChanged(Node);
  }
  if (Node && FAutoExpand) Node->Expand(false);
  N.hdr.code = TVN_SELCHANGEDW;
  N.itemOld.hItem = ItemOf(Old);
  N.itemOld.lParam = reinterpret_cast<LPARAM>(Old);
  Notify(N.hdr);
  return true;
}

// Callers make sure the state really changes. On a refusal, or when there is nothing to open, it
// returns false and no ITEMEXPANDED follows.
bool TCustomTreeView::ExpandNode(TTreeNode* Node, bool DoExpand) {
  NMTREEVIEWW N;
  N.hdr.code = TVN_ITEMEXPANDINGW;
  N.action = DoExpand ? TVE_EXPAND : TVE_COLLAPSE;
  N.itemNew.hItem = ItemOf(Node);
  N.itemNew.lParam = reinterpret_cast<LPARAM>(Node);
  // The question carries the state before the change, the notice after it the new one.
  N.itemNew.state = Node->FExpanded ? TVIS_EXPANDED : 0u;
  if (Notify(N.hdr) != 0) return false;
  // Tested after the question, not before: an OnExpanding handler may have just added the
  // children.
  if (DoExpand && Node->FChildren.empty()) {
    // Nothing came: the node has no children after all, and loses its button.
    Node->FHasChildren = false;
    NodeChanged(Node);
    return false;
  }
  Node->FExpanded = DoExpand;
  // A selection inside the closing branch would be hidden, so the node itself is put forward to
  // take it.
  if (!DoExpand && FSelected && FSelected->HasAsParent(Node)) SelectNode(Node, TVC_UNKNOWN);
  if (TTreeViewHost* H = HostOf(this)) {
    H->SyncExpanded(Node);
    H->Model->NodeChanged(Node);
  }
  N.hdr.code = TVN_ITEMEXPANDEDW;
  N.itemNew.state = DoExpand ? TVIS_EXPANDED : 0u;
  Notify(N.hdr);
  return true;
}

void TCustomTreeView::NodeAdded(TTreeNode* Node) {
  // The first child can give the parent a button, so the parent's row is painted again.
  if (TTreeNode* P = Node->FParent; P && P->FChildren.size() == 1) NodeChanged(P);
  // Sorts the whole level after each addition, so filling a long sorted level node by node is
  // costly.
  if (FSortType == stText || FSortType == stBoth) {
    if (Node->FParent) Node->FParent->AlphaSort(false);
    else AlphaSort(false);
  }
}

void TCustomTreeView::NodeRemoving(TTreeNode* Node) {
  if (TTreeViewHost* H = HostOf(this); H && H->EditingNode == Node) {
    // Cleared before the box closes, so code run by the closing no longer finds this node in
    // editing.
    H->EditingNode = nullptr;
    H->View->CancelEditing();
  }
  if (FSelected == Node) FSelected = nullptr;
  if (Node->FDropTarget) Node->FDropTarget = false;
  if (FDestroying) return;
  NMTREEVIEWW N;
  N.hdr.code = TVN_DELETEITEMW;
  // This notification names its node in itemOld, where CNNotify looks for it.
  N.itemOld.hItem = ItemOf(Node);
  N.itemOld.lParam = reinterpret_cast<LPARAM>(Node);
  Notify(N.hdr);
}

void TCustomTreeView::NodeRemoved(TTreeNode* Parent, Integer) {
  // An expanded node that loses its last child closes and gives up its button. A collapsed one
  // keeps FHasChildren, so it can still be opened and filled.
  if (Parent && Parent->FChildren.empty() && Parent->FExpanded) {
    Parent->FExpanded = false;
    Parent->FHasChildren = false;
  }
  if (TTreeViewHost* H = HostOf(this)) {
    H->SyncCurrent();
    if (Parent) H->Model->NodeChanged(Parent);
  }
}

// Skips a node on its way out, and one being painted, whose handlers may set its picture in the
// middle of the paint.
void TCustomTreeView::NodeChanged(TTreeNode* Node) {
  TTreeViewHost* H = HostOf(this);
  if (!H || Node->FDeleting || H->PaintingNode == Node) return;
  H->Model->NodeChanged(Node);
}

void TCustomTreeView::ChildrenReordered() {
  if (TTreeViewHost* H = HostOf(this)) {
    TSyncing S(H);
    // Indexes follow their nodes first; expansion and current row are matched afterwards, against
    // the new rows. FIndex must already be renumbered.
    H->Model->Reordered();
    H->SyncAllExpanded();
    H->SyncCurrent();
  }
}

// Reads both slots anew, so a handle put in by TVM_SETIMAGELIST lasts until either list changes.
void TCustomTreeView::ImageListChanged() {
  FImageHandles[0] = FImages ? FImages->Handle() : nullptr;
  FImageHandles[1] = FStateImages ? FStateImages->Handle() : nullptr;
  if (TTreeViewHost* H = HostOf(this)) H->ApplyOptions();
}

void TCustomTreeView::SetSelected(TTreeNode* Value) { SelectNode(Value, TVC_UNKNOWN); }

// Found by walking the tree instead of being remembered, so a deleted target leaves no pointer
// behind.
TTreeNode* TCustomTreeView::DropTarget() const {
  for (TTreeNode* N = FItems->GetFirstNode(); N; N = N->GetNext())
    if (N->FDropTarget) return N;
  return nullptr;
}

// The row under a point just inside the viewport's corner, or null when no row is there. Without a
// window nothing is scrolled and the first node counts as the top.
TTreeNode* TCustomTreeView::TopItem() {
  TTreeViewHost* H = HostOf(this);
  if (!H) return FItems->GetFirstNode();
  const QModelIndex I = H->View->indexAt(QPoint(1, 1));
  return I.isValid() ? static_cast<TTreeNode*>(I.internalPointer()) : nullptr;
}

TTreeNode* TCustomTreeView::GetNodeAt(Integer X, Integer Y) {
  TTreeNode* Node = nullptr;
  TTreeViewHost* H = HostOf(this);
  if (!H) return nullptr;
  const UINT Hit = H->HitTest(QPoint(X, Y), Node);
  // A hit can carry other flags as well; the node counts only for these parts of its row.
  return (Hit & (TVHT_ONITEM | TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT | TVHT_ONITEMBUTTON)) ? Node : nullptr;
}

THitTests TCustomTreeView::GetHitTestInfoAt(Integer X, Integer Y) {
  TVHITTESTINFO Info;
  Info.pt = TPoint(X, Y);
  // Goes through the window procedure as a message, so what answers TVM_HITTEST there decides here
  // too.
  Perform(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&Info));
  THitTests R;
  const UINT F = Info.flags;
  if (F & TVHT_NOWHERE) R.Include(htNowhere);
  if (F & TVHT_ONITEMICON) R.Include(htOnIcon);
  if (F & TVHT_ONITEMLABEL) R.Include(htOnLabel);
  if (F & TVHT_ONITEMSTATEICON) R.Include(htOnStateIcon);
  if (F & TVHT_ONITEM) R.Include(htOnItem);
  if (F & TVHT_ONITEMINDENT) R.Include(htOnIndent);
  if (F & TVHT_ONITEMBUTTON) R.Include(htOnButton);
  if (F & TVHT_ONITEMRIGHT) R.Include(htOnRight);
  if (F & TVHT_ABOVE) R.Include(htAbove);
  if (F & TVHT_BELOW) R.Include(htBelow);
  if (F & TVHT_TORIGHT) R.Include(htToRight);
  if (F & TVHT_TOLEFT) R.Include(htToLeft);
  return R;
}

// Zero, also for negative values, means that OnChange follows the selection at once. A wait
// already running keeps its length.
void TCustomTreeView::SetChangeDelay(Integer Value) { FChangeDelay = std::max(0, Value); }

void TCustomTreeView::SetHideSelection(bool Value) {
  FHideSelection = Value;
  Invalidate();
}

void TCustomTreeView::SetReadOnly(bool Value) {
  FReadOnly = Value;
  if (TTreeViewHost* H = HostOf(this)) H->ApplyOptions();
}

void TCustomTreeView::SetShowLines(bool Value) {
  FShowLines = Value;
  Invalidate();
}

void TCustomTreeView::SetShowRoot(bool Value) {
  FShowRoot = Value;
  if (TTreeViewHost* H = HostOf(this)) H->ApplyOptions();
}

void TCustomTreeView::SetShowButtons(bool Value) {
  FShowButtons = Value;
  Invalidate();
}

void TCustomTreeView::SetRowSelect(bool Value) {
  FRowSelect = Value;
  Invalidate();
}

void TCustomTreeView::SetIndent(Integer Value) {
  FIndent = std::max(0, Value);
  if (TTreeViewHost* H = HostOf(this)) H->ApplyOptions();
}

void TCustomTreeView::SetImages(TCustomImageList* Value) {
  ChangeImages(FImages, Value);
  ImageListChanged();
}

void TCustomTreeView::SetStateImages(TCustomImageList* Value) {
  ChangeImages(FStateImages, Value);
  ImageListChanged();
}

void TCustomTreeView::SetSortType(TSortType Value) {
  if (FSortType == Value) return;
  FSortType = Value;
  // Sorts every level once. Later additions and text changes sort just their own level, and going
  // back to stNone leaves the nodes as they stand.
  if (Value != stNone) AlphaSort(true);
}

bool TCustomTreeView::AlphaSort(bool Recurse) { return CustomSort(nullptr, 0, Recurse); }

// The top level has no parent node to sort it, so it is sorted and renumbered here; deeper levels
// go through the nodes' own CustomSort.
bool TCustomTreeView::CustomSort(const TTVCompare& SortProc, LPARAM Data, bool Recurse) {
  std::vector<TTreeNode*>& V = FItems->FRoots;
  SortNodes(this, V, SortProc, Data, OnCompare);
  for (size_t i = 0; i < V.size(); ++i) V[i]->FIndex = static_cast<Integer>(i);
  if (Recurse)
    for (TTreeNode* C : V)
      if (!C->FChildren.empty()) C->CustomSort(SortProc, Data, true);
  ChildrenReordered();
  return true;
}

void TCustomTreeView::FullExpand() {
  for (TTreeNode* N = FItems->GetFirstNode(); N; N = N->getNextSibling()) N->Expand(true);
}

void TCustomTreeView::FullCollapse() {
  for (TTreeNode* N = FItems->GetFirstNode(); N; N = N->getNextSibling()) N->Collapse(true);
}

bool TCustomTreeView::IsEditing() const {
  TTreeViewHost* H = HostOf(this);
  return H && H->EditingNode;
}

// Without a handler the change is allowed; with one, Allow starts as true and the handler has to
// refuse. CanExpand and CanCollapse work alike.
bool TCustomTreeView::CanChange(TTreeNode* Node) {
  bool Allow = true;
  if (OnChanging) OnChanging(this, Node, Allow);
  return Allow;
}

void TCustomTreeView::Change(TTreeNode* Node) {
  if (OnChange) OnChange(this, Node);
}

bool TCustomTreeView::CanExpand(TTreeNode* Node) {
  bool Allow = true;
  if (OnExpanding) OnExpanding(this, Node, Allow);
  return Allow;
}

void TCustomTreeView::Expand(TTreeNode* Node) {
  if (OnExpanded) OnExpanded(this, Node);
}

bool TCustomTreeView::CanCollapse(TTreeNode* Node) {
  bool Allow = true;
  if (OnCollapsing) OnCollapsing(this, Node, Allow);
  return Allow;
}

void TCustomTreeView::Collapse(TTreeNode* Node) {
  if (OnCollapsed) OnCollapsed(this, Node);
}

bool TCustomTreeView::CanEdit(TTreeNode* Node) {
  // A read-only tree refuses without asking OnEditing.
  bool Allow = !FReadOnly;
  if (Allow && OnEditing) OnEditing(this, Node, Allow);
  return Allow;
}

void TCustomTreeView::Edit(const TVITEMW& Item) {
  TTreeNode* Node = NodeOf(Item.hItem);
  // No text means that the editing was cancelled: neither OnEdited nor the node hears of it.
  if (!Item.pszText || !Node) return;
  WideString S(Item.pszText);
  // The handler works on a copy and may alter it; what it leaves becomes the node's text.
  if (OnEdited) OnEdited(this, Node, S);
  Node->SetText(S);
}

void TCustomTreeView::Delete(TTreeNode* Node) {
  if (OnDeletion) OnDeletion(this, Node);
}

// The handler returns nothing; it stores the picture's index in the node.
void TCustomTreeView::GetImageIndex(TTreeNode* Node) {
  if (OnGetImageIndex) OnGetImageIndex(this, Node);
}

void TCustomTreeView::GetSelectedIndex(TTreeNode* Node) {
  if (OnGetSelectedIndex) OnGetSelectedIndex(this, Node);
}

bool TCustomTreeView::PressTaken(Integer, Integer) { return false; }

bool TCustomTreeView::IsCustomDrawn(TCustomDrawTarget Target, TCustomDrawStage Stage) {
  return Target == dtItem && Stage == cdPrePaint && static_cast<bool>(OnCustomDrawItem);
}

bool TCustomTreeView::CustomDrawItem(TTreeNode* Node, TCustomDrawState State, TCustomDrawStage Stage) {
  bool DefaultDraw = true;
  if (Stage == cdPrePaint && OnCustomDrawItem) OnCustomDrawItem(this, Node, State, DefaultDraw);
  return DefaultDraw;
}

void TCustomTreeView::CNNotify(TMessage& M) {
  auto* H = reinterpret_cast<NMHDR*>(M.LParam);
  // Zero is the consenting answer, so codes not treated below let the default go ahead.
  M.Result = 0;
  if (!H) return;
  switch (H->code) {
    case TVN_SELCHANGINGW: {
      TTreeNode* Node = NodeOf(reinterpret_cast<NMTREEVIEWW*>(H)->itemNew.hItem);
      M.Result = Node && !CanChange(Node) ? 1 : 0;
      break;
    }
    case TVN_SELCHANGEDW: {
      TTreeNode* Node = NodeOf(reinterpret_cast<NMTREEVIEWW*>(H)->itemNew.hItem);
      if (FChangeDelay > 0 && FHandle) {
        // Quick moves restart the wait; only the selection that stays is told.
        FChangePending = true;
        // Starting a timer with the same id restarts it. With a delay of 300 ms and moves at 0,
        // 100 and 200 ms, one OnChange comes at about 500 ms.
        SetTimer(FHandle, ChangeTimerId, static_cast<UINT>(FChangeDelay), nullptr);
      } else {
        // Without a delay, or without a window to hold the timer, the change is told right away.
        FChangePending = false;
        Change(Node);
      }
      break;
    }
    case TVN_ITEMEXPANDINGW: {
      auto* N = reinterpret_cast<NMTREEVIEWW*>(H);
      TTreeNode* Node = NodeOf(N->itemNew.hItem);
      // The methods answer true for allowed, the message wants 0 for that, hence the reversal.
      if (Node) M.Result = (N->action == TVE_COLLAPSE ? CanCollapse(Node) : CanExpand(Node)) ? 0 : 1;
      break;
    }
    case TVN_ITEMEXPANDEDW: {
      auto* N = reinterpret_cast<NMTREEVIEWW*>(H);
      if (TTreeNode* Node = NodeOf(N->itemNew.hItem)) N->action == TVE_COLLAPSE ? Collapse(Node) : Expand(Node);
      break;
    }
    case TVN_DELETEITEMW:
      if (TTreeNode* Node = NodeOf(reinterpret_cast<NMTREEVIEWW*>(H)->itemOld.hItem)) Delete(Node);
      break;
    case TVN_GETDISPINFOW: {
      auto* D = reinterpret_cast<NMTVDISPINFOW*>(H);
      if (TTreeNode* Node = NodeOf(D->item.hItem)) {
        // D's own image fields are not filled: the sender has to read the indexes from the node
        // after the call.
        if (D->item.mask & TVIF_IMAGE) GetImageIndex(Node);
        if (D->item.mask & TVIF_SELECTEDIMAGE) GetSelectedIndex(Node);
      }
      break;
    }
    case TVN_BEGINLABELEDITW: {
      TTreeNode* Node = NodeOf(reinterpret_cast<NMTVDISPINFOW*>(H)->item.hItem);
      M.Result = Node && CanEdit(Node) ? 0 : 1;
      break;
    }
    case TVN_ENDLABELEDITW: Edit(reinterpret_cast<NMTVDISPINFOW*>(H)->item); break;
    case NM_CUSTOMDRAW: {
      auto* CD = reinterpret_cast<NMTVCUSTOMDRAW*>(H);
      if (CD->nmcd.dwDrawStage == CDDS_PREPAINT) {
        // Item notifications are asked for only with an OnCustomDrawItem handler, which spares
        // other trees a message for each painted row.
        M.Result = IsCustomDrawn(dtItem, cdPrePaint) ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
      } else if (CD->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        TTreeNode* Node = reinterpret_cast<TTreeNode*>(CD->nmcd.lItemlParam);
        if (!Node) break;
        TCustomDrawState S;
        if (CD->nmcd.uItemState & CDIS_SELECTED) S.Include(cdsSelected);
        if (CD->nmcd.uItemState & CDIS_FOCUS) S.Include(cdsFocused);
        // Remembered so that just a colour the handler changes replaces the one the sender put
        // into the structure.
        const TColor FontBefore = FCanvas->Font()->Color(), BrushBefore = FCanvas->Brush()->Color();
        if (!CustomDrawItem(Node, S, cdPrePaint)) {
          // The handler has drawn the item itself, so the default drawing is left out.
          M.Result = CDRF_SKIPDEFAULT;
        } else {
          if (FCanvas->Font()->Color() != FontBefore) CD->clrText = Rgb(FCanvas->Font()->Color());
          if (FCanvas->Brush()->Color() != BrushBefore) CD->clrTextBk = Rgb(FCanvas->Brush()->Color());
          M.Result = CDRF_NEWFONT;
        }
      }
      break;
    }
    default: break;
  }
}

LRESULT TCustomTreeView::HandleTreeMessage(TMessage& M, bool& Handled) {
  // Taken as handled until the default case says otherwise; the message then goes on to
  // TWinControl.
  Handled = true;
  TTreeViewHost* H = HostOf(this);
  switch (M.Msg) {
    case TVM_EXPAND: {
      TTreeNode* Node = NodeOf(reinterpret_cast<HTREEITEM>(M.LParam));
      if (!Node) return FALSE;
      // The toggle code has the bits of both expand and collapse, so as a mask it keeps the action
      // and drops further flags.
      const UINT Code = static_cast<UINT>(M.WParam) & TVE_TOGGLE;
      const bool Want = Code == TVE_TOGGLE ? !Node->FExpanded : Code == TVE_EXPAND;
      // Already as wanted counts as success, and no notification is sent.
      if (Want == Node->FExpanded) return TRUE;
      return ExpandNode(Node, Want) ? TRUE : FALSE;
    }
    case TVM_GETCOUNT: return FItems->Count();
    case TVM_GETINDENT: return FIndent;
    case TVM_SETINDENT: SetIndent(static_cast<Integer>(M.WParam)); return TRUE;
    case TVM_SETIMAGELIST: {
      const size_t Slot = M.WParam == TVSIL_STATE ? 1 : 0;
      HIMAGELIST Old = FImageHandles[Slot];
      // Replaces the handle alone; the Images and StateImages fields stay as they were. The sender
      // gets the previous handle back.
      FImageHandles[Slot] = reinterpret_cast<HIMAGELIST>(M.LParam);
      if (H) H->ApplyOptions();
      return reinterpret_cast<LRESULT>(Old);
    }
    case TVM_SELECTITEM: {
      TTreeNode* Node = NodeOf(reinterpret_cast<HTREEITEM>(M.LParam));
      // A null item clears the drop look. The selection is not touched here.
      if (M.WParam == TVGN_DROPHILITE) {
        if (Node) Node->SetDropTarget(true);
        else if (TTreeNode* D = DropTarget()) D->SetDropTarget(false);
        return TRUE;
      }
      return SelectNode(Node, TVC_UNKNOWN) ? TRUE : FALSE;
    }
    case TVM_GETNEXTITEM: {
      TTreeNode* Node = NodeOf(reinterpret_cast<HTREEITEM>(M.LParam));
      TTreeNode* R = nullptr;
      switch (M.WParam) {
        case TVGN_ROOT: R = FItems->GetFirstNode(); break;
        case TVGN_NEXT: R = Node ? Node->getNextSibling() : nullptr; break;
        case TVGN_PREVIOUS: R = Node ? Node->getPrevSibling() : nullptr; break;
        case TVGN_PARENT: R = Node ? Node->Parent() : nullptr; break;
        case TVGN_CHILD: R = Node ? Node->getFirstChild() : FItems->GetFirstNode(); break;
        case TVGN_FIRSTVISIBLE: R = TopItem(); break;
        case TVGN_DROPHILITE: R = DropTarget(); break;
        case TVGN_CARET: R = FSelected; break;
        default: break;
      }
      return reinterpret_cast<LRESULT>(ItemOf(R));
    }
    case TVM_HITTEST: {
      auto* Info = reinterpret_cast<TVHITTESTINFO*>(M.LParam);
      if (!Info) return 0;
      TTreeNode* Node = nullptr;
      // Without a window no row has a place, so the answer is nowhere and a null item.
      Info->flags = H ? H->HitTest(QPoint(Info->pt.X, Info->pt.Y), Node) : TVHT_NOWHERE;
      Info->hItem = ItemOf(Node);
      return reinterpret_cast<LRESULT>(Info->hItem);
    }
    case TVM_ENSUREVISIBLE: {
      TTreeNode* Node = NodeOf(reinterpret_cast<HTREEITEM>(M.LParam));
      if (Node) Node->MakeVisible();
      return Node ? TRUE : FALSE;
    }
    case TVM_ENDEDITLABELNOW: {
      // A nonzero WParam cancels, zero keeps the text typed so far.
      if (H && H->EditingNode) H->EditingNode->EndEdit(M.WParam != 0);
      return TRUE;
    }
    case TVM_SETEXTENDEDSTYLE: {
      const DWORD Old = FExStyle;
      // A zero mask means all bits. Otherwise bits outside the mask keep their value: old style 5
      // with mask 4 and value 0 gives 1.
      const DWORD Mask = M.WParam ? static_cast<DWORD>(M.WParam) : 0xFFFFFFFFu;
      FExStyle = (FExStyle & ~Mask) | (static_cast<DWORD>(M.LParam) & Mask);
      return Old;
    }
    case TVM_GETEXTENDEDSTYLE: return FExStyle;
    default: Handled = false; return 0;
  }
}

void TCustomTreeView::Dispatch(TMessage& M) {
  switch (M.Msg) {
    case CN_NOTIFY: CNNotify(M); return;
    case WM_NCDESTROY:
      // The window goes, also with its parent's and without DestroyWnd; its
      // Qt view may outlive this control until the next event pass, with a
      // layout still due after the nodes were emptied: it must no longer
      // reach the control or its nodes.
      if (TTreeViewHost* H = NativeOf<TTreeViewHost>(FHandle)) {
        H->EditingNode = nullptr;
        H->TV = nullptr;
        // Makes the view drop indexes that carry node pointers. TV is null by then, so a question
        // the view asks meanwhile finds no control.
        H->Model->Reset();
      }
      break;
    // While a label is edited Enter and Escape end the editing, as the
    // system's edit box takes every key: no default or cancel button sees them.
    case WM_GETDLGCODE: M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | (IsEditing() ? LRESULT(DLGC_WANTALLKEYS) : LRESULT(0)); return;
    case WM_TIMER:
      if (M.WParam == ChangeTimerId) {
        // Windows timers repeat, so this one is stopped before the handler runs, which could
        // otherwise be called again while it waits.
        KillTimer(FHandle, ChangeTimerId);
        if (FChangePending && FSelected) {
          FChangePending = false;
          // Tells of the node selected now, not the one that started the wait, which may have been
          // deleted. The flag is cleared first, so a selection made in the handler can set it
          // anew.
          Change(FSelected);
        }
        return;
      }
      break;
    default:
      // Messages in the tree view's range of 256 are offered to HandleTreeMessage; those it does
      // not know reach the base like the rest.
      if (M.Msg >= TV_FIRST && M.Msg < TV_FIRST + 0x100) {
        bool Handled = false;
        const LRESULT R = HandleTreeMessage(M, Handled);
        if (Handled) {
          M.Result = R;
          return;
        }
      }
      break;
  }
  TWinControl::Dispatch(M);
}

void TCustomTreeView::CreateWindowHandle(const TCreateParams& P) {
  auto* Host = new TTreeViewHost(this);
  Host->setFocusPolicy(Qt::StrongFocus);
  // Fills FHandle through the pointer, and the steps below that look up the host or need the
  // handle depend on it.
  CreateNativeWindow(P, Host, [this](TMessage& M) { MainWndProc(M); }, &FHandle, FFont.get());
  Host->View->setFocusPolicy(Host->focusPolicy());
  // Focus given to the window's widget lands in the view, which handles the keys.
  Host->setFocusProxy(Host->View);
  ShowViewportInputToWindow(Host->View, FHandle);
  Host->ApplyOptions();
  // Nodes can exist before the window does, so the view reads them in one go. Expansion and
  // selection follow, because a reset loses both.
  Host->Model->Reset();
  Host->SyncAllExpanded();
  Host->SyncCurrent();
}

void TCustomTreeView::DestroyWnd() {
  if (FHandle) KillTimer(FHandle, ChangeTimerId);
  if (TTreeViewHost* H = NativeOf<TTreeViewHost>(FHandle)) {
    H->EditingNode = nullptr;
    // The view may live on for a moment after its window; it must find no control. The nodes stay
    // and are shown again by the next CreateWindowHandle.
    H->TV = nullptr;
  }
  TWinControl::DestroyWnd();
}

void TCustomTreeView::FontChanged() {
  TWinControl::FontChanged();
  if (TTreeViewHost* H = HostOf(this)) {
    H->setFont(ToQFont(FFont.get()));
    H->ApplyOptions();
  }
}

void TCustomTreeView::ColorChanged() {
  TWinControl::ColorChanged();
  if (TTreeViewHost* H = HostOf(this)) H->ApplyOptions();
}
