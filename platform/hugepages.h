// base/hugepages.h under the platform's names.
#pragma once

#include "base/hugepages.h"

namespace platform {

using base::AdviseHugePages;
using base::ReleasePages;

} // namespace platform
