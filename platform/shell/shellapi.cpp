// The file-operation engine. Copies go through a temporary name, so a copy
// that stops half-way leaves neither a cut file at the target nor a changed
// source; moves across file systems copy, then remove. Unless silent, copy,
// move and delete run on a worker while a progress form is shown on the
// calling thread; the worker asks its questions there through Synchronize.
// What is shown goes through GtFileOperationUi (fileopui.h).
#include "platform/shell/shellapi.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/fileutils.h"
#include "platform/base/strutils.h"
#include "platform/base/threads.h"
#include "platform/shell/fileopui.h"
#include "platform/shell/private/fsops.h"
#include "platform/shell/trash.h"

namespace {

std::vector<WideString> SplitList(const WideChar* List) {
  std::vector<WideString> out;
  if (!List) return out;
  while (*List) {
    WideString s(List);
    List += s.size() + 1;
    out.push_back(s);
  }
  return out;
}

std::string NoTrailing(std::string P) {
  while (P.size() > 1 && P.back() == '/') P.pop_back();
  return P;
}

std::string Parent(const std::string& P) {
  const size_t slash = P.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : P.substr(0, slash);
}

std::string Base(const std::string& P) { return P.substr(P.rfind('/') + 1); }

std::string Join(const std::string& Dir, const std::string& Name) {
  return Dir == "/" ? "/" + Name : Dir + "/" + Name;
}

bool Exists(const std::string& P, struct stat* St = nullptr) {
  struct stat st;
  return lstat(P.c_str(), St ? St : &st) == 0;
}

bool IsDir(const std::string& P) {
  struct stat st;
  return stat(P.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

WideString Quoted(const std::string& P) { return u"\"" + WideFileName(P) + u"\""; }

// Sources with "*" or "?" in their last part stand for the names they match.
std::vector<std::string> Expand(const std::vector<WideString>& Sources, bool FilesOnly) {
  std::vector<std::string> out;
  for (const auto& w : Sources) {
    const std::string s = NativeFileName(w);
    const std::string last = Base(s);
    if (last.find_first_of("*?") == std::string::npos) {
      out.push_back(NoTrailing(s));
      continue;
    }
    const std::string dir = Parent(s);
    if (DIR* d = opendir(dir.c_str())) {
      std::vector<std::string> found;
      while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        if (fnmatch(last.c_str(), e->d_name, 0) != 0) continue;
        const std::string p = Join(dir, e->d_name);
        if (FilesOnly && IsDir(p)) continue;
        found.push_back(p);
      }
      closedir(d);
      std::sort(found.begin(), found.end());
      out.insert(out.end(), found.begin(), found.end());
    }
  }
  return out;
}

class TEngine {
 public:
  explicit TEngine(SHFILEOPSTRUCTW& Op) : FOp(Op), FFlags(Op.fFlags) {}
  // Expands the sources and asks what must be asked before any work (the
  // delete confirmation); below 0 when the work is to go on, else the result.
  Integer Prepare();
  // The work itself; may run on a worker, with Progress shown by a form.
  Integer Work(TFileOpProgress* Progress);
  Integer Sources() const { return Integer(FSources.size()); }

 private:
  bool Flag(FILEOP_FLAGS F) const { return FFlags & F; }
  bool Confirming() const { return !Flag(FOF_NOCONFIRMATION); }
  bool Cancelled() const { return FProgress && FProgress->Cancel; }
  Integer Abort() {
    FOp.fAnyOperationsAborted = true;
    return ERROR_CANCELLED;
  }
  // A message box on the main thread, also when the work runs on a worker.
  Integer Ask(const WideString& Msg, TMsgDlgType Type, TMsgDlgButtons Buttons) {
    Integer r = mrCancel;
    TThread::Synchronize(TThread::CurrentThread(), [&] { r = GtFileOperationUi().Ask(Msg, Type, Buttons); });
    return r;
  }
  Integer Fail(const WideString& What, const std::string& Path, int Err) {
    if (Err == ECANCELED && Cancelled()) return Abort();
    if (!Flag(FOF_NOERRORUI)) Ask(What + u" " + Quoted(Path) + u": " + SysErrorMessage(Err), mtError, TMsgDlgButtons{mbOK});
    return Err ? Err : EIO;
  }
  // Reports the top-level entry that is about to be handled.
  void Step(Integer Index, const std::string& Path);
  Integer CopyOrMove(bool Move);
  Integer Delete();
  Integer Rename();
  // Decides what happens to an existing target: 1 go on (replace), 0 skip, -1 stop.
  int Collision(std::string& Target, bool SameFile);

  SHFILEOPSTRUCTW& FOp;
  FILEOP_FLAGS FFlags;
  std::vector<std::string> FSources;
  std::vector<WideString> FDest;
  TFileOpProgress* FProgress = nullptr;
  gt_shell::TCancelCheck FCancelCheck;
  bool FYesToAll = false;
  bool FNoToAll = false;
};

Integer TEngine::Prepare() {
  FSources = Expand(SplitList(FOp.pFrom), Flag(FOF_FILESONLY));
  FDest = SplitList(FOp.pTo);
  if (FSources.empty()) return DE_INVALIDFILES;
  if (FOp.wFunc == FO_DELETE && Confirming()) {
    const WideString what = FSources.size() == 1 ? Quoted(FSources[0])
                                                 : u"these " + IntToStr(int64_t(FSources.size())) + u" items";
    const WideString text = Flag(FOF_ALLOWUNDO) ? u"Are you sure you want to move " + what + u" to the Trash?"
                                                : u"Are you sure you want to permanently delete " + what + u"?";
    if (Ask(text, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) != mrYes) return Abort();
  }
  return FOp.wFunc >= FO_MOVE && FOp.wFunc <= FO_RENAME ? -1 : EINVAL;
}

Integer TEngine::Work(TFileOpProgress* Progress) {
  FProgress = Progress;
  if (Progress) FCancelCheck = [Progress] { return Progress->Cancel.load(); };
  switch (FOp.wFunc) {
    case FO_COPY: return CopyOrMove(false);
    case FO_MOVE: return CopyOrMove(true);
    case FO_DELETE: return Delete();
    case FO_RENAME: return Rename();
  }
  return EINVAL;
}

void TEngine::Step(Integer Index, const std::string& Path) {
  if (!FProgress) return;
  {
    std::lock_guard<std::mutex> hold(FProgress->Lock);
    FProgress->Item = WideFileName(Base(Path));
    FProgress->Done = Index;
  }
  // One queued refresh at a time: a list of thousands of names queues no more
  // than the form can show.
  if (FProgress->Update && !FProgress->UpdateQueued.exchange(true))
    TThread::Queue(TThread::CurrentThread(), FProgress->Update);
}

int TEngine::Collision(std::string& Target, bool SameFile) {
  if (SameFile || Flag(FOF_RENAMEONCOLLISION)) {
    Target = Join(Parent(Target), NativeFileName(GtCollisionName(WideFileName(Parent(Target)), WideFileName(Base(Target)))));
    return 1;
  }
  if (!Confirming() || FYesToAll) return 1;
  if (FNoToAll) return 0;
  const Integer r = Ask(u"The destination already has an item named " + Quoted(Target) +
                            u". Do you want to replace it?",
                        mtConfirmation, mbYesAllNoAllCancel);
  if (r == mrYesToAll) FYesToAll = true;
  if (r == mrNoToAll) FNoToAll = true;
  if (r == mrYes || r == mrYesToAll) return 1;
  if (r == mrNo || r == mrNoToAll) return 0;
  return -1;
}

Integer TEngine::CopyOrMove(bool Move) {
  const WideString verb = Move ? u"Cannot move" : u"Cannot copy";
  const bool multi = Flag(FOF_MULTIDESTFILES) && FDest.size() == FSources.size();
  std::string dest = FDest.empty() ? std::string() : NoTrailing(NativeFileName(FDest[0]));
  if (dest.empty()) return Fail(verb, dest, ENOENT);
  const bool intoFolder = !multi && !(FSources.size() == 1 && !IsDir(dest) && !IsDir(FSources[0]) && IsDir(Parent(dest)));
  if (!multi && intoFolder && !IsDir(dest)) {
    if (Exists(dest)) return Fail(verb, dest, ENOTDIR);
    if (Confirming() && !Flag(FOF_NOCONFIRMMKDIR) &&
        Ask(u"The folder " + Quoted(dest) + u" does not exist. Do you want to create it?", mtConfirmation,
            TMsgDlgButtons{mbYes, mbNo}) != mrYes)
      return Abort();
    if (!ForceDirectories(WideFileName(dest))) return Fail(verb, dest, errno);
  }
  for (size_t i = 0; i < FSources.size(); ++i) {
    const std::string& source = FSources[i];
    if (Cancelled()) return Abort();
    Step(Integer(i), source);
    struct stat st;
    if (!Exists(source, &st)) return Fail(verb, source, ENOENT);
    std::string target = multi ? NoTrailing(NativeFileName(FDest[i])) : intoFolder ? Join(dest, Base(source)) : dest;
    if (S_ISDIR(st.st_mode) && target.compare(0, source.size() + 1, source + "/") == 0) {
      if (!Flag(FOF_NOERRORUI))
        Ask(verb + u" " + Quoted(source) + u": the destination folder is inside the source folder.", mtError,
            TMsgDlgButtons{mbOK});
      return DE_DESTSUBTREE;
    }
    const bool same = target == source;
    if (same && Move) continue;
    if (Exists(target)) {
      const int c = Collision(target, same);
      if (c < 0) return Abort();
      // A source the user chose not to put in place is not done: the
      // caller must not take a skipped move or copy for a finished one.
      if (c == 0) {
        FOp.fAnyOperationsAborted = true;
        continue;
      }
      // An answer given while the Cancel button was pressed stops here.
      if (Cancelled()) return Abort();
    }
    bool ok;
    struct stat tst;
    const bool replacing = Exists(target, &tst);
    if (replacing && (S_ISDIR(tst.st_mode) != S_ISDIR(st.st_mode)) && !gt_shell::RemoveTree(target))
      return Fail(verb, target, errno);
    if (Move) {
      ok = rename(source.c_str(), target.c_str()) == 0;
      if (!ok && (errno == EXDEV || errno == ENOTEMPTY || errno == EEXIST)) {
        // The source goes only once its copy is whole.
        ok = gt_shell::CopyTree(source, target, FCancelCheck) && gt_shell::RemoveTree(source);
      }
    } else {
      ok = gt_shell::CopyTree(source, target, FCancelCheck);
    }
    if (!ok) return Fail(verb, source, errno);
  }
  return 0;
}

Integer TEngine::Delete() {
  const bool undo = Flag(FOF_ALLOWUNDO);
  for (size_t i = 0; i < FSources.size(); ++i) {
    const std::string& source = FSources[i];
    if (Cancelled()) return Abort();
    Step(Integer(i), source);
    if (!Exists(source)) return Fail(u"Cannot delete", source, ENOENT);
    if (undo) {
      if (GtMoveToTrash(source)) continue;
      const int err = errno;
      // Never removed for good without asking.
      if (Flag(FOF_NOERRORUI)) return err ? err : EXDEV;
      const Integer r = Ask(Quoted(source) + u" cannot be moved to the Trash (" + SysErrorMessage(err) +
                                u"). Do you want to delete it permanently?",
                            mtConfirmation, mbYesNoCancel);
      if (r == mrCancel) return Abort();
      if (r != mrYes) {
        FOp.fAnyOperationsAborted = true;
        continue;
      }
    }
    if (!gt_shell::RemoveTree(source)) return Fail(u"Cannot delete", source, errno);
  }
  return 0;
}

Integer TEngine::Rename() {
  if (FDest.empty()) return Fail(u"Cannot rename", FSources[0], EINVAL);
  for (size_t i = 0; i < FSources.size() && i < FDest.size(); ++i) {
    const std::string& source = FSources[i];
    std::string target = NoTrailing(NativeFileName(FDest[i]));
    if (target.find('/') == std::string::npos) target = Join(Parent(source), target);
    if (!Exists(source)) return Fail(u"Cannot rename", source, ENOENT);
    if (target == source) continue;
    if (Exists(target)) {
      if (!Flag(FOF_RENAMEONCOLLISION)) return Fail(u"Cannot rename", source, EEXIST);
      target = Join(Parent(target), NativeFileName(GtCollisionName(WideFileName(Parent(target)), WideFileName(Base(target)))));
    }
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
      return Fail(u"Cannot rename", source, errno);
  }
  return 0;
}

}  // namespace

WideString GtCollisionName(const WideString& Folder, const WideString& Name) {
  const std::string dir = NoTrailing(NativeFileName(Folder));
  const std::string name = NativeFileName(Name);
  const bool folder = IsDir(Join(dir, name));
  const size_t dot = name.rfind('.');
  const bool split = !folder && dot != std::string::npos && dot != 0;
  const std::string base = split ? name.substr(0, dot) : name, ext = split ? name.substr(dot) : std::string();
  for (int n = 1;; ++n) {
    const std::string c = base + " - Copy" + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ext;
    if (!Exists(Join(dir, c))) return WideFileName(c);
  }
}

Integer SHFileOperationW(SHFILEOPSTRUCTW* Op) {
  if (!Op) return EINVAL;
  Op->fAnyOperationsAborted = false;
  TEngine engine(*Op);
  const Integer prepared = engine.Prepare();
  if (prepared >= 0) return prepared;
  // A rename is one quick step; silent work, and work called from a worker,
  // show nothing.
  if ((Op->fFlags & FOF_SILENT) || Op->wFunc == FO_RENAME || !IsMainThread()) return engine.Work(nullptr);
  TFileOpProgress progress;
  progress.Total = engine.Sources();
  return GtFileOperationUi().RunWithProgress(*Op, progress, [&] { return engine.Work(&progress); });
}
