// SANE in a process of its own. Backends run reader threads and processes,
// cancel them asynchronously and can crash or hang; a thread cancelled
// inside the C library can leave one of its locks held, and the process that
// loaded the backend then hangs at its exit or in its next call. So the
// library is loaded only by a helper process (this program started again),
// and the scanner source calls it through this table, which has SANE's own
// signatures. A helper that dies or stops answering is killed; its calls
// then fail with SANE_STATUS_IO_ERROR, its handles stay invalid, and the next
// listing of devices starts a new helper. Internal to the device services.
#pragma once

#include <sane/sane.h>
#include <sys/types.h>

struct GtSaneApi {
  SANE_Status (*get_devices)(const SANE_Device*** List, SANE_Bool LocalOnly);
  SANE_Status (*open)(SANE_String_Const Name, SANE_Handle* H);
  void (*close)(SANE_Handle H);
  const SANE_Option_Descriptor* (*get_option_descriptor)(SANE_Handle H, SANE_Int Option);
  SANE_Status (*control_option)(SANE_Handle H, SANE_Int Option, SANE_Action Action, void* Value, SANE_Int* Info);
  SANE_Status (*get_parameters)(SANE_Handle H, SANE_Parameters* P);
  SANE_Status (*start)(SANE_Handle H);
  SANE_Status (*read)(SANE_Handle H, SANE_Byte* Data, SANE_Int MaxLength, SANE_Int* Length);
  void (*cancel)(SANE_Handle H);
};

// The table, starting the helper on first use; nullptr when the helper
// cannot start or the SANE library cannot be opened in it.
const GtSaneApi* GtSaneRemote();

// Ends the helper unless a device is open in it (nothing else is lost: the
// next use starts a new one).
void GtSaneEndIdleHelper();

// For tests: the helper's process id (0 when none runs), and how long a
// cancel or close, or a scan's start or read, may take before the helper is
// killed (milliseconds; -1 for a scan's calls: as long as the device takes).
pid_t GtSaneHelperPid();
void GtSaneSetStopTimeout(int Ms);
void GtSaneSetDataTimeout(int Ms);
