// Addresses typed by the user or read from a list: the parser must accept
// only what it can split, and what it splits must be consistent (a known
// scheme, a port in range, a path that starts with "/", no "@" left in the
// host).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/io/ieurl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  WideString Url;
  for (size_t i = 0; i + 1 < size; i += 2) Url.push_back(static_cast<WideChar>(data[i] | data[i + 1] << 8));
  TIEURLParts Parts;
  if (!IEParseURL(Url, Parts)) return 0;
  if (Parts.Scheme < 1 || Parts.Scheme > 3) std::abort();
  if (Parts.Port < 0 || Parts.Port > 65535) std::abort();
  if (Parts.Path.empty() || Parts.Path[0] != u'/') std::abort();
  if (Parts.Host.find(u'@') != WideString::npos) std::abort();
  return 0;
}
