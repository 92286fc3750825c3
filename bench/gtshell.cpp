// The shell suite as a command-line program, for whole-process comparisons
// (bench/compare_shell.sh): copy a tree, measure a folder, list a folder.
//   gtshell copy SOURCE DEST   copies SOURCE into the folder DEST
//   gtshell size PATH          prints bytes, files and folders below PATH
//   gtshell list FOLDER        prints name, size, type and date of each entry
#include <cstdio>
#include <cstring>
#include <string>

#include "browse/shell/nsdialogs.h"
#include "browse/shell/nsworkitems.h"
#include "browse/shell/shellnavigator.h"
#include "platform/base/fileutils.h"
#include "platform/base/sysutils.h"
#include "platform/shell/fileopui.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: gtshell copy SOURCE DEST | size PATH | list FOLDER\n");
  return 2;
}

// The shell namespace parses absolute paths only; a name given relative to
// the current folder, as cp, du and find take it, is made absolute first
// (byte for byte, without resolving links or "..").
WideString PathArg(const char* Arg) {
  const WideString name = WideFileName(Arg);
  if (!name.empty() && name[0] == u'/') return name;
  return IncludeTrailingPathDelimiter(GetCurrentDir()) + name;
}

int Run(int argc, char** argv) {
  const std::string cmd = argv[1];
  if (cmd == "copy" && argc == 4) {
    TNsFileOperation op(nullptr);
    op.Operation = otCopy;
    op.Options = NsOption(soNoConfirmation) | NsOption(soNoConfirmMkDir) | NsOption(soSilent) | NsOption(soNoErrorUI);
    op.Destination = PathArg(argv[3]);
    TStringList sources;
    sources.Add(PathArg(argv[2]));
    op.SetSourceFiles(&sources);
    if (!op.Execute()) {
      std::fprintf(stderr, "gtshell: copy failed (%d)\n", op.ResultCode());
      return 1;
    }
    return 0;
  }
  if (cmd == "size" && argc == 3) {
    TNsFolderSizeWorkItem item(PathArg(argv[2]), true, false);
    item.RunWork();
    std::printf("%lld %d %d\n", static_cast<long long>(item.ByteTotal), item.Files, item.Folders);
    return 0;
  }
  if (cmd == "list" && argc == 3) {
    TShellNavigator nav(nullptr);
    nav.SetFolder(PathArg(argv[2]));
    std::string out;
    WideString size, type, date;
    while (nav.NextObject()) {
      nav.GetDetailsOf(1, false, size);
      nav.GetDetailsOf(2, false, type);
      nav.GetDetailsOf(3, false, date);
      const WideString name = nav.ObjectName();
      const WideString* fields[] = {&name, &size, &type, &date};
      for (const WideString* field : fields) {
        out += NativeFileName(*field);
        out += ' ';
      }
      out.back() = '\n';
      if (out.size() > (1 << 16)) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  return Usage();
}

}  // namespace

// gtshell has no windows and runs its copies silent and unconfirmed: its own
// file-operation UI shows nothing, which keeps the layer's message boxes and
// progress form, and with them the GUI libraries, out of the program.
TFileOpUi& GtFileOperationUi() {
  static TFileOpNoUi none;
  return none;
}

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  // A folder that cannot be read ends the run with its message, not an abort.
  try {
    return Run(argc, argv);
  } catch (const Exception& e) {
    std::fprintf(stderr, "gtshell: %s\n", NativeFileName(e.Message()).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gtshell: %s\n", e.what());
  }
  return 1;
}
