// Export macro of the host stand-in library: marks what leaves libsrmhost.
#pragma once

#define SRMHOST_API __attribute__((visibility("default")))
