// Debug dump of the calibration results of every written scan, for checks of the
// calibration against an independent recomputation. Off unless the environment variable
// MW_CAL_DUMP names a file; it is then written once per run:
//   one text line: "mwcaldump 1 nch <n> nfp <m> head <names> channel <names> footprint <names>"
//   per written scan, doubles in the machine's byte order: the head values, then per channel the channel
//   values, then per channel and footprint the footprint values (names in the text line).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mw_calib.h"
#include "mw_instrument.h"

namespace {

constexpr const char* k_head = "scan,nadirTime,satLat";
constexpr const char* k_channel =
    "warmAvg,coldAvg,warmSmoothed,coldSmoothed,warmNoise,coldNoise,tbw,tbwErr,tc0,tc,tcErr,nlCoef,trec,a0,a0Err,a1,"
    "a1Err,a2,a2Err,coefFailed,coldCalPos";
constexpr const char* k_footprint = "ta,taErr,taFailed,far,farErr,farFailed,near,nearErr,nearFailed";

struct dump_file {
  FILE* f = nullptr;
  bool tried = false;
  ~dump_file() {
    if (f) std::fclose(f);
  }
};
dump_file g_dump;

FILE* dump_stream() {
  if (!g_dump.tried) {
    g_dump.tried = true;
    const char* path = std::getenv("MW_CAL_DUMP");
    if (path && *path) {
      g_dump.f = std::fopen(path, "wb");
      if (!g_dump.f) std::fprintf(stderr, "MW_CAL_DUMP: cannot write %s\n", path);
      const mw_instrument& in = mwInst();
      if (g_dump.f)
        std::fprintf(g_dump.f, "mwcaldump 1 nch %d nfp %d head %s channel %s footprint %s\n", in.nch, in.nfp, k_head,
                     k_channel, k_footprint);
    }
  }
  return g_dump.f;
}

}  // namespace

void mwCalDumpScan(int32_t s, const mwScanSlots& slots, const mwTempSlot& result) {
  FILE* f = dump_stream();
  if (!f) return;
  const mw_instrument& in = mwInst();
  std::vector<double> v = {static_cast<double>(s), slots.geo->nadirTime, slots.geo->satLat};
  for (int32_t c = 0; c < in.nch; ++c) {
    const mwCalCount& w = slots.warmCnt->ch[c];
    const mwCalCount& k = slots.coldCnt->ch[c];
    const mwCalTemp& t = slots.calTemp->ch[c];
    const mwCalCoef& a = slots.calCoef->ch[c];
    v.insert(v.end(), {w.avg, k.avg, w.smoothed, k.smoothed, w.noise, k.noise, t.tbw, t.tbwErr, t.tc0, t.tc, t.tcErr,
                       t.nlCoef, t.trec, a.a0, a.a0Err, a.a1, a.a1Err, a.a2, a.a2Err, static_cast<double>(a.failed),
                       static_cast<double>(slots.eng->dev[in.devOfCh[c]].coldCalPos)});
  }
  for (int32_t c = 0; c < in.nch; ++c)
    for (int32_t fp = 0; fp < in.nfp; ++fp) {
      const mwTempErr& a = slots.antTemp->ch[c][fp];
      const mwTempErr& b = slots.farCorr->ch[c][fp];
      const mwTempErr& r = result.ch[c][fp];
      v.insert(v.end(), {a.t, a.err, static_cast<double>(a.failed), b.t, b.err, static_cast<double>(b.failed), r.t,
                         r.err, static_cast<double>(r.failed)});
    }
  std::fwrite(v.data(), sizeof(double), v.size(), f);
  std::fflush(f);
}
