// Named status codes of the registry (status_codes.h) for the level-1B infrared and VIS code.
// The toolkit headers still define some of the registry's names by hand, which the generated
// header would define a second time; it is therefore read into a namespace of its own, whose
// names are used unqualified. Once the hand-written constants are gone this becomes a plain
// include of status_codes.h.
#pragma once
#include "pgs_types.h"

namespace status_codes {
#include "status_codes.h"
}
using namespace status_codes;
