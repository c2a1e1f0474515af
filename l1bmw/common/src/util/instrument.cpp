// The instrument of the run.
#include "mw_instrument.h"

namespace {
const mw_instrument* g_inst = &mw_amsu;
}

const mw_instrument& mwInst() { return *g_inst; }

void mwSetInstrument(const mw_instrument* in) { g_inst = in ? in : &mw_amsu; }
