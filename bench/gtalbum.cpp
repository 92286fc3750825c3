// The album writer without its dialog, for compare_album.sh: the pictures
// named on the command line become an album in a folder, with album copies
// of at most IMSIZE and thumbnails of at most THSIZE pixels.
// Usage: gtalbum FOLDER RES_FOLDER IMSIZE THSIZE PICTURE...   (RES_FOLDER holds GIFs/)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/main/htmlalbum.h"
#include "app/main/settings.h"
#include "imaging/core/base/ieparallel.h"
#include "imaging/core/base/iestartup.h"
#include "platform/base/fileutils.h"
#include "platform/base/sysutils.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: gtalbum FOLDER RES_FOLDER IMSIZE THSIZE PICTURE...\n");
    return 2;
  }
  // One thread unless GT_THREADS says otherwise, as the peer is run.
  const char* Threads = std::getenv("GT_THREADS");
  IESetParallelThreads(Threads ? std::atoi(Threads) : 1);
  IEStartup();
  TSettings Ini;
  Ini.SetDefaults(u"English");
  Ini.Bool(u"IndxImResize") = true;
  Ini.Int(u"IndxImSize") = std::atoi(argv[3]);
  Ini.Int(u"IndxThSize") = std::atoi(argv[4]);
  std::vector<TAlbumEntry> Entries;
  for (int I = 5; I < argc; ++I) {
    Entries.emplace_back();
    Entries.back().FileName = Utf8ToWide(argv[I]);
  }
  THtmlAlbum Album(Ini);
  Album.ProgramFolder = Utf8ToWide(argv[2]);
  const WideString Folder = IncludeTrailingPathDelimiter(Utf8ToWide(argv[1]));
  ForceDirectories(Folder);
  const Integer Written = Album.Write(Folder, u"album", Entries);
  std::printf("%d pictures\n", Written);
  return Written == static_cast<Integer>(Entries.size()) ? 0 : 1;
}
