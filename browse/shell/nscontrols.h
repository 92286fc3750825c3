// The change notifier: tells its owner when something changes below the
// watched folders, filtered by kind, with repeats within 2.5 s merged into
// one trailing delivery.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "browse/shell/shelllink.h"
#include "browse/shell/shellnavigator_lists.h"
#include "browse/shell/threadpool.h"
#include "platform/ui/windows/winuser.h"

enum TNotificationEvent {
  neAssociationChange, neAttributesChange, neFileChange, neFileCreate, neFileDelete, neFileRename,
  neDriveAdd, neDriveRemove, neShellDriveAdd, neDriveSpaceChange, neMediaInsert, neMediaRemove,
  neFolderCreate, neFolderDelete, neFolderRename, neFolderUpdate, neNetShare, neNetUnShare,
  neServerDisconnect, neImageListChange, neUnknown
};
using TNotificationEvents = uint32_t;
constexpr TNotificationEvents NeBit(TNotificationEvent E) { return TNotificationEvents(1) << E; }
constexpr TNotificationEvents neAllButUnknown = NeBit(neUnknown) - 1;
// The shell event bit of a kind (0x7FFFFFFF for neUnknown), and back: a code
// that is not exactly one bit of the table is neUnknown.
LONG NotificationEventCode(TNotificationEvent Event);
TNotificationEvent NotificationEventOf(LONG Code);

// The message the notifier's window receives.
constexpr UINT ShellNotifyMessage = WM_USER + 1011;

using TNsShellNotifierEvent =
    std::function<void(TObject* Sender, TNotificationEvent Event, const WideString& Path1, const WideString& Path2)>;
using TNsShellNotifierPidlEvent =
    std::function<void(TObject* Sender, TNotificationEvent Event, PCItemIDList Pidl1, PCItemIDList Pidl2)>;

class TNsShellChangeNotifier;

// One entry per watched folder; the object slot holds its registration id.
class TNsShellChangeNotifierList : public TNsPathList {
 public:
  explicit TNsShellChangeNotifierList(TNsShellChangeNotifier* Notifier);
  ~TNsShellChangeNotifierList() override;
  void Clear() override;
  void RegisterAll();
  void DeregisterAll();
  void Reregister();
  // Drops the catch-all entry (the empty text at 0) when more than N entries.
  void DropCatchAll(Integer N);
  bool Active() const { return FActive; }
  Cardinal IdOf(Integer Index) const;

 private:
  void PathAdded(Integer Index);
  void PathRemoving(Integer Index);
  TNsShellChangeNotifier* FNotifier;
  bool FActive = false;
};

class TNsShellChangeNotifier : public TNsBaseComponent {
 public:
  explicit TNsShellChangeNotifier(TComponent* AOwner);
  ~TNsShellChangeNotifier() override;

  TStrings* Directories() const { return FList.get(); }
  void SetDirectories(TStrings* Value);
  bool Recursive() const { return FRecursive; }
  void SetRecursive(bool Value);
  TNotificationEvents EventFilter() const { return FEventFilter; }
  void SetEventFilter(TNotificationEvents Value);
  // Watches one more absolute PIDL (a copy is kept); nullptr stops it.
  void WatchPidl(PCItemIDList Pidl);
  // Watches the file-system folder of an absolute PIDL as well, never
  // recursively (a copy is kept): a tree watches the folders it shows open.
  // Virtual folders, the PIDL of WatchPidl and folders watched already are
  // not added again.
  void WatchFolder(PCItemIDList Pidl);
  void UnwatchFolder(PCItemIDList Pidl);
  Integer WatchedFolderCount() const { return Integer(FFolders.size()); }
  HWND Handle() const { return FHandle; }

  TNsShellNotifierEvent OnChange;
  TNsShellNotifierPidlEvent OnChangePidl;
  // The tick count used for repeat suppression (tests inject one).
  std::function<Cardinal()> TickSource;
  // Repeats of the last delivery within this many ms are merged.
  static constexpr Cardinal RepeatWindow = 2500;

 protected:
  bool GetEnabled() override { return TNsBaseComponent::GetEnabled(); }
  void SetEnabled(bool Value) override;
  void Loaded() override;
  virtual void DoChange(TObject* Sender, TNotificationEvent Event, const WideString& Path1, const WideString& Path2);

 private:
  friend class TNsShellChangeNotifierList;
  void Activate();
  void Deactivate();
  void Reset();
  void WndProc(TMessage& Message);
  void Deliver(LONG Code, PCItemIDList Pidl1, PCItemIDList Pidl2);
  // Delivers a held repeat once its window has ended (or at once with Force).
  void FlushSuppressed(bool Force);
  Cardinal RegisterPath(const WideString& Path);
  Cardinal Now() const { return TickSource ? TickSource() : GetTickCount(); }

  HWND FHandle = nullptr;
  std::unique_ptr<TNsShellChangeNotifierList> FList;
  bool FRecursive = true;
  TNotificationEvents FEventFilter = neAllButUnknown;
  LONG FLastCode = 0;
  PItemIDList FLastPidl1 = nullptr;
  PItemIDList FLastPidl2 = nullptr;
  Cardinal FLastTick = 0;
  // The latest repeat held back while the window is open.
  bool FSuppressed = false;
  PItemIDList FWatchedPidl = nullptr;
  Cardinal FWatchedId = 0;
  struct TFolderWatch {
    PItemIDList Pidl;
    Cardinal Id;
  };
  std::vector<TFolderWatch> FFolders;
  Cardinal RegisterFolder(PCItemIDList Pidl);
};
