// Whether data collection is on for a subclient, asked once per process; the two plain records.
#include <atomic>
#include <cstddef>
#include <cstring>

#include "host/appmgr.h"
#include "srm/dumpfiles.h"

namespace {

constexpr char kGetSRMSubClientOptions[] = "getSRMSubClientOptions";

// The process-wide answer. The three values are stored before answered is set (release), so a
// thread that sees it set (acquire) sees them; a caller racing a first answer for another
// subclient may see values of either, one word at a time.
std::atomic<bool> g_answered{false};
std::atomic<bool> g_enabled{false};
std::atomic<int> g_mode{-1};
std::atomic<bool> g_fileAnalytics{false};

// The application types of the data-collection agents enable collection whatever their type
// object says.
// The records keep the layout that callers compiled against.
static_assert(offsetof(subclientFiles, text1) == 16 && sizeof(subclientFiles) == 11288,
              "subclientFiles layout");
static_assert(offsetof(OptHdrAbars, longFields) == 8 && sizeof(OptHdrAbars) == 44,
              "OptHdrAbars layout");

bool isDataCollectionAgent(int appType) { return appType >= 600 && appType <= 607; }

}  // namespace

bool getSRMSubClientOptions(bool& enabled, int& mode, bool& fileAnalytics, unsigned int fourth,
                            unsigned int fifth) {
  if (!g_answered.load(std::memory_order_acquire)) {
    EvEvent log;
    bool typeEnabled = false;
    unsigned long options = 0;
    ApplicationId application(fifth, fourth);
    HXApplicationType* type = application.getApplicationType(nullptr);
    if (type == nullptr) {
      log.DebugLvl(kGetSRMSubClientOptions, 1,
                   "AppType Property  lookup (getApplicationType) Failed");
      return false;
    }
    type->isSRMdataCollectionEnabled(typeEnabled, nullptr);
    const int appType = type->getType();
    log.DebugLvl(kGetSRMSubClientOptions, 1,
                 "AppType Property  lookup (isSRMdataCollectionEnabled) returned [%d]",
                 typeEnabled ? 1 : 0);
    if (isDataCollectionAgent(appType)) typeEnabled = true;
    if (typeEnabled) {
      Subclient* subclient = application.getSubclient(nullptr);
      if (subclient == nullptr) {
        log.DebugLvl(kGetSRMSubClientOptions, 1, "App Manager init Failed");
        return false;
      }
      subclient->getSRMDataCollectionOptions(options, nullptr);
      if ((options & SC_SRM_DC_OPT_ENABLED) != 0) {
        log.DebugLvl(kGetSRMSubClientOptions, 2, "SRM DC _OPT_ENABLED = true");
        g_enabled.store(true, std::memory_order_relaxed);
        if ((options & SC_SRM_DC_OPT_DISCOVERY) != 0) {
          g_mode.store(0, std::memory_order_relaxed);
          log.DebugLvl(kGetSRMSubClientOptions, 2, "SC_SRM_DC_OPT_DISCOVERY is enabled");
        } else if ((options & SC_SRM_DC_OPT_ANALYSIS) != 0) {
          g_mode.store(1, std::memory_order_relaxed);
          log.DebugLvl(kGetSRMSubClientOptions, 2, "SC_SRM_DC_OPT_ANALYSIS is enabled");
        }
        if ((options & SC_SRM_DC_OPT_FILEANALYTICS) != 0) {
          g_fileAnalytics.store(true, std::memory_order_relaxed);
          log.DebugLvl(kGetSRMSubClientOptions, 2, "SC_SRM_DC_OPT_FILEANALYTICS is enabled");
        }
      }
    }
    g_answered.store(true, std::memory_order_release);
  }
  enabled = g_enabled.load(std::memory_order_relaxed);
  mode = g_mode.load(std::memory_order_relaxed);
  fileAnalytics = g_fileAnalytics.load(std::memory_order_relaxed);
  return true;
}

// The records hold integers and character arrays only; they are zeroed and copied as whole
// memory, padding included, so that a copy compares equal byte for byte.
// NOLINTBEGIN(bugprone-undefined-memory-manipulation)
subclientFiles::subclientFiles() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
subclientFiles::subclientFiles(const subclientFiles& other) {
  std::memcpy(static_cast<void*>(this), &other, sizeof *this);
}
subclientFiles& subclientFiles::operator=(const subclientFiles& other) {
  if (this != &other) std::memcpy(static_cast<void*>(this), &other, sizeof *this);
  return *this;
}

OptHdrAbars::OptHdrAbars() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
OptHdrAbars::OptHdrAbars(const OptHdrAbars& other) {
  std::memcpy(static_cast<void*>(this), &other, sizeof *this);
}
OptHdrAbars& OptHdrAbars::operator=(const OptHdrAbars& other) {
  if (this != &other) std::memcpy(static_cast<void*>(this), &other, sizeof *this);
  return *this;
}
// NOLINTEND(bugprone-undefined-memory-manipulation)
