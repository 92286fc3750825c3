// The nodes of the shell folder tree: each holds the folder it was
// enumerated in, its object's relative and absolute PIDLs, and its flags.
#pragma once

#include "browse/shell/shellcontrols_items.h"
#include "platform/ui/itemviews/treeview.h"

class TNsShellTree;

class TNsShellTreeNode : public TTreeNode {
 public:
  explicit TNsShellTreeNode(TTreeNodes* AOwner);
  // Frees the PIDLs (never the shared desktop PIDL) and withdraws the icon
  // work queued for the node.
  ~TNsShellTreeNode() override;

  TNsShellTree* OwnerTree() const;
  TNsShellTreeNode* ParentNode() const { return static_cast<TNsShellTreeNode*>(Parent()); }
  TNsShellTreeNode* ChildAt(Integer Index) const { return static_cast<TNsShellTreeNode*>(Item(Index)); }
  TNsShellTreeNode* FirstChild() const { return static_cast<TNsShellTreeNode*>(getFirstChild()); }
  TNsShellTreeNode* NextNode() const { return static_cast<TNsShellTreeNode*>(GetNext()); }
  TNsShellTreeNode* NextSibling() const { return static_cast<TNsShellTreeNode*>(getNextSibling()); }
  TNsShellTreeNode* PrevSibling() const { return static_cast<TNsShellTreeNode*>(getPrevSibling()); }

  bool IsFolder() const { return Flags & 0x02; }
  bool IsCompressed() const { return Flags & 0x04; }
  bool IsEncrypted() const { return Flags & 0x08; }
  bool IsKept() const { return Flags & 0x20; }
  void RefreshThisNode(bool Recursive);
  // Expands; when recursive, again while lazy loading adds nodes.
  void ExpandNode(bool Recursive);

  // The folder the object was enumerated in.
  IShellFolder ParentFolder;
  PItemIDList RelativePidl = nullptr;
  PItemIDList AbsolutePidl = nullptr;
  Integer Seen = 0;
  Byte Flags = 0;
};
