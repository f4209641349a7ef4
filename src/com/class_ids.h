// The library's class identifiers, for its own code. They live in the public header that is
// installed for hosts.
#pragma once

#include "vorn_toolbox/class_ids.h"
