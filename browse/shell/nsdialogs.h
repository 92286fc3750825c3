// The folder picker and the shell file operation as components.
#pragma once

#include <memory>

#include "browse/shell/shelllink.h"
#include "browse/shell/shellnavigator_globals.h"
#include "browse/shell/shellnavigator_lists.h"
#include "platform/shell/shbrowse.h"
#include "platform/ui/dialogs/dialogs.h"

enum TNsBrowseFlag {
  bfNewDialogStyle, bfFileSystemOnly, bfBrowseIncludeFiles, bfEditBox, bfBrowseForComputer, bfReturnInvalidPath
};
using TNsBrowseFlags = uint32_t;
constexpr TNsBrowseFlags NsBrowseFlag(TNsBrowseFlag F) { return TNsBrowseFlags(1) << F; }

// The folder picker: positions the dialog, preselects the last folder (or
// known folder), names its window and OK button, and follows the
// selection. Only a folder with a file-system path is ever a result.
class TNsBrowseForFolder : public TCommonDialog {
 public:
  explicit TNsBrowseForFolder(TComponent* AOwner);
  ~TNsBrowseForFolder() override;

  // The owner window found from the component's owner.
  bool Execute() override;
  bool Execute(HWND Owner);

  const WideString& Path() const { return FPath; }
  void SetPath(const WideString& Value) { FPath = Value; }
  WideString Title;
  TNsShellFolder RootedAt = SF_DESKTOP;
  const WideString& RootedAtFileSystemFolder() const { return FRootedAtFileSystemFolder; }
  void SetRootedAtFileSystemFolder(const WideString& Value);
  TNsBrowseFlags Options() const { return FOptions; }
  // bfEditBox brings bfNewDialogStyle; bfBrowseForComputer takes it away;
  // without it there is no edit box.
  void SetOptions(TNsBrowseFlags Value);
  // Where the dialog opens; either at 0 or below centres it.
  Integer DialogLeft();
  void SetDialogLeft(Integer Value);
  Integer DialogTop();
  void SetDialogTop(Integer Value);
  const WideString& WindowTitle() const { return FWindowTitle; }
  void SetWindowTitle(const WideString& Value);
  const WideString& DialogButtonCaption() const { return FDialogButtonCaption; }
  void SetDialogButtonCaption(const WideString& Value);
  TNsShellFolder SelectedSpecialFolder() const { return FSelectedSpecialFolder; }
  bool OkEnabled() const { return FOkEnabled; }
  TNotifyEvent OnChange;

  // The picker's callback (Wnd, BFFM_ message, its parameter; PIDLs for the
  // selection); answers 0.
  Integer BrowseCallback(HWND Wnd, UINT Msg, LPARAM LParam);
  // The process's last chosen path, every new picker's first.
  static WideString LastPath();

 protected:
  // Runs the platform's picker; the chosen PIDL or nullptr.
  virtual PItemIDList RunDialog(const BROWSEINFOW& Info);

 private:
  void EnableOk(HWND Wnd);
  void Place(HWND Wnd);
  WideString FPath;
  WideString FRootedAtFileSystemFolder;
  TNsBrowseFlags FOptions = NsBrowseFlag(bfNewDialogStyle);
  Integer FDialogLeft = -1, FDialogTop = -1;
  WideString FWindowTitle, FDialogButtonCaption;
  TNsShellFolder FSelectedSpecialFolder = SF_FILESYSTEMFOLDER;
  bool FOkEnabled = true, FValidationFailed = false;
};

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
