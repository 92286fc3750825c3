// The verbs the program offers on files and folders, in place of the
// desktop's context menu and its extensions: Open, Cut, Copy, Paste, Delete
// (into the trash), Rename, Properties, and in the trash Restore and Empty.
// A menu is filled with them by id, asked for a verb's name and help text,
// and told to run one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shell/shlobj.h"
#include "platform/ui/windows/winuser.h"

enum : UINT { CMF_NORMAL = 0, CMF_DEFAULTONLY = 0x1, CMF_EXPLORE = 0x4, CMF_CANRENAME = 0x10, CMF_EXTENDEDVERBS = 0x100 };
enum : UINT { GCS_VERBW = 0x4, GCS_HELPTEXTW = 0x5 };
// A verb refused by a read-only control.
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);

class TGtContextMenu {
 public:
  // Items are relative to Folder (absolute); none: the folder itself.
  TGtContextMenu(PCItemIDList Folder, const std::vector<PCItemIDList>& Items);
  ~TGtContextMenu();
  TGtContextMenu(const TGtContextMenu&) = delete;
  TGtContextMenu& operator=(const TGtContextMenu&) = delete;

  // Adds the verbs at IndexMenu with ids from IdCmdFirst (the default bold);
  // answers how many ids were used.
  HRESULT QueryContextMenu(HMENU Menu, UINT IndexMenu, UINT IdCmdFirst, UINT IdCmdLast, UINT Flags);
  // The verb (GCS_VERBW) or help text (GCS_HELPTEXTW) of the verb at Offset
  // of the last QueryContextMenu.
  HRESULT GetCommandString(UINT Offset, UINT Type, WideString& Text) const;
  HRESULT InvokeCommand(UINT Offset, HWND Owner);
  // By name (case ignored); "" and "default" run the default verb.
  HRESULT InvokeVerb(const WideString& Verb, HWND Owner);
  // Delete, Cut and Paste are refused.
  bool ReadOnly = false;
  // The native paths the verbs act on.
  const std::vector<std::string>& Paths() const { return FPaths; }

 private:
  std::vector<std::string> Verbs(UINT Flags) const;
  HRESULT Run(const std::string& Verb, HWND Owner);
  std::vector<std::string> FPaths;
  std::string FFolderPath;
  bool FInTrash = false, FIsTrash = false, FBackground = false, FSingleFolder = false;
  std::vector<std::string> FShown;
};

// The native paths of the files the clipboard holds (CF_HDROP) and whether
// they were cut; empty when it holds none.
std::vector<std::string> GtClipboardFiles(bool* Cut = nullptr);
// Puts the paths on the clipboard as files, cut or copied.
bool GtSetClipboardFiles(const std::vector<std::string>& Paths, bool Cut);
