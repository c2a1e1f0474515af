// Start-up of the final retrieval: the error records, the channel model errors, the sensing-
// pressure table, the outgoing-longwave band model, the channel lists and their checks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "fortran_io.h"
#include "l2_coef_files.h"
#include "l2_file_util.h"
#include "l2_profile.h"
#include "pgs_io_unit.h"
#include "ret_parm.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "zorb_olr.h"
#include "zorb_ret_control.h"

int32_t zorb_first_guess_hinges;

namespace {

constexpr const char* MODULE = "zorb_initialize()";
constexpr int32_t LID_ERRORS = 2007;
constexpr int32_t LID_MODEL_ERRORS = 2017;
constexpr int32_t LID_SENSING = 2010;
constexpr int32_t LID_OLR = 2015;
constexpr int32_t IR_OFFSET = 20;               // combined number of infrared channel n: n + 20
constexpr int32_t HSB_OFFSET = 15;              // combined number of HSB channel j: j + 15
constexpr float SENSING_FAR_IR = 1900.0f;       // lines above it hold 1200 hPa in every column
constexpr float SENSING_FAR_IR_PRESSURE = 1200.0f;

// Limits of the lists the retrieval steps hold.
constexpr int32_t STEP_CHANNELS = 200;          // temperature, surface, CO2, microwave temperature
constexpr int32_t WATER_CHANNELS = 150;         // water, HSB moisture, CH4
constexpr int32_t OZONE_CHANNELS = 100;         // ozone, CO
constexpr int32_t CLOUD_CHANNELS = 90;          // infrared cloud-clearing channels
constexpr int32_t STEP_FUNCTIONS = 25;
constexpr int32_t SEA_HINGES = 42;              // hinge points of the sea-emissivity model
constexpr int32_t GRID_LEVELS = 100;

bool g_started = false;   // a call was made since program start (or the last reset)

std::string name_of(int32_t lid, int32_t version = 1) { return l2_trim(l2_file_name(lid, version)); }

[[noreturn]] void stop(const std::string& why) { l2_fatal(ZORB_STARTUP_FAILED, MODULE, why.c_str()); }

int32_t open_text(int32_t lid, int32_t version) {
  const int32_t mode = PGSd_IO_Gen_RSeqFrm, recl = 0;
  int32_t unit = 0;
  if (pgs_io_gen_openf_(&lid, &mode, &recl, &unit, &version) != 0) stop("cannot open " + name_of(lid, version));
  return unit;
}

// Step 1: the null-error and starting error records (2007).
void read_error_records() {
  static l2io_record io;
  static level2_header header;
  std::memset(&io, 0, sizeof io);
  io.io_form = 0;
  io.io_lid = LID_ERRORS;
  get_filename(io.io_lid, io.io_name, static_cast<int32_t>(sizeof io.io_name));
  std::memcpy(io.io_status, "old", 3);
  std::memcpy(io.io_access, "pgs", 3);
  header = l2h_ret;
  const int32_t verbosity = 0;
  const std::string name = l2_trim(std::string_view(io.io_name, sizeof io.io_name));
  int32_t status = 0;
  open_l2(verbosity, io, header, status);
  if (status != 0) stop("cannot open the error records " + name);
  for (level2_data* r : {&l2d_zorb_nullerr, &l2d_zorb_err0}) {
    r->numHingeSurf = static_cast<int16_t>(header.nemis);
    r->numHingeCloud = static_cast<int16_t>(header.ncld);
  }
  for (level2_data* r : {&l2d_zorb_nullerr, &l2d_zorb_err0}) {
    read_l2(verbosity, io, header, *r, status);
    if (status != 0) {
      pgs_io_gen_closef_(&io.io_unit);
      stop("cannot read two error records from " + name);
    }
  }
  if (pgs_io_gen_closef_(&io.io_unit) != 0) l2_fatal(ZORB_CLOSE_FAILED, MODULE, name.c_str());
  const struct {
    level2_data* record;
    float co2, trace;
  } overrides[] = {{&l2d_zorb_nullerr, 0.003f, 0.1f}, {&l2d_zorb_err0, 0.01f, 0.2f}};
  for (const auto& o : overrides) {
    o.record->CO2ppmv = o.co2;
    std::fill(std::begin(o.record->COCDSup), std::end(o.record->COCDSup), o.trace);
    std::fill(std::begin(o.record->CH4CDSup), std::end(o.record->CH4CDSup), o.trace);
  }
}

// Step 2: the model error of every channel (2017), lines taken by position.
void read_model_errors() {
  const int32_t unit = open_text(LID_MODEL_ERRORS, 1);
  fortio::text_reader& in = fortio::text_unit(unit);
  const auto check = [&](fortio::io_stat s) {
    if (s != fortio::IO_OK) stop(name_of(LID_MODEL_ERRORS) + ": " + in.error_text());
  };
  int32_t nchan = 0, ncol = 0;
  check(in.read_record("(2i6)", nchan, ncol));
  const fortio::format line("(1x,f12.3,2f12.6)");
  zorb_ret_control_block& z = zorb_ret_control;
  float freq = 0.0f, extra = 0.0f;
  const struct {
    float* errors;
    int32_t lines;
  } blocks[] = {{z.mdlerr_ir, ZORB_IR}, {z.mdlerr_amsu, ZORB_AMSU}, {z.mdlerr_hsb, ZORB_HSB}};
  for (const auto& b : blocks)
    for (int32_t i = 0; i < b.lines; ++i) check(in.read_record(line, freq, b.errors[i], extra));
  pgs_io_gen_closef_(&unit);
}

// Step 3: the sensing pressures (2010) of the version valid at tai. false (message 106827785,
// the file closed) when a line cannot be read or the table does not fit.
bool read_sensing_pressures(const double& tai) {
  int32_t lid = LID_SENSING;
  double t = tai;
  const int32_t version = get_vers_by_tai_f(&lid, &t);
  if (version <= 0) stop("unknown name for LID 2010");
  const int32_t unit = open_text(LID_SENSING, version);
  const std::string name = name_of(LID_SENSING, version);
  fortio::text_reader& in = fortio::text_unit(unit);
  const auto refuse = [&](const std::string& why) {
    vesk_msgf(ZORB_SENSPRES_READ, MODULE, name.c_str(), why.c_str());
    pgs_io_gen_closef_(&unit);
    return false;
  };
  // The file's line number of a read that failed.
  const auto at_line = [&](int32_t line) { return "line " + std::to_string(line) + ": " + in.error_text(); };
  zorb_ret_control_block& z = zorb_ret_control;
  char rt_file[80], noise_file[80];
  int32_t nlines = 0, ncol = 0;
  if (in.read_record("(a80)", fortio::text(rt_file)) != fortio::IO_OK) return refuse(at_line(1));
  if (in.read_record("(a80)", fortio::text(noise_file)) != fortio::IO_OK) return refuse(at_line(2));
  if (in.read_record("(2i6)", nlines, ncol) != fortio::IO_OK) return refuse(at_line(3));
  if (nlines < 0 || nlines > ZORB_IR || ncol != ZORB_SENS_COLS)
    return refuse("line 3: " + std::to_string(nlines) + " pressure lines of " + std::to_string(ncol) +
                  " columns; the table holds up to 2378 lines of 15 columns");
  z.nsenscol = ncol;
  if (in.read_record("(10x,30f6.2)", std::span<float>(z.senscol, static_cast<size_t>(ncol))) != fortio::IO_OK)
    return refuse(at_line(4));
  const fortio::format line("(f10.3,30f6.1)");
  float row[ZORB_SENS_COLS];
  for (int32_t i = 0; i < nlines; ++i) {
    float fx = 0.0f;
    if (in.read_record(line, fx, row) != fortio::IO_OK) return refuse(at_line(5 + i));
    if (fx > SENSING_FAR_IR) std::fill(std::begin(row), std::end(row), SENSING_FAR_IR_PRESSURE);
    for (int32_t c = 0; c < ZORB_SENS_COLS; ++c) z.senspres[c][i] = row[c];
  }
  pgs_io_gen_closef_(&unit);
  return true;
}

// Step 4: the outgoing-longwave band model (2015).
void read_olr_model() {
  const int32_t unit = open_text(LID_OLR, 1);
  int32_t status = 0;
  load_olr(unit, status);
  if (status != 0) stop(name_of(LID_OLR) + " (load_olr status " + std::to_string(status) + ")");
  pgs_io_gen_closef_(&unit);
}

// ---------------------------------------------------------------------------------------
// Checks of the namelist values that the lists and the retrieval steps rely on.

float freq_at(int32_t position) { return freqs.freq[position - 1]; }
float amsu_freq(int32_t channel) { return freqs.freq[freqs_amsu_index(channel)]; }

struct list_check {
  std::string problem;
  bool fail(const std::string& why) {
    if (problem.empty()) problem = why;
    return false;
  }
  bool count(const char* list, int32_t n, int32_t limit) {
    return n <= limit || fail(std::string("the ") + list + " list has " + std::to_string(n) + " entries, at most " +
                              std::to_string(limit));
  }
  bool entries(const char* list, const int32_t* v, int32_t n, int32_t low, int32_t high) {
    for (int32_t i = 0; i < n; ++i)
      if (v[i] < low || v[i] > high)
        return fail(std::string(list) + "(" + std::to_string(i + 1) + ") = " + std::to_string(v[i]) +
                    " is outside " + std::to_string(low) + ".." + std::to_string(high));
    return true;
  }
  // A trapezoid level list: 2..31 ascending levels of the 100-level grid.
  bool levels(const char* list, int32_t n, const int32_t* lev) {
    if (n < 2 || n > ZORB_LEVELS)
      return fail(std::string("the level list ") + list + " has " + std::to_string(n) + " levels, not 2..31");
    if (!entries(list, lev, n, 1, GRID_LEVELS)) return false;
    for (int32_t i = 1; i < n; ++i)
      if (lev[i] <= lev[i - 1]) return fail(std::string("the level list ") + list + " is not ascending");
    return true;
  }
  bool functions(const char* step, int32_t n) {
    return n <= STEP_FUNCTIONS || fail(std::string("the ") + step + " step has " + std::to_string(n) +
                                       " functions, at most 25");
  }
};

// Checks made before the lists are built: counts, channel numbers, levels, functions and
// hinge numbers.
bool check_namelists(list_check& c) {
  const zorb_ret_control_block& z = zorb_ret_control;
  if (z.numfov != 1 && z.numfov != 2 && z.numfov != 3 && z.numfov != 9)
    c.fail("numfov = " + std::to_string(z.numfov) + " is not 1, 2, 3 or 9");
  c.entries("ivamsu", z.ivamsu, z.nchamsu, 1, ZORB_AMSU);
  if (z.useamsu) {
    c.entries("ivtamsu", z.ivtamsu, z.nchtamsu, 1, ZORB_AMSU);
    c.entries("ivsamsu", z.ivsamsu, z.nchsamsu, 1, ZORB_AMSU);
    c.entries("ivwamsu", z.ivwamsu, z.nchwamsu, 1, ZORB_AMSU);
  }
  if (z.usemhs) {
    c.entries("ivmhs", z.ivmhs, z.nchmhs, 1, ZORB_HSB);
    c.entries("ivmamsu", z.ivmamsu, z.nchmamsu, 1, ZORB_AMSU);
    c.entries("ivsmhs", z.ivsmhs, z.nchsmhs, 1, ZORB_HSB);
    c.entries("ivwmhs", z.ivwmhs, z.nchwmhs, 1, ZORB_HSB);
  }
  c.levels("levtemp", z.nlevtemp, z.levtemp);
  c.levels("levwatr", z.nlevwatr, z.levwatr);
  c.levels("levozon", z.nlevozon, z.levozon);
  c.levels("levamsu", z.nlevamsu, z.levamsu);
  c.levels("levmhs", z.nlevmhs, z.levmhs);
  c.functions("temperature", z.nlevtemp - 1 + z.numemtrapt + z.numrhotrapt);
  c.functions("surface", z.numemtrap + z.numrhotrap + 2);   // with skin temperature and microwave
  c.functions("water", z.nlevwatr - 1 + z.numemtrapw + z.numrhotrapw);
  c.functions("microwave water", z.nlevmhs - 1);
  c.functions("ozone", z.nlevozon - 1 + z.numemtrapo + z.numrhotrapo);
  c.functions("microwave temperature", z.nlevamsu + 1);     // with emissivity and skin temperature
  const struct {
    const char* step;
    int32_t run, nlev;
    const int32_t* lev;
    const char* list;
  } trace[] = {{"CO", z.doco, z.nlevco, z.levco, "levco"},
               {"CH4", z.doch4, z.nlevch4, z.levch4, "levch4"},
               {"CO2", z.doco2, z.nlevco2, z.levco2, "levco2"}};
  for (const auto& t : trace)
    if (t.run) {
      c.levels(t.list, t.nlev, t.lev);
      c.functions(t.step, t.nlev - 1);
    }
  // Hinge numbers of the surface functions index the retrieval hinge points.
  const struct {
    const char* list;
    int32_t n;
    const int32_t* v;
    int32_t hinges;
  } hinge_lists[] = {{"ntrapsem", z.numemtrap, z.ntrapsem, z.numemret},
                     {"ntrapsrho", z.numrhotrap, z.ntrapsrho, z.numrhoret},
                     {"ntrapsemt", z.numemtrapt, z.ntrapsemt, z.numemret},
                     {"ntrapsrhot", z.numrhotrapt, z.ntrapsrhot, z.numrhoret},
                     {"ntrapsemw", z.numemtrapw, z.ntrapsemw, z.numemret},
                     {"ntrapsrhow", z.numrhotrapw, z.ntrapsrhow, z.numrhoret},
                     {"ntrapsemo", z.numemtrapo, z.ntrapsemo, z.numemret},
                     {"ntrapsrhoo", z.numrhotrapo, z.ntrapsrhoo, z.numrhoret}};
  for (const auto& h : hinge_lists) c.entries(h.list, h.v, h.n, 1, h.hinges);
  const int32_t hinge_room = 2 + std::max(SEA_HINGES, zorb_first_guess_hinges) + z.numemret + z.numrhoret;
  if (hinge_room > L2_HINGE_SURF)
    c.fail("2 + max(42, " + std::to_string(zorb_first_guess_hinges) + ") + numemret + numrhoret = " +
           std::to_string(hinge_room) + " surface hinge points, at most 100");
  return c.problem.empty();
}

// One infrared list of a frequency list (offset 20): a bad-channel warning with the set name,
// the frequencies when fch is given. false when an entry is not an infrared number.
bool infrared_list(const char* set, const float* freq, int32_t* list, int32_t& count, float* fch) {
  int32_t flag = 0;
  const int32_t start = 0;
  chan_ptr_ir_mw(freq, start, list, count, IR_OFFSET, flag);
  if (flag == 1) vesk_msgf(ZORB_BAD_CHANNEL, MODULE, set);
  for (int32_t i = 0; i < count; ++i) {
    if (list[i] <= IR_OFFSET) return false;
    if (fch) fch[i] = freq_at(list[i]);
  }
  return true;
}

// Entries among the first n of a frequency list that the channel lookup passes over.
int32_t skipped(const float* freq, int32_t n) {
  return static_cast<int32_t>(std::count_if(freq, freq + std::clamp(n, 0, ZORB_FREQS),
                                            [](float f) { return std::fabs(f) <= 1e-4f; }));
}

// Moves the first n entries of list and fch up by `by` places (from the end backwards).
void move_up(int32_t* list, float* fch, int32_t n, int32_t by) {
  for (int32_t i = n - 1; i >= 0; --i) {
    list[i + by] = list[i];
    fch[i + by] = fch[i];
  }
}

// Steps 5-8: the channel lists. false with c.problem set, or with it empty for an entry of an
// infrared list that is not an infrared number.
bool build_lists(list_check& c) {
  zorb_ret_control_block& z = zorb_ret_control;
  // Temperature: the count found stays local; nchtemp and nchtemp2 lose the entries passed
  // over within their own part of the list.
  int32_t ntemp = std::max(z.nchtemp, z.nchtemp2);
  const int32_t skip1 = skipped(z.freqtemp, z.nchtemp), skip2 = skipped(z.freqtemp, z.nchtemp2);
  if (!infrared_list("ret_temp", z.freqtemp, z.ichtemp, ntemp, z.fchtemp)) return false;
  z.nchtemp -= skip1;
  z.nchtemp2 -= skip2;
  if (!infrared_list("surf", z.freqsurf, z.ichsurf, z.nchsurf, z.fchsurf) ||
      !infrared_list("water", z.freqwatr, z.ichwatr, z.nchwatr, z.fchwatr) ||
      !infrared_list("ozone", z.freqozon, z.ichozon, z.nchozon, z.fchozon) ||
      !infrared_list("co", z.freqco, z.ichco, z.nchco, z.fchco) ||
      !infrared_list("ch4", z.freqch4, z.ichch4, z.nchch4, z.fchch4) ||
      !infrared_list("co2", z.freqco2, z.ichco2, z.nchco2, z.fchco2) ||
      !infrared_list("cc", z.freqcld, z.ichcld, z.nchcld, nullptr))
    return false;
  static int32_t strat[ZORB_FREQS];
  int32_t nstrat = z.nchstrat;
  if (!infrared_list("strat temp", z.freqstrat, strat, nstrat, nullptr)) return false;

  // The lengths the lists reach, checked before the microwave entries are added.
  const int32_t amsu = z.useamsu ? 1 : 0, hsb = z.usemhs ? 1 : 0;
  c.count("temperature", ntemp + amsu * z.nchtamsu, STEP_CHANNELS);
  c.count("surface", z.nchsurf + amsu * z.nchsamsu + hsb * z.nchsmhs, STEP_CHANNELS);
  c.count("water", z.nchwatr + amsu * z.nchwamsu + hsb * z.nchwmhs, WATER_CHANNELS);
  c.count("ozone", z.nchozon, OZONE_CHANNELS);
  if (z.doco) c.count("CO", z.nchco, OZONE_CHANNELS);
  if (z.doch4) c.count("CH4", z.nchch4, WATER_CHANNELS);
  if (z.doco2) c.count("CO2", z.nchco2, STEP_CHANNELS);
  c.count("cloud-clearing", z.nchcld, CLOUD_CHANNELS);
  c.count("microwave temperature", z.nchamsu + nstrat, STEP_CHANNELS);
  c.count("HSB moisture", z.nchmhs + hsb * z.nchmamsu, WATER_CHANNELS);
  if (!c.problem.empty()) return false;

  // Step 6: AMSU-A channels.
  z.nchmwtemp = z.nchamsu;
  if (z.useamsu) {
    for (int32_t i = 0; i < z.nchamsu; ++i) z.fchamsu[i] = amsu_freq(z.ivamsu[i]);
    move_up(z.ichtemp, z.fchtemp, ntemp, z.nchtamsu);
    for (int32_t i = 0; i < z.nchtamsu; ++i) {
      z.ichtemp[i] = z.ivtamsu[i];
      z.fchtemp[i] = amsu_freq(z.ivtamsu[i]);
    }
    z.nchtemp += z.nchtamsu;
    z.nchtemp2 += z.nchtamsu;
    for (int32_t i = 0; i < z.nchsamsu; ++i) {
      z.ichsurf[z.nchsurf + i] = z.ivsamsu[i];
      z.fchsurf[z.nchsurf + i] = amsu_freq(z.ivsamsu[i]);
    }
    z.nchsurf += z.nchsamsu;
    for (int32_t i = 0; i < z.nchwamsu; ++i) {
      z.ichwatr[z.nchwatr + i] = z.ivwamsu[i];
      z.fchwatr[z.nchwatr + i] = amsu_freq(z.ivwamsu[i]);
    }
    z.nchwatr += z.nchwamsu;
  }
  // Step 7: stratospheric infrared channels after the AMSU-A entries of ivamsu.
  for (int32_t i = 0; i < nstrat; ++i) {
    z.ivamsu[z.nchamsu + i] = strat[i];
    z.fchamsu[z.nchamsu + i] = freq_at(strat[i]);
  }
  z.nchstrat = nstrat;
  z.nchmwtemp = z.nchamsu + z.nchstrat;
  // Step 8: HSB channels.
  if (z.usemhs) {
    for (int32_t i = 0; i < z.nchmhs; ++i) {
      z.fchmhs[i] = freq_at(z.ivmhs[i]);
      z.ivmhs[i] += HSB_OFFSET;
    }
    move_up(z.ivmhs, z.fchmhs, z.nchmhs, z.nchmamsu);
    for (int32_t i = 0; i < z.nchmamsu; ++i) {
      z.ivmhs[i] = z.ivmamsu[i];
      z.fchmhs[i] = amsu_freq(z.ivmamsu[i]);
    }
    z.nchmhs += z.nchmamsu;
    for (int32_t i = 0; i < z.nchsmhs; ++i) {
      z.ichsurf[z.nchsurf + i] = z.ivsmhs[i] + HSB_OFFSET;
      z.fchsurf[z.nchsurf + i] = freq_at(z.ivsmhs[i]);
    }
    z.nchsurf += z.nchsmhs;
    for (int32_t i = 0; i < z.nchwmhs; ++i) {
      z.ichwatr[z.nchwatr + i] = z.ivwmhs[i] + HSB_OFFSET;
      z.fchwatr[z.nchwatr + i] = freq_at(z.ivwmhs[i]);
    }
    z.nchwatr += z.nchwmhs;
  }
  return true;
}

}  // namespace

void zorb_initialize(const int32_t& first_pass, int32_t& status, const double& tai) {
  sizeof_ret_parm = static_cast<int32_t>(sizeof(ret_parm));
  if (g_started) {
    vesk_msgf(ZORB_NOT_REPEATABLE, MODULE, "the channel lists were built by an earlier call");
    status = -1;
    return;
  }
  g_started = true;
  status = -1;
  if (first_pass == 1) {
    read_error_records();
    read_model_errors();
    if (!read_sensing_pressures(tai)) return;
    read_olr_model();
  }
  list_check c;
  if (!check_namelists(c) || !build_lists(c)) {
    if (!c.problem.empty()) vesk_msgf(ZORB_STARTUP_FAILED, MODULE, c.problem.c_str());
    return;
  }
  status = 0;
}

void zorb_ret_control_reset() {
  std::memset(&zorb_ret_control, 0, sizeof zorb_ret_control);
  std::memset(&l2d_zorb_nullerr, 0, sizeof l2d_zorb_nullerr);
  std::memset(&l2d_zorb_err0, 0, sizeof l2d_zorb_err0);
  sizeof_ret_parm = 0;
  zorb_first_guess_hinges = 0;
  g_started = false;
}
