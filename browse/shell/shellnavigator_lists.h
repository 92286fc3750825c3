// The path list (normalised, byte-exact paths with add and remove
// notifications), the builder of zero-terminated text runs, and the
// back-and-forward history of a shell control.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/base/lists.h"
#include "platform/shell/shlobj.h"

// Appends texts into one buffer of UTF-16 code units.
class TWideStringBuilder : public TObject {
 public:
  void Append(const WideString& Text);
  // Every entry in order, then one empty text.
  void AppendList(TStrings* Strings);
  const WideChar* Buffer() const { return FBuffer.data(); }
  Integer Length() const { return FLength; }
  Integer Capacity() const { return Integer(FBuffer.size() * sizeof(WideChar)); }
  // With it, each text keeps its terminating zero inside Length.
  bool CountTerminators = false;
  Integer Growth = 1048576;

 private:
  std::vector<WideChar> FBuffer;
  Integer FLength = 0;
};

using TNsPathEvent = std::function<void(const WideString& Path, Integer Index)>;

// Sorted, duplicates refused, letter case significant: two paths that differ
// only in case are two files here.
class TNsPathList : public TStringList {
 public:
  TNsPathList();
  explicit TNsPathList(TStringList* Paths);
  explicit TNsPathList(const WideString& Path);
  ~TNsPathList() override;

  // -1 for an invalid or duplicate path.
  Integer Add(const WideString& S) override;
  void Delete(Integer Index) override;
  void InsertObject(Integer Index, const WideString& S, TObject* AObject) override;
  // Every path zero-terminated, then two more zeros; valid until the list changes.
  const WideChar* GetMultiString();
  Integer GetMultiStringLength();

  // Every path loses its trailing "/" ("/" itself stays).
  virtual WideString NormalizePath(const WideString& Path);
  // Whether the path exists (always true when ValidatePaths is off).
  virtual bool IsValidPath(const WideString& Path);

  bool ValidatePaths = true;
  bool HasNetworkPath = false;
  TNsPathEvent OnPathAdded;
  TNsPathEvent OnPathRemoving;

 protected:
  // For lists that keep their own order (the notifier's): no sorting,
  // duplicates kept, paths not checked.
  struct TPlain {};
  explicit TNsPathList(TPlain);
  void Put(Integer Index, const WideString& S) override;
  void Changed() override;

 private:
  std::unique_ptr<TWideStringBuilder> FBuilder;
};

// Absolute PIDLs owned by the list, and the current position.
class TPidlHistory : public TObject {
 public:
  ~TPidlHistory() override;
  // Takes Pidl. Ignored (and freed) for the current folder again; otherwise
  // the entries ahead of the current one go and Pidl becomes current.
  virtual void Add(PItemIDList Pidl);
  virtual void Delete(Integer Index);
  virtual void Forward(Integer Count);
  virtual void Back(Integer Count);
  // The current entry; nullptr when the history is empty.
  PCItemIDList Current() const;
  Integer CurrentIndex() const { return FCurrentIndex; }
  void SetCurrentIndex(Integer Value);
  Integer Count() const { return Integer(FItems.size()); }
  PCItemIDList Items(Integer Index) const { return FItems.at(size_t(Index)); }

 private:
  std::vector<PItemIDList> FItems;
  Integer FCurrentIndex = 0;
};
