// The nodes of the shell folder tree.
#include "browse/shell/shellcontrols_nodes.h"

#include "browse/shell/nsselectionlist.h"
#include "browse/shell/shellcontrols_tree.h"
#include "browse/shell/shellnavigator_globals.h"

TNsShellTreeNode::TNsShellTreeNode(TTreeNodes* AOwner) : TTreeNode(AOwner) {}

TNsShellTreeNode::~TNsShellTreeNode() {
  if (RelativePidl != DesktopPidl()) CoTaskMemFree(RelativePidl);
  if (AbsolutePidl != DesktopPidl() && AbsolutePidl != RelativePidl) CoTaskMemFree(AbsolutePidl);
  // Always, also at the end of the program: the pool may still deliver.
  GlobalWorkerPool()->CancelWorkItems(this, nullptr, nullptr);
}

TNsShellTree* TNsShellTreeNode::OwnerTree() const { return dynamic_cast<TNsShellTree*>(TreeView()); }

void TNsShellTreeNode::RefreshThisNode(bool Recursive) {
  if (TNsShellTree* tree = OwnerTree()) tree->RefreshNode(this, Recursive, true);
}

void TNsShellTreeNode::ExpandNode(bool Recursive) {
  Expand(Recursive);
  if (!Recursive) return;
  for (Integer before = -1; Owner()->Count() != before;) {
    before = Owner()->Count();
    Expand(true);
  }
}
