// Named status codes of the message registry for the level-2 kernels and helpers.
//
// Some older toolkit headers still define a few of the registry's names by hand (the
// general toolkit error among them), so the generated header is read into a namespace of
// its own and brought in by a using-directive: the names used here resolve whether or not
// the generated header has already been included at global scope.
#pragma once
#include "pgs_types.h"

namespace l2_status_codes {
#include "status_codes.h"
}
using namespace l2_status_codes;
