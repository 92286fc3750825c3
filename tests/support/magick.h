// ImageMagick as the oracle that decodes a picture file: its size and its
// 8-bit samples, from one run of convert. The size used to come from an
// identify run before it, and the second process doubled what every pixel
// comparison against ImageMagick costs a loaded machine.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "tests/support/process.h"

namespace gt_test {

struct TMagickPixels {
  int W = 0, H = 0;  // 0 when ImageMagick could not read the file
  std::string Samples;  // W * H pixels of Layout's channels, row after row
};

// The first frame of the file at Path as ImageMagick decodes it, in Layout
// ("rgb", or "rgba" with its alpha; a picture without alpha is opaque).
inline TMagickPixels MagickPixels(const std::string& Path, const std::string& Layout) {
  int status = -1;
  // -print writes the size as the frame is read, before convert writes the samples.
  std::string out =
      Capture("convert '" + Path + "[0]' -print '%w %h\\n' -depth 8 " + Layout + ":- 2>/dev/null", &status);
  TMagickPixels r;
  int w = 0, h = 0;
  const size_t at = out.find('\n');
  if (status != 0 || at == std::string::npos || std::sscanf(out.c_str(), "%d %d", &w, &h) != 2 || w <= 0 || h <= 0)
    return r;
  if (out.size() - at - 1 != size_t(w) * size_t(h) * Layout.size()) return r;
  r.W = w;
  r.H = h;
  out.erase(0, at + 1);
  r.Samples = std::move(out);
  return r;
}

}  // namespace gt_test
