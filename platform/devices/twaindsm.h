// The TWAIN data-source manager of this platform: it lives in the process
// (there is no manager library to load) and answers DSM_Entry for the
// sources it lists. The system's sources are the SANE scanners and, named
// "WIA-" + the device's name, the other image acquisition devices
// (platform/devices/wiabridge.h); tests put sources of their own in their
// place. A source signals the application by posting GtTwainEventMessage()
// to the window it was enabled with; the application hands every message it
// gets to the source (MSG_PROCESSEVENT), which recognises its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/twain.h"
#include "platform/ui/windows/messages.h"

class GtTwainSource {
 public:
  virtual ~GtTwainSource() = default;
  // The source's identity; the manager assigns Id when it opens the source.
  TW_IDENTITY Identity{};
  // A triplet addressed to this open source (DAT_IDENTITY/MSG_OPENDS and
  // MSG_CLOSEDS arrive here too, from the manager, before it opens or after
  // it closes the source; a failing MSG_OPENDS keeps the source closed).
  virtual TW_UINT16 Entry(TW_IDENTITY* Origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) = 0;
};

using GtTwainSourceList = std::vector<std::shared_ptr<GtTwainSource>>;

// The entry the engine binds when it "loads" the manager.
DSMENTRYPROC GtTwainManagerEntry();

// Replaces the system's sources by List until GtTwainUseSystemSources.
void GtTwainSetSources(const GtTwainSourceList& List);
void GtTwainUseSystemSources();
// Lists these sources in place of the SANE devices (the other image
// acquisition devices follow them still).
void GtTwainSetSystemSourceProvider(const std::function<GtTwainSourceList()>& Provider);

// The message a source posts to its parent window: wParam the TWAIN message
// (MSG_XFERREADY, MSG_CLOSEDSREQ, MSG_CLOSEDSOK), lParam the source's Id.
UINT GtTwainEventMessage();

// Window messages belong to the main thread. A conversation held on another
// thread names one of these queues in place of a window (as hParent of
// MSG_ENABLEDS): the source's events then wait there for that thread.
HWND GtTwainOpenThreadQueue();
// Drops the queue and whatever still waits in it.
void GtTwainCloseThreadQueue(HWND Queue);
// The queues open now (a conversation that ended leaves none behind).
size_t GtTwainOpenThreadQueues();
// The next event posted to Queue, waiting up to Milliseconds for one; false
// when none came (or Queue is no open queue).
bool GtTwainWaitEvent(HWND Queue, MSG& Message, unsigned Milliseconds);
// What a source calls to signal its application: to a thread queue when
// Parent is one, else posted to the window.
void GtTwainPostEvent(HWND Parent, TW_UINT16 Message, TW_UINT32 SourceId);

// Every triplet the manager received, in order, as "DG_CONTROL/DAT_IDENTITY/MSG_OPENDS"
// (tests compare them); cleared by GtTwainClearTriplets.
std::vector<std::string> GtTwainTriplets();
void GtTwainClearTriplets();
// The name of a triplet as recorded.
std::string GtTwainTripletName(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG);
