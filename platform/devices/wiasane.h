// Scanners reached through the image acquisition interfaces: every SANE
// device is a scanner whose root holds one picture item. The device's dialog
// is the SANE source's own small dialog (mode, resolution, area), the chooser
// a list of our own, and a transfer sends each scanned page as a memory
// bitmap (or a BMP file) in bands; a feeder gives its pages one after another.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/devices/wia.h"

// The manager of the SANE scanners; ExtraOptions are device options set
// whenever a device is opened (as GtSaneSource::ExtraOptions takes them).
std::shared_ptr<GtWiaDevMgr> GtSaneWiaDevMgr(std::vector<std::pair<std::string, std::string>> ExtraOptions = {});
