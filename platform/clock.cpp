// Time-zone facts and the clock: the zone's biases and names, and the time now.
#include <utility>

#include "os/os.h"
#include "platform/zone.h"
#include "srm/platform.h"

namespace {

// The runtime hands a zone name out into a buffer of this many characters, terminator included.
constexpr std::size_t kZoneNameBuffer = 250;

}  // namespace

namespace srm::platform {

int readZoneBiases(bool daylight, TimeZone_t& zone) {
  srmos::ZoneReading reading;
  if (const int error = srmos::readTimeZone(daylight, &reading)) return error;
  zone.bias = reading.bias;
  zone.daylightInEffect = reading.daylightInEffect;
  zone.daylightBias = reading.daylightInEffect ? reading.daylightBias : 0;
  return 0;
}

int readStandardBias(std::int32_t* bias) {
  srmos::ZoneReading reading;
  if (const int error = srmos::readTimeZone(false, &reading)) return error;
  *bias = reading.bias;
  return 0;
}

}  // namespace srm::platform

std::int32_t platformTimezone() {
  TimeZone_t zone;
  if (srm::platform::readZoneBiases(false, zone) != 0) return 0;
  // The sign is turned round: a bias of -60 comes back as 60. A failed reading returns 0, the same
  // as a zone without a bias.
  return -zone.bias;
}

void platformTZName(std::string& standardName, std::string& daylightName) {
  std::string standard;
  std::string daylight;
  if (!srmos::timeZoneNames(&standard, &daylight)) return;
  // Both names must fit or neither is stored: 249 characters pass, 250 do not.
  if (standard.size() >= kZoneNameBuffer || daylight.size() >= kZoneNameBuffer) return;
  standardName = std::move(standard);
  daylightName = std::move(daylight);
}

bool platformGetTimeZone(TimeZone_t& zone, HXLastError* error) {
  if (const int code = srm::platform::readZoneBiases(true, zone)) {
    if (error != nullptr) error->setCritical(static_cast<unsigned long>(code));
    return false;
  }
  // The names are optional: if they can't be had, the call still succeeds on the biases alone.
  platformTZName(zone.standardName, zone.daylightName);
  return true;
}

std::int64_t platformTime(std::int64_t* out) {
  const std::int64_t now = srmos::wallClock().seconds;
  if (out != nullptr) *out = now;
  return now;
}
