// The whole public interface of the library.
#pragma once

#include "srm/datetime.h"
#include "srm/diagnostics.h"
#include "srm/dirnames.h"
#include "srm/dumpfiles.h"
#include "srm/platform.h"
#include "srm/text.h"
