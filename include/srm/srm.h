// The whole public interface of the library.
#pragma once

#include "srm/diagnostics.h"
#include "srm/text.h"
