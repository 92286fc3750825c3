// The shell file operation as a component over a list of source paths.
#pragma once

#include <memory>

#include "browse/shell/shelllink.h"
#include "browse/shell/shellnavigator_lists.h"

enum TNsOperationType { otCopy, otDelete, otMove, otRename };
enum TNsShowOption {
  soAllowUndo, soFilesOnly, soNoConfirmation, soNoConfirmMkDir, soNoErrorUI, soRenameCollision, soSilent,
  soSimpleProgress
};
using TNsShowOptions = uint32_t;
constexpr TNsShowOptions NsOption(TNsShowOption O) { return TNsShowOptions(1) << O; }

class TNsFileOperation : public TNsBaseComponent {
 public:
  explicit TNsFileOperation(TComponent* AOwner);
  ~TNsFileOperation() override;

  // Runs the operation; true only when it returned 0 and nothing was
  // aborted by the user.
  bool Execute();

  WideString Destination;
  TNsOperationType Operation = otCopy;
  TNsShowOptions Options = 0;
  WideString Title;
  // The source paths, kept as given: order, letter case and every entry.
  TStrings* SourceFiles() const { return FSourceFiles.get(); }
  void SetSourceFiles(TStrings* Value);
  bool Aborted() const { return FAborted; }
  Integer ResultCode() const { return FResult; }
  // The operation's flags for the options, in the table's order.
  static Word FlagsOf(TNsShowOptions Options);

 private:
  std::unique_ptr<TStringList> FSourceFiles;
  bool FAborted = false;
  Integer FResult = 0;
};
