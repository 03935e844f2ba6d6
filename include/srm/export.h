// Export macro of the library: only what carries SRM_API leaves libsrmutil.
#pragma once

#define SRM_API __attribute__((visibility("default")))
