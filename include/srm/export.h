// Export macro of the library: only what carries SRM_API leaves libsrmutil.
#pragma once

#define SRM_API __attribute__((visibility("default")))

// Marks a private member of an exported class that only the library itself calls, so that
// calls inside the library are direct and may be inlined.
#define SRM_LOCAL __attribute__((visibility("hidden")))
