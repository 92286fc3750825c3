// The in-process TWAIN manager: the source list, opening and closing sources,
// the chooser (a list form of our own) and the routing of triplets.
#include "platform/devices/twaindsm.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/base/strutils.h"
#include "platform/devices/private/listchooser.h"
#include "platform/devices/sanesource.h"
#include "platform/devices/wiabridge.h"
#include "platform/ui/windows/winuser.h"

namespace {

// Answers TWAIN triplets inside the process, from one shared state guarded by a recursive lock.
// DSM_Entry records each triplet, then hands it to Manager when there is no destination, or to the
// open source whose Id matches. The manager must be opened first, which reads the source list,
// then a source is opened from that list, and the manager closes only after its sources have
// closed. Apart from this, a set of thread queues with its own lock carries source events to
// threads that have no window.
struct TManager {
  std::recursive_mutex Lock;
  bool UseSystem = true;
  GtTwainSourceList Test;
  // When empty, the SANE devices are listed.
  std::function<GtTwainSourceList()> Provider;
  GtTwainSourceList Listed;  // the list as the manager last read it
  bool Open = false;
  size_t Cursor = 0;  // next record of MSG_GETNEXT
  // Starts at 1 because an Id of 0 means that none has been assigned.
  TW_UINT32 NextId = 1;
  // Shares ownership with Listed, and DSM_Entry routes only to sources found here.
  GtTwainSourceList OpenSources;
  // The manager's own last failure, kept apart from the condition each source holds.
  TW_UINT16 Condition = TWCC_SUCCESS;
  std::vector<std::string> Triplets;
};

TManager& M() {
  static TManager m;
  return m;
}

// The system's sources: the SANE scanners, then the other image acquisition
// devices through the bridge, so that a scanner is listed once.
GtTwainSourceList CurrentSources() {
  TManager& m = M();
  // A list set by GtTwainSetSources stands alone, even when empty: no bridge devices are added.
  if (!m.UseSystem) return m.Test;
  GtTwainSourceList list = m.Provider ? m.Provider() : GtSaneSources();
  for (auto& bridge : GtWiaBridgeSources()) list.push_back(std::move(bridge));
  return list;
}

const char* DGName(TW_UINT32 DG) { return DG == DG_CONTROL ? "DG_CONTROL" : DG == DG_IMAGE ? "DG_IMAGE" : "DG_?"; }

// Values without a case share the name "DAT_?". The names are also the keys a scripted source
// looks its answers up by, so changing one changes which answers match.
const char* DATName(TW_UINT16 DAT) {
  switch (DAT) {
    case DAT_CAPABILITY: return "DAT_CAPABILITY";
    case DAT_EVENT: return "DAT_EVENT";
    case DAT_IDENTITY: return "DAT_IDENTITY";
    case DAT_PARENT: return "DAT_PARENT";
    case DAT_PENDINGXFERS: return "DAT_PENDINGXFERS";
    case DAT_SETUPMEMXFER: return "DAT_SETUPMEMXFER";
    case DAT_SETUPFILEXFER: return "DAT_SETUPFILEXFER";
    case DAT_STATUS: return "DAT_STATUS";
    case DAT_USERINTERFACE: return "DAT_USERINTERFACE";
    case DAT_CUSTOMDSDATA: return "DAT_CUSTOMDSDATA";
    case DAT_IMAGEINFO: return "DAT_IMAGEINFO";
    case DAT_IMAGELAYOUT: return "DAT_IMAGELAYOUT";
    case DAT_IMAGEMEMXFER: return "DAT_IMAGEMEMXFER";
    case DAT_IMAGENATIVEXFER: return "DAT_IMAGENATIVEXFER";
    case DAT_IMAGEFILEXFER: return "DAT_IMAGEFILEXFER";
    default: return "DAT_?";
  }
}

const char* MSGName(TW_UINT16 MSG) {
  switch (MSG) {
    case MSG_GET: return "MSG_GET";
    case MSG_GETCURRENT: return "MSG_GETCURRENT";
    case MSG_GETDEFAULT: return "MSG_GETDEFAULT";
    case MSG_GETFIRST: return "MSG_GETFIRST";
    case MSG_GETNEXT: return "MSG_GETNEXT";
    case MSG_SET: return "MSG_SET";
    case MSG_RESET: return "MSG_RESET";
    case MSG_OPENDSM: return "MSG_OPENDSM";
    case MSG_CLOSEDSM: return "MSG_CLOSEDSM";
    case MSG_OPENDS: return "MSG_OPENDS";
    case MSG_CLOSEDS: return "MSG_CLOSEDS";
    case MSG_USERSELECT: return "MSG_USERSELECT";
    case MSG_DISABLEDS: return "MSG_DISABLEDS";
    case MSG_ENABLEDS: return "MSG_ENABLEDS";
    case MSG_ENABLEDSUIONLY: return "MSG_ENABLEDSUIONLY";
    case MSG_PROCESSEVENT: return "MSG_PROCESSEVENT";
    case MSG_ENDXFER: return "MSG_ENDXFER";
    default: return "MSG_?";
  }
}

// The name may fill its array without a terminator, so the length is bounded by the array size.
AnsiString ProductName(const TW_IDENTITY& Id) {
  return AnsiString(Id.ProductName, strnlen(Id.ProductName, sizeof(Id.ProductName)));
}

// The chooser: a list of the product names, the default selected.
bool UserSelect(const GtTwainSourceList& Sources, size_t& Chosen) {
  std::vector<WideString> names;
  for (const auto& s : Sources) names.push_back(AnsiToWide(ProductName(s->Identity)));
  return GtChooseFromList(u"Select Source", u"Sources", names, Chosen);
}

TW_UINT16 ManagerFail(TW_UINT16 Condition) {
  M().Condition = Condition;
  return TWRC_FAILURE;
}

// Status is answered first because it must work while the manager is closed, for instance after a
// refused open. Everything about identities needs the manager open.
TW_UINT16 Manager(TW_IDENTITY* Origin, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) {
  TManager& m = M();
  if (DAT == DAT_STATUS && MSG == MSG_GET) {
    if (!Data) return ManagerFail(TWCC_BADVALUE);
    auto* st = static_cast<TW_STATUS*>(Data);
    st->ConditionCode = m.Condition;
    st->Reserved = 0;
    // Reading the condition clears it, so a second read gives TWCC_SUCCESS.
    m.Condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }
  if (DAT == DAT_PARENT) {
    if (MSG == MSG_OPENDSM) {
      if (m.Open) return ManagerFail(TWCC_SEQERROR);
      m.Open = true;
      // The list is read only here. A scanner connected later shows up after the manager is closed
      // and opened again.
      m.Listed = CurrentSources();
      m.Cursor = 0;
      return TWRC_SUCCESS;
    }
    if (MSG == MSG_CLOSEDSM) {
      // Closing is refused while a source is open.
      if (!m.Open || !m.OpenSources.empty()) return ManagerFail(TWCC_SEQERROR);
      m.Open = false;
      m.Listed.clear();
      return TWRC_SUCCESS;
    }
    return ManagerFail(TWCC_BADPROTOCOL);
  }
  if (DAT != DAT_IDENTITY) return ManagerFail(TWCC_BADPROTOCOL);
  if (!m.Open) return ManagerFail(TWCC_SEQERROR);
  auto* id = static_cast<TW_IDENTITY*>(Data);
  if (!id) return ManagerFail(TWCC_BADVALUE);
  // Copies the identity of entry i to the caller. The first time, it draws a new Id and writes it
  // back to the source, so later calls give the same Id and DSM_Entry can match it.
  auto give = [&](size_t i) {
    TW_IDENTITY r = m.Listed[i]->Identity;
    if (r.Id == 0) r.Id = m.NextId++, m.Listed[i]->Identity.Id = r.Id;
    *id = r;
  };
  switch (MSG) {
    case MSG_GETFIRST:
      m.Cursor = 0;
      [[fallthrough]];
    case MSG_GETNEXT:
      // The end of the list is not a failure, so Condition stays as it was.
      if (m.Cursor >= m.Listed.size()) return TWRC_ENDOFLIST;
      give(m.Cursor++);
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT:
      if (m.Listed.empty()) return ManagerFail(TWCC_NODS);
      give(0);
      return TWRC_SUCCESS;
    case MSG_USERSELECT: {
      if (m.Listed.empty()) return ManagerFail(TWCC_NODS);
      // Entry 0 is preselected, the same one MSG_GETDEFAULT gives.
      size_t chosen = 0;
      if (!UserSelect(m.Listed, chosen)) return TWRC_CANCEL;
      give(chosen);
      return TWRC_SUCCESS;
    }
    case MSG_OPENDS: {
      if (m.Listed.empty()) return ManagerFail(TWCC_NODS);
      // By Id when the application has one, else by exact product name; an
      // unknown or empty name opens the default source.
      size_t at = 0;
      const AnsiString want = ProductName(*id);
      for (size_t i = 0; i < m.Listed.size(); ++i) {
        const TW_IDENTITY& s = m.Listed[i]->Identity;
        if ((id->Id != 0 && s.Id == id->Id) || (!want.empty() && ProductName(s) == want)) {
          at = i;
          break;
        }
      }
      // A source takes one connection at a time; opening it again fails before its device is
      // touched.
      for (const auto& o : m.OpenSources)
        if (o == m.Listed[at]) return ManagerFail(TWCC_MAXCONNECTIONS);
      // The Id must be in place before the source sees MSG_OPENDS, since its events and later
      // triplets are matched by it.
      give(at);
      const TW_UINT16 rc = m.Listed[at]->Entry(Origin, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, id);
      if (rc != TWRC_SUCCESS) {
        // The source is not in OpenSources yet, so the application could not ask it for the
        // reason. The manager fetches the condition and keeps it as its own, with TWCC_BUMMER when
        // the source gives none.
        TW_STATUS st{};
        m.Listed[at]->Entry(Origin, DG_CONTROL, DAT_STATUS, MSG_GET, &st);
        return ManagerFail(st.ConditionCode ? st.ConditionCode : TW_UINT16(TWCC_BUMMER));
      }
      m.OpenSources.push_back(m.Listed[at]);
      return TWRC_SUCCESS;
    }
    case MSG_CLOSEDS:
      for (size_t i = 0; i < m.OpenSources.size(); ++i)
        if (m.OpenSources[i]->Identity.Id == id->Id) {
          // This reference keeps the source alive through its own close and the erase below.
          auto src = m.OpenSources[i];
          const TW_UINT16 rc = src->Entry(Origin, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, id);
          // A source that refuses to close stays in OpenSources and can still be addressed.
          if (rc != TWRC_SUCCESS) return ManagerFail(TWCC_SEQERROR);
          m.OpenSources.erase(m.OpenSources.begin() + ptrdiff_t(i));
          return TWRC_SUCCESS;
        }
      return ManagerFail(TWCC_NODS);
    default:
      return ManagerFail(TWCC_BADPROTOCOL);
  }
}

}  // namespace

// Bytes one item takes in a list container. The result 0 marks a type TWAIN does not define, and
// callers must test for it before dividing by the size.
TW_UINT32 TwainItemSize(TW_UINT16 ItemType) {
  switch (ItemType) {
    case TWTY_INT8: case TWTY_UINT8: return 1;
    case TWTY_INT16: case TWTY_UINT16: case TWTY_BOOL: return 2;
    case TWTY_INT32: case TWTY_UINT32: case TWTY_FIX32: return 4;
    case TWTY_FRAME: return 16;
    case TWTY_STR32: return 34;
    case TWTY_STR64: return 66;
    case TWTY_STR128: return 130;
    case TWTY_STR255: return 256;
    default: return 0;
  }
}

std::string GtTwainTripletName(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG) {
  return std::string(DGName(DG)) + "/" + DATName(DAT) + "/" + MSGName(MSG);
}

TW_UINT16 DSM_Entry(TW_IDENTITY* Origin, TW_IDENTITY* Dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                    TW_MEMREF Data) {
  TManager& m = M();
  std::lock_guard<std::recursive_mutex> hold(m.Lock);
  // Recorded before any check, so refused calls appear in the log too.
  m.Triplets.push_back(GtTwainTripletName(DG, DAT, MSG));
  if (!Origin) return ManagerFail(TWCC_BADVALUE);
  if (!Dest) return Manager(Origin, DAT, MSG, Data);
  // A source that is listed but not open ends in TWCC_BADDEST.
  for (const auto& s : m.OpenSources)
    if (s->Identity.Id == Dest->Id) {
      auto keep = s;  // the source may be closed from within its own call
      return keep->Entry(Origin, DG, DAT, MSG, Data);
    }
  return ManagerFail(TWCC_BADDEST);
}

DSMENTRYPROC GtTwainManagerEntry() { return &DSM_Entry; }

// Takes effect at the next MSG_OPENDSM; a list already read by an open manager stays as it is.
void GtTwainSetSources(const GtTwainSourceList& List) {
  std::lock_guard<std::recursive_mutex> hold(M().Lock);
  M().UseSystem = false;
  M().Test = List;
}

void GtTwainUseSystemSources() {
  std::lock_guard<std::recursive_mutex> hold(M().Lock);
  M().UseSystem = true;
  M().Test.clear();
}

// The provider is asked only while system sources are in use. An empty function brings the SANE
// devices back.
void GtTwainSetSystemSourceProvider(const std::function<GtTwainSourceList()>& Provider) {
  std::lock_guard<std::recursive_mutex> hold(M().Lock);
  M().Provider = Provider;
}

namespace {

// The open thread queues by handle. Handles are odd numbers from a counter,
// never the address of anything, so that one cannot pass for a window.
struct TThreadQueues {
  std::mutex Lock;
  std::condition_variable Posted;
  uintptr_t Next = 1;
  std::map<uintptr_t, std::deque<MSG>> Open;
};
TThreadQueues& Q() {
  static TThreadQueues q;
  return q;
}

}  // namespace

HWND GtTwainOpenThreadQueue() {
  TThreadQueues& q = Q();
  std::lock_guard hold(q.Lock);
  // Adding 2 to a counter that starts at 1 keeps it odd, and the top bit is then set: with 64-bit
  // pointers the first handle is 0x8000000000000003.
  const uintptr_t h = (q.Next += 2) | uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1);
  // Indexing creates the empty queue; being in the map is what marks a handle as open.
  q.Open[h];
  return reinterpret_cast<HWND>(h);
}

void GtTwainCloseThreadQueue(HWND Queue) {
  TThreadQueues& q = Q();
  std::lock_guard hold(q.Lock);
  q.Open.erase(reinterpret_cast<uintptr_t>(Queue));
}

size_t GtTwainOpenThreadQueues() {
  TThreadQueues& q = Q();
  std::lock_guard hold(q.Lock);
  return q.Open.size();
}

bool GtTwainWaitEvent(HWND Queue, MSG& Message, unsigned Milliseconds) {
  TThreadQueues& q = Q();
  std::unique_lock hold(q.Lock);
  const uintptr_t h = reinterpret_cast<uintptr_t>(Queue);
  // A handle that is not open counts as ready, so waiting on it returns false at once instead of
  // using up the whole time.
  auto ready = [&] {
    auto it = q.Open.find(h);
    return it == q.Open.end() || !it->second.empty();
  };
  q.Posted.wait_for(hold, std::chrono::milliseconds(Milliseconds), ready);
  // Looked up afresh, because the lock was released during the wait and the queue may have been
  // closed.
  auto it = q.Open.find(h);
  if (it == q.Open.end() || it->second.empty()) return false;
  Message = it->second.front();
  it->second.pop_front();
  return true;
}

void GtTwainPostEvent(HWND Parent, TW_UINT16 Message, TW_UINT32 SourceId) {
  TThreadQueues& q = Q();
  {
    std::lock_guard hold(q.Lock);
    auto it = q.Open.find(reinterpret_cast<uintptr_t>(Parent));
    if (it != q.Open.end()) {
      MSG m{};
      // Filled as a window message would be, so MSG_PROCESSEVENT recognises events from either
      // route.
      m.hwnd = Parent;
      m.message = GtTwainEventMessage();
      m.wParam = WPARAM(Message);
      m.lParam = LPARAM(SourceId);
      it->second.push_back(m);
      // One condition serves all queues, so every waiter is woken and checks its own; waking just
      // one could pick the wrong thread.
      q.Posted.notify_all();
      return;
    }
  }
  // Reached with the queue lock released, for any Parent that is not an open thread queue.
  PostMessage(Parent, GtTwainEventMessage(), Message, LPARAM(SourceId));
}

UINT GtTwainEventMessage() {
  // Registered once, so the sender and MSG_PROCESSEVENT compare the same number.
  static const UINT msg = RegisterWindowMessage(u"GtTwainSourceEvent");
  return msg;
}

std::vector<std::string> GtTwainTriplets() {
  std::lock_guard<std::recursive_mutex> hold(M().Lock);
  return M().Triplets;
}

void GtTwainClearTriplets() {
  std::lock_guard<std::recursive_mutex> hold(M().Lock);
  M().Triplets.clear();
}
