// Storage of the coefficient store.
#include "vesk_rta_common.h"

vesk_rta_store vesk_rta_common;
