// Export macro of the operating-system layer: marks what leaves the shared library that holds
// the layer, for the host and the library above it and for the tests.
#pragma once

#define SRMOS_API __attribute__((visibility("default")))
