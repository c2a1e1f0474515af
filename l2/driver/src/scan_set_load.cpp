// Scan-set assembly: each level-1B line read by the spine is copied into the scan-set
// header, the granule-header copies and the 30 scan-set records; every copied footprint gets
// its satellite height, its UTC calendar and the index of its AMSU-A footprint.
#include <cstdio>
#include <cstring>

#include "l1b_tables.h"
#include "l1bmw_tables.h"
#include "l2_driver_spine.h"
#include "pge.h"
#include "status_codes.h"
#include "time_text.h"
#include "vesk_msg.h"

l2_granule_header granule_header;
cc_xheader xheader_cc;

int32_t TAI2ymdhms(double tai, int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                   float* second) {
  char utc[TIME_TEXT_SIZE] = {0};
  pgs_status st = TAI_to_UTC(tai, utc);
  if (st != PGS_S_SUCCESS) {
    vesk_msg(L2M_TAI_TO_UTC, "TAI2ymdhms", tai);
    return st;
  }
  char iso[TIME_TEXT_SIZE] = {0};
  st = UTC_to_TimeCodeA(utc, iso);
  if (st != PGS_S_SUCCESS) {
    vesk_msg(L2M_UTC_TO_ISO, "TAI2ymdhms", utc);
    return st;
  }
  const int n = std::sscanf(iso, "%d-%d-%dT%d:%d:%f", year, month, day, hour, minute, second);
  if (n != 6) {
    vesk_msg(L2M_ISO_FIELDS, "TAI2ymdhms", iso, n);
    return -1;
  }
  if (print_LevelEXEC > 2)
    vesk_msg(L2M_TIME_FIELDS, "TAI2ymdhms", tai, *year, *month, *day, *hour, *minute, static_cast<double>(*second));
  return 0;
}

namespace {

// The level-2 words of a copied footprint head: calendar of its time, the AMSU-A footprint
// it belongs to. Returns the time decoding's status.
template <class R>
int32_t stamp(R& r, int32_t amsu_index) {
  int32_t* c = r.utc_ymdhm;
  const int32_t st = TAI2ymdhms(r.Time, &c[0], &c[1], &c[2], &c[3], &c[4], &r.utc_sec);
  r.footprint_index = amsu_index;
  return st;
}

// The three spots of line n of every AMSU-A footprint from a 90-footprint line buffer.
template <class F, class G>
int32_t load_spots(F* line, float satheight, int32_t n, G spot_of) {
  int32_t status = 0;
  for (int32_t i = 0; i < L2_FOOTPRINTS; ++i) {
    for (int32_t m = 0; m < 3; ++m) {
      F& src = line[3 * i + m];
      auto& head = [&]() -> auto& {
        if constexpr (requires { src.geo; }) return src.geo;
        else return src;
      }();
      head.sat_height = satheight;
      F& dst = spot_of(scan_set_data[i], n - 1, m);
      dst = src;
      auto& dhead = [&]() -> auto& {
        if constexpr (requires { dst.geo; }) return dst.geo;
        else return dst;
      }();
      const int32_t st = stamp(dhead, i);
      if (st != 0 && status == 0) status = st;
    }
  }
  return status;
}

// A scan outside 1..3 of an infrared, HSB or VIS line ends the run.
void require_scan(const char* loader, const char* word, int32_t scan) {
  if (scan >= 1 && scan <= 3) return;
  // (Logged at every print level: the run ends here.)
  vesk_msg(L2M_BAD_SCAN, loader, scan, word);
  vesk_fatal_exit();
}

}  // namespace

int32_t load_scan_set_structure_with_amsu(int32_t scan) {
  if (scan != 1 && print_LevelEXEC > 1)
    vesk_msg(L2M_BAD_SCAN, "load_scan_set_structure_with_amsu", scan, "amsu");
  scan_set_header& h = scan_set_hdr;
  const granhdr_common& g = granhdr_amsu.head;
  h.lat = static_cast<float>(footprint_l1b_amsu[0].Latitude);
  h.lon = static_cast<float>(footprint_l1b_amsu[0].Longitude);
  h.year = g.start_year;
  h.month = g.start_month;
  h.day = g.start_day;
  h.hour = g.start_hour;
  h.minute = g.start_minute;
  h.sec = g.start_sec;
  if (print_LevelEXEC > 2)
    vesk_msg(L2M_SCAN_SET_SUMMARY, "load_scan_set_structure_with_amsu", static_cast<double>(h.lat),
             static_cast<double>(h.lon), h.year, h.month, h.day, h.hour, h.minute, static_cast<double>(h.sec));
  h.hdr_amsu = header_l1b_amsu;
  h.xamsu = xheader_amsu;
  granule_header.amsu = granhdr_amsu;
  int32_t status = 0;
  for (int32_t i = 0; i < L2_FOOTPRINTS; ++i) {
    footprint_l1b_amsu[i].sat_height = header_l1b_amsu.satheight;
    scan_set_data[i].amsu = footprint_l1b_amsu[i];
    const int32_t st = stamp(scan_set_data[i].amsu, i);
    if (st != 0 && status == 0) status = st;
  }
  return status;
}

int32_t load_scan_set_structure_with_vesk(int32_t scan) {
  require_scan("load_scan_set_structure_with_vesk", "vesk", scan);
  scan_set_hdr.hdr_vesk[scan - 1] = radiance_header_data_vesk;
  scan_set_hdr.xvesk[scan - 1] = xheader_vesk;
  if (scan == 1) granule_header.vesk = granhdr_vesk;   // the same content on every line
  return load_spots(radiance_data_vesk, radiance_header_data_vesk.satheight, scan,
                    [](scan_set_record& r, int n, int m) -> vesk_l1b_footprint& { return r.vesk[n][m]; });
}

int32_t load_scan_set_structure_with_mhs(int32_t scan) {
  require_scan("load_scan_set_structure_with_mhs", "hsb", scan);
  scan_set_hdr.hdr_hsb[scan - 1] = header_l1b_hsb;
  scan_set_hdr.xhsb[scan - 1] = xheader_hsb;
  if (scan == 1) granule_header.hsb = granhdr_hsb;
  return load_spots(footprint_l1b_hsb, header_l1b_hsb.satheight, scan,
                    [](scan_set_record& r, int n, int m) -> hsb_l1b_footprint& { return r.hsb[n][m]; });
}

int32_t load_scan_set_structure_with_vis(int32_t scan) {
  require_scan("load_scan_set_structure_with_vis", "vis", scan);
  scan_set_hdr.hdr_vis[scan - 1] = radiance_header_data_vis;
  scan_set_hdr.xvis[scan - 1] = xheader_vis;
  if (scan == 1) granule_header.vis = granhdr_vis;
  return load_spots(radiance_data_vis, radiance_header_data_vis.satheight, scan,
                    [](scan_set_record& r, int n, int m) -> vis_l1b_footprint& { return r.vis[n][m]; });
}
