// SANE scanners behind the TWAIN manager. The SANE library is opened on
// first use, in a helper process of its own; lengths are millimetres on the
// SANE side and inches on the TWAIN side.
#include "platform/devices/sanesource.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <mutex>

#include "platform/base/strutils.h"
#include "platform/base/sysutils.h"
#include "platform/devices/private/saneremote.h"
#include "platform/ui/dialogs/dialogs.h"
#include "platform/ui/stdctrls/stdctrls.h"
#include "platform/ui/windows/forms.h"

namespace {

// SANE's functions, answered by the helper process that has the library
// loaded (see saneremote.h): nothing a backend does to its threads reaches
// this process.
using TSane = const GtSaneApi;

// The result can be null, so it is tested before use wherever no open handle already shows that
// the functions were reachable.
TSane* Sane() { return GtSaneRemote(); }

// One lock is shared by all sources. It is not recursive: BuildCaps runs with it already held,
// while ApplyChoice and ReadPage take it themselves and so must be called without it.
std::mutex& SaneLock() {
  static std::mutex m;
  return m;
}

constexpr double kMmPerInch = 25.4;

// A missing description (the helper has ended) reads the word as it is.
double OptionNumber(const SANE_Option_Descriptor* D, SANE_Word W) {
  // A fixed-point word carries 16 fraction bits, so 19660800 reads as 300.0. For other types the
  // word is the number itself.
  return D && D->type == SANE_TYPE_FIXED ? SANE_UNFIX(W) : double(W);
}
// Whatever was typed in the dialog or stored with a choice: a number too
// large for a word becomes the largest word (the device then keeps it within
// its own range), never a conversion without a result.
SANE_Word NumberOption(const SANE_Option_Descriptor* D, double V) {
  // NaN passes through a clamp unchanged, and converting it to an integer is undefined, so it
  // becomes 0 first.
  if (std::isnan(V)) V = 0;
  // Fixed values are scaled by 65536: 210 mm gives 13762560. Whole numbers are rounded half away
  // from zero by the cast below: 299.6 becomes 300.1 and then 300, and -2.5 becomes -3.
  const double w = D && D->type == SANE_TYPE_FIXED ? V * (1 << SANE_FIXED_SCALE_SHIFT) : V + (V >= 0 ? 0.5 : -0.5);
  // The clamp works on doubles, which hold both limits of a word exactly, so the cast is in range.
  // A fixed 40000 would need about 2.6 billion and ends as the largest word.
  return SANE_Word(std::clamp(w, double(std::numeric_limits<SANE_Word>::min()), double(std::numeric_limits<SANE_Word>::max())));
}

// A text option set from a buffer of the option's size, as SANE asks; a
// text that does not fit is refused rather than handed over (a backend copies
// the value into a buffer of that size).
bool SetTextOption(TSane* S, SANE_Handle H, int Opt, const std::string& V, SANE_Int* Info = nullptr) {
  const SANE_Option_Descriptor* d = Opt ? S->get_option_descriptor(H, Opt) : nullptr;
  // Option number 0 means the device has no such option. The size counts the terminating zero, so
  // an option of size 8 takes at most 7 characters.
  if (!d || d->type != SANE_TYPE_STRING || d->size <= 0 || V.size() >= size_t(d->size)) return false;
  // The zero fill supplies the terminator and clears the rest of the buffer behind a shorter text.
  std::vector<char> buf(size_t(d->size), 0);
  memcpy(buf.data(), V.data(), V.size());
  return S->control_option(H, Opt, SANE_ACTION_SET_VALUE, buf.data(), Info) == SANE_STATUS_GOOD;
}

// Matches on part of the name, case-sensitively, so "24bit Color" is RGB. Colour is tested before
// gray, and whatever matches neither, such as "Lineart" or "Halftone", counts as black and white.
TW_UINT16 PixelTypeOfMode(const std::string& Mode) {
  if (Mode == SANE_VALUE_SCAN_MODE_COLOR || Mode.find("Color") != std::string::npos) return TWPT_RGB;
  if (Mode == SANE_VALUE_SCAN_MODE_GRAY || Mode.find("Gray") != std::string::npos) return TWPT_GRAY;
  return TWPT_BW;
}

}  // namespace

// What the source knows about its open device. The option numbers and the two lists are a snapshot
// that BuildCaps renews, because a change of one option can switch others on or off.
struct GtSaneSource::TState {
  // Null while the device is closed or could not be opened; the other methods test it to tell
  // whether there is a device to talk to.
  SANE_Handle H = nullptr;
  // Option numbers (0: the device has none).
  int Resolution = 0, Mode = 0, Depth = 0, Brightness = 0, Contrast = 0, Source = 0;
  // The same order as left, top, right, bottom in Frame and in the stored choice; loops over the
  // three rely on it.
  int Area[4] = {0, 0, 0, 0};  // tl-x, tl-y, br-x, br-y
  // Kept in the device's own order, which decides the pick when several names fit a request:
  // CapSet takes the first.
  std::vector<std::string> Modes, Sources;
  // FeederOn tells that the selected source is a feeder, not that paper lies in it. FeederEmpty is
  // set when a start reports no documents. HavePrefetch marks the three prefetch fields below as
  // valid.
  bool FeederOn = false, FeederEmpty = false, HavePrefetch = false;
  // The outcome of the page read ahead is kept beside it, so a failure met early is reported when
  // that page is asked for.
  TW_UINT16 PrefetchRc = TWRC_SUCCESS, PrefetchCondition = TWCC_SUCCESS;
  GtTwainPage Prefetch;
  int Pages = 0;
};

// Tells whether the SANE functions can be reached, not whether a scanner is connected.
bool GtSaneAvailable() { return Sane() != nullptr; }

GtTwainSourceList GtSaneSources() {
  GtTwainSourceList out;
  TSane* s = Sane();
  if (!s) return out;
  std::lock_guard<std::mutex> hold(SaneLock());
  const SANE_Device** list = nullptr;
  std::vector<std::pair<std::string, std::string>> devices;
  // SANE_TRUE limits the search to devices attached to this machine. The list ends with a null
  // pointer and belongs to SANE, so the strings are copied out. A failed call leaves the list
  // empty and is handled like having no scanner.
  if (s->get_devices(&list, SANE_TRUE) == SANE_STATUS_GOOD && list)
    for (int i = 0; list[i]; ++i)
      devices.push_back({list[i]->name ? list[i]->name : "",
                         std::string(list[i]->vendor ? list[i]->vendor : "") + " " + (list[i]->model ? list[i]->model : "")});
  // No scanner: the helper has nothing to serve and does not stay behind.
  if (devices.empty()) GtSaneEndIdleHelper();
  for (const auto& device : devices) {
    // Named copies: clang 14 does not let the lambda below capture a binding.
    const std::string& name = device.first;
    const std::string& product = device.second;
    // Two devices of one model are told apart by their device names.
    const bool twin = std::count_if(devices.begin(), devices.end(), [&](const auto& d) { return d.second == product; }) > 1;
    out.push_back(std::make_shared<GtSaneSource>(name, twin ? product + " (" + name + ")" : product));
  }
  return out;
}

// Fills in the identity without touching the device; the handle stays null until OpenDevice.
GtSaneSource::GtSaneSource(const std::string& Device, const std::string& ProductName)
    : FDevice(Device), F(std::make_unique<TState>()) {
  Identity.Version.MajorNum = 1;
  Identity.ProtocolMajor = 1;
  Identity.ProtocolMinor = 9;
  Identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
  strncpy(Identity.Manufacturer, "SANE", sizeof(Identity.Manufacturer) - 1);
  strncpy(Identity.ProductFamily, "SANE scanner", sizeof(Identity.ProductFamily) - 1);
  // At most 33 bytes are copied, which leaves the last byte of the 34-byte name for the
  // terminator; a longer name is cut.
  memcpy(Identity.ProductName, ProductName.data(), std::min<size_t>(ProductName.size(), 33));
}

GtSaneSource::~GtSaneSource() { CloseDevice(); }

// Opens the device, applies the preset options and then reads the capabilities, in that order, so
// that the capabilities show the presets.
bool GtSaneSource::OpenDevice(TW_UINT16& Condition) {
  TSane* s = Sane();
  // Set before the first exit, so both failure returns carry it.
  Condition = TWCC_NODS;
  if (!s) return false;
  std::lock_guard<std::mutex> hold(SaneLock());
  if (s->open(FDevice.c_str(), &F->H) != SANE_STATUS_GOOD) {
    // Whatever a failed open left in the handle must not pass for an open device in the other
    // methods.
    F->H = nullptr;
    return false;
  }
  // A preset that the device does not know or refuses is passed over; it does not keep the device
  // from opening.
  for (const auto& [name, value] : ExtraOptions) {
    // Option 0 is SANE's count of options, so the search starts at 1 and ends at the first number
    // without a descriptor.
    for (int i = 1;; ++i) {
      const SANE_Option_Descriptor* d = s->get_option_descriptor(F->H, i);
      if (!d) break;
      if (!d->name || name != d->name) continue;
      SANE_Int info = 0;
      if (d->type == SANE_TYPE_STRING) {
        SetTextOption(s, F->H, i, value, &info);
      } else if (d->type == SANE_TYPE_BOOL) {
        // The comparison is exact: any other text, "Yes" and "on" included, switches the option
        // off.
        SANE_Bool b = value == "yes" || value == "1" || value == "true";
        s->control_option(F->H, i, SANE_ACTION_SET_VALUE, &b, &info);
      } else if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) {
        // Text without a leading number gives 0, and "300 dpi" gives 300.
        SANE_Word w = NumberOption(d, std::atof(value.c_str()));
        s->control_option(F->H, i, SANE_ACTION_SET_VALUE, &w, &info);
      }
      // The first option with the name takes the value, and the search moves on to the next
      // preset.
      break;
    }
  }
  BuildCaps();
  return true;
}

// Does nothing when no device is open, so it can be called repeatedly and from the destructor.
void GtSaneSource::CloseDevice() {
  if (!F->H) return;
  TSane* s = Sane();
  std::lock_guard<std::mutex> hold(SaneLock());
  // A scan may still be running here; it is ended before its handle goes away.
  s->cancel(F->H);
  s->close(F->H);
  F->H = nullptr;
  // A page read ahead belongs to the session that ends here and must not be delivered after the
  // device is opened again.
  F->HavePrefetch = false;
}

// The capabilities from the options as they are now.
void GtSaneSource::BuildCaps() {
  // The caller holds SaneLock and has an open handle. Everything is rebuilt from nothing, so a
  // capability whose option has become inactive disappears. Frame is also overwritten with the
  // device's current area when the device has one.
  TSane* s = Sane();
  Caps.clear();
  F->Resolution = F->Mode = F->Depth = F->Brightness = F->Contrast = F->Source = 0;
  for (int& a : F->Area) a = 0;
  F->Modes.clear();
  F->Sources.clear();
  auto word = [&](int Opt) {
    SANE_Word w = 0;
    s->control_option(F->H, Opt, SANE_ACTION_GET_VALUE, &w, nullptr);
    return w;
  };
  auto text = [&](int Opt, const SANE_Option_Descriptor* D) {
    if (!D) return std::string();
    // One byte more than the option's size keeps the text terminated even if the device fills the
    // whole size.
    std::vector<char> b(size_t(std::max(D->size, 1)) + 1, 0);
    s->control_option(F->H, Opt, SANE_ACTION_GET_VALUE, b.data(), nullptr);
    return std::string(b.data());
  };
  // Largest area values in millimetres. An entry stays 0 when the option is missing or is not
  // constrained by a range, and then no physical size is announced.
  double areaMax[4] = {0, 0, 0, 0};
  for (int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = s->get_option_descriptor(F->H, i);
    if (!d) break;
    // An inactive option cannot be read or set at present, so its number stays 0 and the rest of
    // the code treats it as absent.
    if (!d->name || !SANE_OPTION_IS_ACTIVE(d->cap)) continue;
    const std::string n = d->name;
    // Mode and source must also be text options, because their values are read and written as
    // strings.
    if (n == SANE_NAME_SCAN_RESOLUTION) F->Resolution = i;
    else if (n == SANE_NAME_SCAN_MODE && d->type == SANE_TYPE_STRING) F->Mode = i;
    else if (n == SANE_NAME_BIT_DEPTH) F->Depth = i;
    else if (n == SANE_NAME_BRIGHTNESS) F->Brightness = i;
    else if (n == SANE_NAME_CONTRAST) F->Contrast = i;
    else if (n == SANE_NAME_SCAN_SOURCE && d->type == SANE_TYPE_STRING) F->Source = i;
    else if (n == SANE_NAME_SCAN_TL_X) F->Area[0] = i;
    else if (n == SANE_NAME_SCAN_TL_Y) F->Area[1] = i;
    else if (n == SANE_NAME_SCAN_BR_X) F->Area[2] = i;
    else if (n == SANE_NAME_SCAN_BR_Y) F->Area[3] = i;
    // Only the area option recognised in this very step can match: i is at least 1, so the zeros
    // of missing options do not.
    for (int k = 0; k < 4; ++k)
      if (F->Area[k] == i && d->constraint_type == SANE_CONSTRAINT_RANGE) areaMax[k] = OptionNumber(d, d->constraint.range->max);
  }
  // The option's constraint selects the container: a word list becomes an enumeration, a range
  // stays a range, and anything else is offered as its current value alone.
  auto numberCap = [&](TW_UINT16 Cap, int Opt) {
    const SANE_Option_Descriptor* d = s->get_option_descriptor(F->H, Opt);
    if (!d) return;
    const double cur = OptionNumber(d, word(Opt));
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
      std::vector<TW_UINT32> items;
      TW_UINT32 at = 0;
      // Element 0 of a SANE word list is its length and the values follow. For {3, 100, 200, 300}
      // with 200 set, items holds three values and at becomes 1. A current value missing from the
      // list leaves at on the first item.
      for (int k = 1; k <= d->constraint.word_list[0]; ++k) {
        const double v = OptionNumber(d, d->constraint.word_list[k]);
        if (v == cur) at = TW_UINT32(items.size());
        items.push_back(GtTwainFix32(v));
      }
      SetCap(Cap, TWON_ENUMERATION, GtTwainEnumeration(TWTY_FIX32, items, at, at));
    } else if (d->constraint_type == SANE_CONSTRAINT_RANGE) {
      // A quant of 0 means that SANE sets no step; the TWAIN range is then given a step of 1.
      const SANE_Range* r = d->constraint.range;
      SetCap(Cap, TWON_RANGE,
             GtTwainRange(TWTY_FIX32, GtTwainFix32(OptionNumber(d, r->min)), GtTwainFix32(OptionNumber(d, r->max)),
                          GtTwainFix32(r->quant ? OptionNumber(d, r->quant) : 1), GtTwainFix32(cur), GtTwainFix32(cur)));
    } else {
      SetCap(Cap, TWON_ONEVALUE, GtTwainOneValue(TWTY_FIX32, GtTwainFix32(cur)));
    }
  };
  // A single SANE option serves both directions, so the two capabilities show the same values.
  if (F->Resolution) {
    numberCap(ICAP_XRESOLUTION, F->Resolution);
    numberCap(ICAP_YRESOLUTION, F->Resolution);
  }
  if (F->Brightness) numberCap(ICAP_BRIGHTNESS, F->Brightness);
  if (F->Contrast) numberCap(ICAP_CONTRAST, F->Contrast);
  // Assumed when the device has no mode option.
  TW_UINT16 pixelType = TWPT_GRAY;
  if (const SANE_Option_Descriptor* d = F->Mode ? s->get_option_descriptor(F->H, F->Mode) : nullptr) {
    const std::string cur = text(F->Mode, d);
    std::vector<TW_UINT32> types;
    if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
      for (int k = 0; d->constraint.string_list[k]; ++k) {
        F->Modes.push_back(d->constraint.string_list[k]);
        const TW_UINT32 t = PixelTypeOfMode(F->Modes.back());
        // Several modes can share a pixel type, such as "Lineart" and "Halftone", yet the
        // enumeration lists each type once.
        if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
      }
    pixelType = PixelTypeOfMode(cur);
    std::sort(types.begin(), types.end());
    // The index is taken after sorting. Modes in the order colour, gray, lineart give 2, 1, 0,
    // sorted 0, 1, 2, and a current gray is found at index 1.
    const TW_UINT32 at = TW_UINT32(std::find(types.begin(), types.end(), pixelType) - types.begin());
    SetCap(ICAP_PIXELTYPE, TWON_ENUMERATION, GtTwainEnumeration(TWTY_UINT16, types, at, at));
  }
  {
    // Without a depth option 8 bits are assumed. Black and white is 1 bit whatever the depth
    // option says, and colour counts three samples, so 8 becomes 24.
    int depth = F->Depth ? word(F->Depth) : 8;
    if (pixelType == TWPT_BW) depth = 1;
    const TW_UINT32 bits = TW_UINT32(pixelType == TWPT_RGB ? depth * 3 : depth);
    SetCap(ICAP_BITDEPTH, TWON_ONEVALUE, GtTwainOneValue(TWTY_UINT16, bits));
  }
  if (const SANE_Option_Descriptor* d = F->Source ? s->get_option_descriptor(F->H, F->Source) : nullptr) {
    if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
      for (int k = 0; d->constraint.string_list[k]; ++k) F->Sources.push_back(d->constraint.string_list[k]);
    const std::string cur = text(F->Source, d);
    F->FeederOn = cur.find("Feeder") != std::string::npos || cur.find("ADF") != std::string::npos;
    // The capability exists only on a device that lists a feeder, while its value tells whether
    // that feeder is selected.
    if (Feeder()) SetCap(CAP_FEEDERENABLED, TWON_ONEVALUE, GtTwainOneValue(TWTY_BOOL, F->FeederOn));
  }
  // Inches are the one unit offered, which is why the sizes and the frame below are converted from
  // millimetres.
  SetCap(ICAP_UNITS, TWON_ENUMERATION, GtTwainEnumeration(TWTY_UINT16, {TWUN_INCHES}, 0, 0));
  SetCap(ICAP_XFERMECH, TWON_ENUMERATION, GtTwainEnumeration(TWTY_UINT16, {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}, 0, 0));
  // Chocolate means that 0 is black; ReadPage inverts one-bit pages to keep this promise.
  SetCap(ICAP_PIXELFLAVOR, TWON_ONEVALUE, GtTwainOneValue(TWTY_UINT16, TWPF_CHOCOLATE));
  SetCap(ICAP_COMPRESSION, TWON_ONEVALUE, GtTwainOneValue(TWTY_UINT16, TWCP_NONE));
  SetCap(ICAP_PLANARCHUNKY, TWON_ONEVALUE, GtTwainOneValue(TWTY_UINT16, TWPC_CHUNKY));
  SetCap(CAP_INDICATORS, TWON_ONEVALUE, GtTwainOneValue(TWTY_BOOL, 1));
  // The largest right edge stands for the width of the bed: 215.9 mm is announced as 8.5 inches.
  if (areaMax[2] > 0) SetCap(ICAP_PHYSICALWIDTH, TWON_ONEVALUE, GtTwainOneValue(TWTY_FIX32, GtTwainFix32(areaMax[2] / kMmPerInch)));
  if (areaMax[3] > 0) SetCap(ICAP_PHYSICALHEIGHT, TWON_ONEVALUE, GtTwainOneValue(TWTY_FIX32, GtTwainFix32(areaMax[3] / kMmPerInch)));
  // A frame needs its right and bottom edges; a missing left or top counts as 0.
  if (F->Area[2] && F->Area[3]) {
    const double v[4] = {F->Area[0] ? OptionNumber(s->get_option_descriptor(F->H, F->Area[0]), word(F->Area[0])) : 0,
                         F->Area[1] ? OptionNumber(s->get_option_descriptor(F->H, F->Area[1]), word(F->Area[1])) : 0,
                         OptionNumber(s->get_option_descriptor(F->H, F->Area[2]), word(F->Area[2])),
                         OptionNumber(s->get_option_descriptor(F->H, F->Area[3]), word(F->Area[3]))};
    auto fix = [](double mm) {
      const TW_UINT32 b = GtTwainFix32(mm / kMmPerInch);
      // The packed value has the whole part in its low half and the fraction in its high half: 8.5
      // gives Whole 8 and Frac 32768.
      return TW_FIX32{int16_t(b & 0xffff), uint16_t(b >> 16)};
    };
    Frame = TW_FRAME{fix(v[0]), fix(v[1]), fix(v[2]), fix(v[3])};
  }
}

// Tells whether the device lists a feeder among its sources, whichever one is selected. It relies
// on the list filled by BuildCaps.
bool GtSaneSource::Feeder() {
  return std::any_of(F->Sources.begin(), F->Sources.end(), [](const std::string& v) {
    return v.find("Feeder") != std::string::npos || v.find("ADF") != std::string::npos;
  });
}

TW_UINT16 GtSaneSource::CapSet(TW_UINT16 Cap, TW_UINT16 ConType, const std::vector<uint8_t>& Container,
                               TW_UINT16& Condition) {
  // The base class decides first whether the value is acceptable. The device is touched only after
  // that succeeds and only while it is open.
  const TW_UINT16 rc = GtTwainSourceBase::CapSet(Cap, ConType, Container, Condition);
  if (rc != TWRC_SUCCESS || !F->H) return rc;
  TSane* s = Sane();
  std::lock_guard<std::mutex> hold(SaneLock());
  const TW_UINT32 raw = CapValue(Cap, 0);
  // The signed cast keeps negative settings: -10.5 is stored as whole part -11 and fraction 32768,
  // which adds up to -10.5 again.
  const double fix = int16_t(raw & 0xffff) + (raw >> 16) / 65536.0;
  auto setNumber = [&](int Opt, double V) {
    if (!Opt) return false;
    SANE_Word w = NumberOption(s->get_option_descriptor(F->H, Opt), V);
    return s->control_option(F->H, Opt, SANE_ACTION_SET_VALUE, &w, nullptr) == SANE_STATUS_GOOD;
  };
  auto setText = [&](int Opt, const std::string& V) { return SetTextOption(s, F->H, Opt, V); };
  bool ok = true;
  switch (Cap) {
    case ICAP_XRESOLUTION:
    // Both directions set the one resolution option, so the later of the two calls decides.
    case ICAP_YRESOLUTION: ok = setNumber(F->Resolution, fix); break;
    case ICAP_BRIGHTNESS: ok = setNumber(F->Brightness, fix); break;
    case ICAP_CONTRAST: ok = setNumber(F->Contrast, fix); break;
    case ICAP_PIXELTYPE: {
      // Stays false when no listed mode has the requested type, which is then reported as a bad
      // value. Otherwise the first mode of that type is taken.
      ok = false;
      for (const std::string& m : F->Modes)
        if (PixelTypeOfMode(m) == (raw & 0xffff)) {
          ok = setText(F->Mode, m);
          break;
        }
      break;
    }
    case CAP_FEEDERENABLED: {
      const bool on = (raw & 0xffff) != 0;
      for (const std::string& v : F->Sources) {
        const bool feeder = v.find("Feeder") != std::string::npos || v.find("ADF") != std::string::npos;
        // Picks the first source that is a feeder when one is wanted, or the first that is not
        // when it is switched off.
        if (feeder == on) {
          ok = setText(F->Source, v);
          break;
        }
      }
      break;
    }
    // The other capabilities have no device option behind them, so the base class's result stands
    // and nothing needs to be read again.
    default: return rc;
  }
  if (!ok) {
    Condition = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  // Options depend on each other (the depths of a mode): read them again.
  const TW_FRAME keep = Frame;
  BuildCaps();
  // BuildCaps has put the device's area into Frame. The frame requested by the application must
  // survive, because Enable sends it to the device later.
  Frame = keep;
  return TWRC_SUCCESS;
}

// Expects an open device and the lock free. A line that cannot be used leaves its option as it is,
// and the others are still applied.
void GtSaneSource::ApplyChoice(const std::string& Choice) {
  // Lines: the mode, the resolution and the area's left, top, right, bottom (mm).
  std::vector<std::string> v;
  size_t from = 0;
  // Empty lines are kept as empty entries, so a choice without a mode still yields six parts in
  // their places.
  for (size_t at; (at = Choice.find('\n', from)) != std::string::npos; from = at + 1) v.push_back(Choice.substr(from, at - from));
  v.push_back(Choice.substr(from));
  // With any other number of lines the positions mean nothing, so none of it is applied.
  if (v.size() != 6) return;
  TSane* s = Sane();
  std::lock_guard<std::mutex> hold(SaneLock());
  auto setNumber = [&](int Opt, const std::string& Text) {
    double d;
    // A missing option or text that is not a number, such as the empty field of a disabled edit,
    // is skipped.
    if (!Opt || !TryStrToFloat(AnsiToWide(Text), d)) return;
    SANE_Word w = NumberOption(s->get_option_descriptor(F->H, Opt), d);
    s->control_option(F->H, Opt, SANE_ACTION_SET_VALUE, &w, nullptr);
  };
  // The stored text comes from the application: only a mode the device lists.
  if (std::find(F->Modes.begin(), F->Modes.end(), v[0]) != F->Modes.end()) SetTextOption(s, F->H, F->Mode, v[0]);
  setNumber(F->Resolution, v[1]);
  for (int k = 0; k < 4; ++k) setNumber(F->Area[k], v[2 + k]);
  // Frame is not preserved here, unlike in CapSet: it now follows the area just chosen.
  BuildCaps();
}

// Forgets the state of an earlier run. Clearing FeederEmpty lets a refilled feeder be tried again,
// and a page read ahead earlier is dropped.
void GtSaneSource::RestartPages() {
  F->Pages = 0;
  F->FeederEmpty = false;
  F->HavePrefetch = false;
}

// Prepares the device for scanning; the pages themselves are read by NextPage and MorePages. The
// settings come from the dialog if it is shown, otherwise from a stored choice, and failing that
// from the application's frame.
TW_UINT16 GtSaneSource::Enable(bool ShowUI, TW_UINT16& Condition) {
  Condition = TWCC_SUCCESS;
  RestartPages();
  TSane* s = Sane();
  if (!F->H || !s) {
    Condition = TWCC_SEQERROR;
    return TWRC_FAILURE;
  }
  if (ShowUI) {
    // The source's own small dialog: mode, resolution and area.
    constexpr Integer M = 8, W = 300;
    // The form owns the controls created below, so they are freed with it on every return.
    std::unique_ptr<TForm> form(new TForm(nullptr));
    form->SetBorderStyle(bsDialog);
    form->SetCaption(AnsiToWide(std::string(Identity.ProductName, strnlen(Identity.ProductName, 34))));
    form->SetPosition(poScreenCenter);
    Integer y = M;
    auto label = [&](const WideString& Text) {
      auto* l = new TLabel(form.get());
      l->SetParent(form.get());
      l->SetBounds(M, y + 3, 90, 13);
      l->SetCaption(Text);
    };
    auto* mode = new TComboBox(form.get());
    label(u"Mode");
    mode->SetName(u"Mode");
    mode->SetParent(form.get());
    mode->SetBounds(100, y, W - 100 - M, 21);
    for (const std::string& m : F->Modes) mode->Items()->Add(AnsiToWide(m));
    {
      const SANE_Option_Descriptor* d = F->Mode ? s->get_option_descriptor(F->H, F->Mode) : nullptr;
      if (d) {
        std::vector<char> b(size_t(d->size) + 1, 0);
        s->control_option(F->H, F->Mode, SANE_ACTION_GET_VALUE, b.data(), nullptr);
        // A current mode missing from the list leaves nothing selected; the choice then begins
        // with an empty line and the mode is left alone.
        mode->SetItemIndex(mode->Items()->IndexOf(AnsiToWide(b.data())));
      }
    }
    y += 28;
    // Each call places one row and moves y down by 28 for the next, so the order of the calls is
    // the order on the form.
    auto number = [&](const WideString& Name, const WideString& Caption, int Opt) {
      auto* e = new TEdit(form.get());
      label(Caption);
      e->SetName(Name);
      e->SetParent(form.get());
      e->SetBounds(100, y, W - 100 - M, 21);
      if (Opt) {
        SANE_Word w = 0;
        s->control_option(F->H, Opt, SANE_ACTION_GET_VALUE, &w, nullptr);
        e->SetText(FloatToStrF(OptionNumber(s->get_option_descriptor(F->H, Opt), w), ffGeneral, 15, 0));
      }
      e->SetEnabled(Opt != 0);
      y += 28;
      return e;
    };
    TEdit* res = number(u"Resolution", u"Resolution (dpi)", F->Resolution);
    // A braced list is evaluated from left to right, which keeps the rows in order: resolution at
    // 36, then the edges at 64, 92, 120 and 148.
    TEdit* area[4] = {number(u"Left", u"Left (mm)", F->Area[0]), number(u"Top", u"Top (mm)", F->Area[1]),
                      number(u"Right", u"Right (mm)", F->Area[2]), number(u"Bottom", u"Bottom (mm)", F->Area[3])};
    GtAddDialogButtons(form.get(), y + 4, W, u"Scan");
    // Cancelling leaves both the device's options and an earlier stored choice as they were.
    if (GtShowDialogForm(form.get()) != mrOk) return TWRC_CANCEL;
    // The choice is also the source's private settings: a later run without
    // the dialog (a scan on a worker after a settings-only run here) makes it again.
    std::string choice = mode->ItemIndex() >= 0 ? WideToAnsi(mode->Items()->Strings(mode->ItemIndex())) : "";
    // The order must match the positions that ApplyChoice reads: the mode and these five make its
    // six lines.
    for (TEdit* e : {res, area[0], area[1], area[2], area[3]}) choice += "\n" + WideToAnsi(e->Text());
    CustomData.assign(choice.begin(), choice.end());
    ApplyChoice(choice);
  } else if (!CustomData.empty()) {
    ApplyChoice(std::string(CustomData.begin(), CustomData.end()));
  } else if (F->Area[2] && F->Area[3] && (Frame.Right.Whole || Frame.Right.Frac)) {
    // The frame the application asked for, in millimetres.
    std::lock_guard<std::mutex> hold(SaneLock());
    const TW_FIX32 f[4] = {Frame.Left, Frame.Top, Frame.Right, Frame.Bottom};
    for (int k = 0; k < 4; ++k)
      if (F->Area[k]) {
        // A right edge of 8.5 inches becomes 215.9 mm, and for a fixed-point option the word
        // 14149222.
        SANE_Word w = NumberOption(s->get_option_descriptor(F->H, F->Area[k]), (f[k].Whole + f[k].Frac / 65536.0) * kMmPerInch);
        s->control_option(F->H, F->Area[k], SANE_ACTION_SET_VALUE, &w, nullptr);
      }
  }
  return TWRC_SUCCESS;
}

// Reads one whole page: the frames of a three-pass scan are joined into
// chunky RGB; a page of unknown length reports -1 until it is read.
TW_UINT16 GtSaneSource::ReadPage(GtTwainPage& Page, TW_UINT16& Condition) {
  // The lock is held for the whole page, so other SANE work waits until the page is read.
  TSane* s = Sane();
  std::lock_guard<std::mutex> hold(SaneLock());
  // The common exit once a scan has been attempted. It cancels so that the device can be started
  // again, and notes an empty feeder, which is how MorePages tells the end of the paper from a
  // real failure.
  auto fail = [&](SANE_Status St) -> TW_UINT16 {
    s->cancel(F->H);
    if (St == SANE_STATUS_CANCELLED) return TWRC_CANCEL;
    Condition = St == SANE_STATUS_JAMMED ? TWCC_PAPERJAM : St == SANE_STATUS_NO_MEM ? TWCC_LOWMEMORY : TWCC_BUMMER;
    if (St == SANE_STATUS_NO_DOCS) F->FeederEmpty = true;
    return TWRC_FAILURE;
  };
  // Indexed by colour rather than by arrival, so the passes may come in any order.
  TZeroedPagesBytes planes[3];
  TZeroedPagesBytes chunky;
  SANE_Parameters p{};
  int lengthKnown = 1;
  // The largest single read, used at the end for the strip height: 65536 bytes at 2550 bytes a row
  // make strips of 25 rows. For three passes it is tripled, since a read then holds one colour
  // only.
  size_t maxChunk = 0;
  int frames = 0;
  for (;;) {
    SANE_Status st = s->start(F->H);
    if (st != SANE_STATUS_GOOD) return fail(st);
    if ((st = s->get_parameters(F->H, &p)) != SANE_STATUS_GOOD) return fail(st);
    if (p.lines < 0) lengthKnown = 0;
    // The device reads straight into the page: a frame of known size takes
    // one allocation and no copy, one of unknown length grows by halves.
    constexpr size_t kRead = 65536, kMaxFrame = size_t(1) << 31;
    TZeroedPagesBytes data;
    const int64_t expect = p.lines > 0 && p.bytes_per_line > 0 ? int64_t(p.lines) * p.bytes_per_line : 0;
    // The extra read's worth of room lets the final call, which reports the end, run without
    // growing the buffer. A gray page of 2480 by 3508 takes 8699840 + 65536 bytes.
    data.resize(size_t(std::min<int64_t>(expect, int64_t(kMaxFrame))) + kRead);
    size_t used = 0;
    for (;;) {
      if (data.size() - used < kRead) {
        // A frame that reaches 2 GiB without ending is given up and reported as out of memory.
        if (used >= kMaxFrame) return fail(SANE_STATUS_NO_MEM);
        data.resize(std::min(std::max(used + kRead, data.size() + data.size() / 2), kMaxFrame + kRead));
      }
      SANE_Int got = 0;
      st = s->read(F->H, data.data() + used, SANE_Int(kRead), &got);
      if (st == SANE_STATUS_EOF) break;
      if (st != SANE_STATUS_GOOD) return fail(st);
      // The count is kept within the room offered, so used cannot run past the buffer.
      got = std::clamp<SANE_Int>(got, 0, SANE_Int(kRead));
      maxChunk = std::max(maxChunk, size_t(got));
      used += size_t(got);
    }
    data.resize(used);
    ++frames;
    if (p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE)
      planes[p.format - SANE_FRAME_RED] = std::move(data);
    else
      chunky = std::move(data);
    // Three frames are the most a page can need, so the loop ends even if no frame is marked as
    // the last.
    if (p.last_frame || frames >= 3) break;
  }
  s->cancel(F->H);
  // The row size is a divisor further down and must not be 0. From here on p describes the last
  // frame read and stands for all of them.
  if (p.bytes_per_line <= 0 || p.pixels_per_line <= 0) {
    Condition = TWCC_BUMMER;
    return TWRC_FAILURE;
  }
  const bool threePass = p.format >= SANE_FRAME_RED && p.format <= SANE_FRAME_BLUE;
  const bool color = threePass || p.format == SANE_FRAME_RGB;
  const int depth = p.depth, w = p.pixels_per_line;
  uint32_t bpl = uint32_t(p.bytes_per_line);
  // Colour comes as 8 or 16 bits a sample (TWAIN has no 3-bit pixels); the
  // rows must hold the pixels the device says they do.
  const int64_t rowBits = int64_t(w) * depth * (p.format == SANE_FRAME_RGB ? 3 : 1);
  // A one-bit row of 2550 pixels needs 319 bytes, and an 8-bit RGB row of that width 7650; a
  // shorter row would make the joining below read beyond it.
  if ((color && depth != 8 && depth != 16) || (!color && depth != 1 && depth != 8 && depth != 16) ||
      int64_t(bpl) * 8 < rowBits) {
    Condition = TWCC_BADVALUE;
    return TWRC_FAILURE;
  }
  int64_t lines;
  if (threePass) {
    // One plane per colour, joined sample by sample.
    const size_t sample = depth == 16 ? 2 : 1;
    // The shortest plane sets the height. A colour that did not arrive has size 0, so the page
    // ends with no lines and is refused below.
    lines = int64_t(std::min({planes[0].size(), planes[1].size(), planes[2].size()}) / bpl);
    chunky.assign(size_t(lines) * bpl * 3, 0);
    // With 8-bit samples, the green of pixel 2 goes from byte 2 of its plane's row to byte 7 of
    // the joined row.
    for (int64_t y = 0; y < lines; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          memcpy(&chunky[size_t(y) * bpl * 3 + (size_t(x) * 3 + size_t(c)) * sample],
                 &planes[c][size_t(y) * bpl + size_t(x) * sample], sample);
    // The joined row is three plane rows long, padding included, and the row size handed out must
    // say so.
    bpl *= 3;
  } else {
    // An incomplete last row is dropped: 1000 bytes at 300 a row leave 3 lines and 900 bytes.
    lines = int64_t(chunky.size() / bpl);
    chunky.resize(size_t(lines) * bpl);
  }
  if (depth == 1 && !color)
    for (uint8_t& b : chunky) b = uint8_t(~b);  // SANE: set bits black; TWAIN chocolate: set bits white
  if (lines <= 0) {
    Condition = TWCC_BUMMER;
    return TWRC_FAILURE;
  }
  GtTwainPage& pg = Page;
  pg = GtTwainPage();
  TW_IMAGEINFO& info = pg.Final;
  SANE_Word dpi = 0;
  // Read back from the device, which may have adjusted the requested value. Without the option the
  // page reports 0.
  if (F->Resolution) {
    const SANE_Option_Descriptor* d = s->get_option_descriptor(F->H, F->Resolution);
    SANE_Word v = 0;
    s->control_option(F->H, F->Resolution, SANE_ACTION_GET_VALUE, &v, nullptr);
    dpi = SANE_Word(OptionNumber(d, v) + 0.5);
  }
  info.XResolution = info.YResolution = TW_FIX32{int16_t(dpi), 0};
  info.ImageWidth = w;
  info.ImageLength = int32_t(lines);
  info.SamplesPerPixel = color ? 3 : 1;
  info.BitsPerSample[0] = int16_t(depth);
  info.BitsPerPixel = int16_t(color ? depth * 3 : depth);
  info.PixelType = depth == 1 && !color ? TWPT_BW : color ? TWPT_RGB : TWPT_GRAY;
  // Info is what is announced before the transfer and Final what was really read; they differ only
  // in the length when the device did not know it beforehand.
  pg.Info = info;
  if (!lengthKnown) pg.Info.ImageLength = -1;
  pg.BytesPerRow = bpl;
  pg.Data = std::move(chunky);
  // Strips of whole rows as the device handed them over.
  pg.StripRows = uint32_t(std::max<size_t>(1, (threePass ? maxChunk * 3 : maxChunk) / bpl));
  return TWRC_SUCCESS;
}

// Hands over the page that MorePages has read ahead, with its result and condition, before
// starting a new scan. That page was already counted there.
TW_UINT16 GtSaneSource::NextPage(GtTwainPage& Page, TW_UINT16& Condition) {
  if (F->HavePrefetch) {
    F->HavePrefetch = false;
    Page = std::move(F->Prefetch);
    Condition = F->PrefetchCondition;
    return F->PrefetchRc;
  }
  ++F->Pages;
  return ReadPage(Page, Condition);
}

bool GtSaneSource::MorePages() {
  // A feeder tells whether it holds another sheet only when the next scan
  // starts: that scan is read now and handed over as the next page.
  if (!F->FeederOn || F->FeederEmpty || !F->H) return false;
  // Asking again must not pull in another sheet while one is still waiting.
  if (F->HavePrefetch) return true;
  F->PrefetchRc = ReadPage(F->Prefetch, F->PrefetchCondition);
  // An empty feeder means that there is no further page. Any other failure, such as a jam, is kept
  // as the next page so that NextPage reports it.
  if (F->PrefetchRc != TWRC_SUCCESS && F->FeederEmpty) return false;
  F->HavePrefetch = true;
  ++F->Pages;
  return true;
}
