// How the operating-system descriptions read the system's answers: the tables that name a
// Windows version, product and processor, as plain functions of the version, system
// information and metric answers. The Linux answers (platform id 3) are described before any
// table is read.
#pragma once

#include <cstdint>
#include <string>

#include "os/os.h"

namespace srm::platform {

// The sysname of platformUname; null where the table leaves the field as it was.
const char* unameSysname(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor);

// The machine of platformUname (which names no x64 processor).
std::string unameMachine(const srmos::SystemInfo& system, std::uint32_t major);

// The description of platformTypeOfCPU.
std::string cpuDescription(const srmos::SystemInfo& system, std::uint32_t major);

// What platformOSVersionNumeric appends to "Windows ".
const char* windowsVersionName(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor);

// The product that platformOSInformation appends to "Windows", and its osType. The product
// type and suite mask count only when extended is true; r2Metric is the R2 release metric.
struct WindowsProduct {
  std::string suffix;
  std::int32_t osType = 0;
};
WindowsProduct windowsProduct(const srmos::ExtendedVersionRecord& version, bool extended,
                              int r2Metric);

}  // namespace srm::platform
