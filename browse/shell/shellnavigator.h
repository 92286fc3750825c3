// The non-visual navigator over the shell namespace: it stands in one folder
// and on one object inside it, moves by path, PIDL or special folder,
// enumerates the folder and reads each object's names, attributes and columns.
#pragma once

#include <memory>

#include "browse/shell/shellnavigator_globals.h"
#include "browse/shell/shellnavigator_lists.h"
#include "platform/base/components.h"
#include "platform/base/dateutils.h"
#include "platform/shell/shellverbs.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/stdctrls/stdctrls.h"

GT_DECLARE_EXCEPTION(EShellNavigatorError, Exception)

class TBitmap;
class TPopupMenu;
class TMenuItem;
// Asked before a verb runs; Execute starts true.
using TOnContextMenuSelectEvent = std::function<void(const WideString& Command, bool& Execute)>;
class TShellNavigator;
// Asked before a menu or verb command runs on the paths; AllowExecute starts true.
using TOnBeforeShellCommand = std::function<void(TShellNavigator* Sender, const WideString& Command, TNsPathList* Paths,
                                                 bool& AllowExecute)>;

// Lets the platform's thumbnail factory read pictures with the imaging
// library (once; GetThumbnail does it too).
void NsInstallThumbnailDecoder();

class TShellNavigator : public TComponent {
 public:
  explicit TShellNavigator(TComponent* AOwner);
  ~TShellNavigator() override;

  // Positioning; PIDLs passed in stay the caller's.
  void SetFolderIDList(PCItemIDList AbsPidl);
  void SetAbsoluteIDList(PCItemIDList AbsPidl);
  void SetObjectIDList(PCItemIDList RelPidl);
  WideString Folder();
  void SetFolder(const WideString& Value);
  WideString ObjectName();
  void SetObjectName(const WideString& Value);
  TNsShellFolder SpecialFolder();
  void SetSpecialFolder(TNsShellFolder Value);
  bool FolderAsObject();
  // Copies the caller frees.
  PItemIDList CopyFolderIDList() const;
  PItemIDList CopyObjectIDList() const;
  // The object's absolute PIDL, kept until the object changes (not to be freed).
  PCItemIDList GetAbsoluteIDList();
  WideString ObjectPath();
  bool ObjectIsDriveRoot();
  PCItemIDList FolderPidl() const { return FFolderPidl; }
  PCItemIDList ObjectPidl() const { return FObjectPidl; }
  const IShellFolder& ShellFolder() const { return FShellFolder; }

  // Enumeration: the next object that passes the filters; false at the end.
  bool NextObject();
  bool OpenObjectAsFolder();

  // The current object.
  WideString GetDisplayName();
  Cardinal GetAttributes(Cardinal Mask);
  bool IsFolder();
  bool HasSubFolders();
  bool IsLink();
  bool IsHidden();
  bool CanRename();
  // The target of a link object, empty unless it exists.
  WideString LinkTarget();
  WideString GetNetworkName();
  // Last write time, local; 0 when not known.
  TDateTime ObjectTime();
  bool MatchesFilter();
  // System image-list indexes of the object (the same in both sizes).
  Integer GetIconIndex();
  Integer GetOpenIconIndex();
  // 0-based overlay: 1 (the link arrow) for a symbolic link, -1 for none.
  Integer GetOverlayIndex();
  Integer GetDesktopIconIndex();
  WideString GetDesktopName();
  // Column 0 is the display name; HeaderOnly gives the column's title.
  bool GetDetailsOf(Integer Column, bool HeaderOnly, WideString& Text);
  // The object's tip: a line "title: value" for each of the folder's detail
  // columns after the name that has a value (empty when there is none).
  // Slow tips are allowed to read the file system; every tip here does.
  WideString GetInfoTip(bool Slow);
  // Width 120, else the header's characters times 7, 0 for hidden columns.
  TAlignment GetColumnInfo(Integer Column, Integer& Width);

  WideString Filter() const;
  void SetFilter(const WideString& Value);
  bool FileSystemOnly = false;
  TStringList* MultiObjects() const { return FMultiObjects.get(); }
  // Takes the list; nullptr is ignored.
  void SetMultiObjects(TStringList* Value);
  bool ShowErrorMessages = true;
  bool ShowContextMenuOnTop = false;
  WideString Version() const { return u"TShellNavigator V6.4.0.500"; }

  // Verbs, the context menu and renaming (shellnavigator_verbs.cpp).
  // The verbs of MultiObjects, or else of the current object; MultiObjects
  // is empty afterwards. Raises without a folder; nullptr without items.
  std::unique_ptr<TGtContextMenu> GetContextMenu();
  // "" runs the default verb; false when refused or failed.
  bool ExecuteVerb(const WideString& Verb);
  // The verbs merged with the application menu's items (ids 1 to 255 are
  // the verbs'), shown at a screen point; Verb receives the verb run.
  void ShowContextMenu(const TPoint& ScreenPoint, TPopupMenu* AppMenu, WideString& Verb, TMenuItem* AppItem = nullptr);
  // NewName becomes the object's display name; false when refused.
  bool RenameObject(WideString& NewName);
  // The object's thumbnail fitted into Width x Height (200 x 200 for a side
  // of 0 or less): a new bitmap the caller frees, or nullptr. IconFallback
  // draws the object's icon instead when there is no thumbnail, on the
  // window thread only (the icon pictures are made there). Any thread.
  TBitmap* GetThumbnail(Integer Width, Integer Height, bool IconFallback);
  TNotifyEvent OnRename;
  TOnContextMenuSelectEvent OnContextMenuSelect;
  TOnBeforeShellCommand OnBeforeShellCommand;
  // Menus refuse Delete, Cut and Paste.
  bool ReadOnly = false;
  void SetLoaded() { FLoaded = true; }

 protected:
  void Loaded() override;

 private:
  bool FindData();
  // Forgets what was read of the previous object.
  void ObjectChanged();
  // OnBeforeShellCommand's answer for the menu's paths.
  bool AllowsCommand(const WideString& Command, const TGtContextMenu& Menu);
  void DropEnumerator() { FEnumerator.reset(); }

  WideString FFolderPath;
  bool FFolderPathValid = false;
  PItemIDList FFolderPidl = nullptr;
  IShellFolder FShellFolder;
  PItemIDList FObjectPidl = nullptr;
  PItemIDList FObjectAbsPidl = nullptr;
  std::unique_ptr<IEnumIDList> FEnumerator;
  std::unique_ptr<TStringList> FMultiObjects;
  std::unique_ptr<TStringList> FFilterMasks;
  WIN32_FIND_DATAW FFindData;
  bool FFindDataTried = false;
  bool FLoaded = false;
  Integer FHasSubFoldersCache = -1;
};
