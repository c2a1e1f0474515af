// Files of the kit (kit_files.h).
#include "kit_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>

#include "fortran_io.h"
#include "l2_file_util.h"
#include "l2_profile.h"
#include "npy.h"
#include "pgs_io_unit.h"
#include "pgs_pc.h"
#include "pgs_smf.h"

namespace l2kit {

// Prepares the process-control environment of a kit program and moves atmospheric profiles to and
// from disk. install_pcf writes the control file, points the environment at it and resets the
// toolkit state, so it belongs before anything that looks up a logical id, such as
// read_profile_file. Profiles are written as fixed-format text records and read back through the
// level-2 reader. A separate exit hook names the status log unless finished_normally was called
// first.
bool install_pcf(const std::string& path, const std::string& coef_dir, const std::string& truth_path,
                 const std::string& log_dir, const std::string& msg_dir) {
  std::ostringstream o;
  o << "# process-control file of a level-2 data kit program\n";
  o << "?   SYSTEM RUNTIME PARAMETERS\n1\n1\n";
  o << "?   PRODUCT INPUT FILES\n!  " << coef_dir << "\n";
  o << "?   PRODUCT OUTPUT FILES\n!  " << log_dir << "\n";
  o << "?   SUPPORT INPUT FILES\n!  " << coef_dir << "\n";
  // Entries "lid|name|directory||universal reference|attribute file|version".
  auto entry = [&](int32_t lid, const std::string& name, const std::string& dir, const std::string& attr) {
    // An empty attribute leaves its field blank but keeps the separators: 10100 in /tmp becomes
    // "10100|LogStatus|/tmp||||1".
    o << lid << "|" << name << "|" << dir << "|||" << attr << "|1\n";
  };
  entry(LID_TRCOEF, TRCOEF_FILE, coef_dir, "");
  entry(LID_AMSU, AMSU_FILE, coef_dir, "");
  entry(LID_HSB, HSB_FILE, coef_dir, "");
  entry(LID_SOLAR, SOLAR_FILE, coef_dir, "");
  entry(LID_CHANPROP, CHANPROP_FILE, coef_dir, CHANPROP_MET);
  entry(LID_SEA_EMIS, SEA_EMIS_FILE, coef_dir, "");
  if (!truth_path.empty()) {
    // The entry needs directory and name apart: "run/truth.dat" splits into "run" and "truth.dat",
    // and a bare name gets the directory ".".
    const size_t slash = truth_path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : truth_path.substr(0, slash);
    const std::string name = slash == std::string::npos ? truth_path : truth_path.substr(slash + 1);
    entry(LID_TRUTH, name, dir, "");
  }
  o << "?   SUPPORT OUTPUT FILES\n!  " << log_dir << "\n";
  entry(10100, "LogStatus", log_dir, "");
  entry(10101, "LogReport", log_dir, "");
  entry(10102, "LogUser", log_dir, "");
  o << "?   USER DEFINED RUNTIME PARAMETERS\n";
  o << "32001|format of 2001|binary\n32002|format of 2002|text\n32003|format of 2003|text\n";
  o << "?   INTERMEDIATE INPUT\n!  " << log_dir << "\n";
  o << "?   INTERMEDIATE OUTPUT\n!  " << log_dir << "\n";
  o << "?   TEMPORARY I/O\n!  " << log_dir << "\n";
  o << "?   END\n";
  {
    // The inner block destroys the stream, which flushes and closes the file before the
    // environment names it.
    std::ofstream f(path);
    f << o.str();
    if (!f.good()) return false;
  }
  // The control file replaces an earlier setting (last argument 1), while PGSMSG keeps a value the
  // user has already set (0). Both are in place before the resets below.
  setenv("PGS_PC_INFO_FILE", path.c_str(), 1);
  if (!msg_dir.empty()) setenv("PGSMSG", msg_dir.c_str(), 0);
  pgs_pc_reset();
  pgs_smf_reset();
  return true;
}

namespace {

// Shared with the exit handler, which takes no arguments.
std::string g_program, g_log;
bool g_finished = false;

void name_log() {
  if (!g_finished && !g_log.empty())
    std::fprintf(stderr, "%s: the run ended early; its status log is %s\n", g_program.c_str(), g_log.c_str());
}

}  // namespace

void name_status_log_on_early_exit(const std::string& program, const std::string& log_path) {
  const bool first = g_log.empty();
  g_program = program;
  g_log = log_path;
  // Registered on the first call; later calls just replace the strings, which the handler reads at
  // exit. Registration comes after the strings are constructed, so the handler runs before their
  // destruction.
  if (first) std::atexit(name_log);
}

void finished_normally() { g_finished = true; }

namespace {

fortio::item F(const float& v) { return fortio::to_item(v); }
fortio::item I(const int32_t& v) { return fortio::to_item(v); }

}  // namespace

// Writes the header, pressure levels and description, then one block per record. The formats and
// their order are the file layout, so a change here must be matched by the reader. error may be
// null.
bool write_profile_file(const std::string& path, const std::vector<const level2_data*>& recs, const float* plev,
                        const std::vector<std::string>& description, std::string* error) {
  FILE* fp = std::fopen(path.c_str(), "w");
  if (!fp) {
    if (error) *error = path + ": cannot create";
    return false;
  }
  // Closes the file on every return path, including the early one inside the record loop.
  std::unique_ptr<FILE, int (*)(FILE*)> closer(fp, std::fclose);
  fortio::text_writer w(fp, path);
  bool ok = true;
  // Keeps the first failure and its message; later failures do not overwrite it. Writing goes on
  // until ok is tested at the end of the record.
  auto put = [&](fortio::io_stat s) {
    if (s != fortio::IO_OK && ok) {
      ok = false;
      if (error) *error = path + ": " + w.error_text();
    }
  };
  const int32_t nprof = static_cast<int32_t>(recs.size());
  // The first record's hinge counts go into the header and drive the loops for all records, so
  // every record passed in must have the same counts.
  const int32_t nemis = recs.empty() ? 0 : recs[0]->numHingeSurf;
  const int32_t ncld = recs.empty() ? 0 : recs[0]->numHingeCloud;
  const int32_t nlev = L2_LEVELS, ndescr = static_cast<int32_t>(description.size());
  put(w.write_record("(a5,5i10)", fortio::text("L2V2C", 5), nprof, nemis, ncld, nlev, ndescr));
  std::vector<fortio::item> items;
  for (int k = 0; k < L2_LEVELS; ++k) items.push_back(F(plev[k]));
  // The format is reused when the items outnumber it, giving eight pressures per line; 20 levels
  // would take three lines.
  put(w.write_items(fortio::format("(8f10.3)"), items));
  for (const std::string& d : description) {
    // Cut or blank-padded to exactly L2_DESCR_CHARS, because that many characters are taken from
    // line.data() whatever the text's length.
    std::string line = d.substr(0, L2_DESCR_CHARS);
    line.resize(L2_DESCR_CHARS, ' ');
    put(w.write_record("(a120)", fortio::text(line.data(), L2_DESCR_CHARS)));
  }
  for (const level2_data* rp : recs) {
    const level2_data& r = *rp;
    put(w.write_record("(a8,1x,f9.3,1x,f9.3,2x,f18.5)", fortio::text(r.prof_id, 8), r.Latitude, r.Longitude, r.Time));
    put(w.write_record("(1x,f11.6,1x,f11.6,1x,f11.6,1x,f11.6,2x,f11.6)", r.satzen, r.satazi, r.solzen, r.solazi,
                       r.sat_height));
    put(w.write_record("(f12.6,1x,f11.6,1x,f9.3,1x,f9.3)", r.topog, r.topog_err, r.landFrac, r.landFrac_err));
    put(w.write_record("(f10.2,1x,f10.2,1x,f10.5,f10.5,1x,i3)", r.PSurfStd, r.TSurfStd, r.emismwpar, r.CO2ppmv,
                       r.numCloud));
    // A clear profile has no cloud lines at all; the count written just above tells how many
    // follow.
    if (r.numCloud > 0) {
      items.clear();
      for (int j = 0; j < r.numCloud; ++j) {
        items.push_back(F(r.PCldTopStd[j]));
        items.push_back(F(r.cldfrc_mean[j]));
      }
      put(w.write_items(fortio::format("(f10.2,f10.5)"), items));
    }
    items.clear();
    // Seven items per level fill one pass of the format below. The integer cIWSup must stay fifth
    // to meet the i2 field.
    for (int k = 0; k < L2_LEVELS; ++k)
      for (fortio::item it : {F(r.TAirSup[k]), F(r.H2OCDSup[k]), F(r.O3CDSup[k]), F(r.lwCDSup[k]), I(r.cIWSup[k]),
                              F(r.COCDSup[k]), F(r.CH4CDSup[k])})
        items.push_back(it);
    put(w.write_items(fortio::format("(f9.3,3e15.5,i2,2e15.5)"), items));
    items.clear();
    for (int i = 0; i < nemis; ++i)
      for (fortio::item it : {F(r.freqEmis[i]), F(r.emisIRStd[i]), F(r.rhoIRStd[i])}) items.push_back(it);
    put(w.write_items(fortio::format("(f10.3,2f10.5)"), items));
    if (r.numCloud > 0 && ncld > 0) {
      items.clear();
      // Hinge points run fastest within each cloud: 2 clouds with 3 points give 6 lines, the first
      // 3 for cloud 0.
      for (int j = 0; j < r.numCloud; ++j)
        for (int i = 0; i < ncld; ++i)
          for (fortio::item it : {F(r.cldFreq[j][i]), F(r.CldEmis[j][i]), F(r.CldRho[j][i])}) items.push_back(it);
      put(w.write_items(fortio::format("(f11.3,2f10.5)"), items));
    }
    const int32_t zero = 0;
    put(w.write_record("(2i3)", zero, zero));
    if (!ok) return false;
  }
  closer.reset();
  return ok;
}

// Opens the file by its logical id and loads all its records, closing the unit on success and
// after a failed record. When false is returned for a bad record, recs already has its full size,
// with the entries after that one still at their defaults.
bool read_profile_file(int32_t lid, std::vector<level2_data>& recs, std::string* error) {
  l2io_record ctl{};
  ctl.io_form = 0;
  ctl.io_lid = lid;
  const std::string name = l2_file_name(lid, 1);
  std::snprintf(ctl.io_name, sizeof ctl.io_name, "%s", name.c_str());
  // Three letters are copied without a terminator; the value-initialised ctl supplies zeros for
  // whatever remains of the field.
  std::memcpy(ctl.io_status, "old", 3);
  std::memcpy(ctl.io_access, "pgs", 3);
  auto header = std::make_unique<level2_header>();
  int32_t status = 0;
  const int32_t verbosity = 0;
  open_l2(verbosity, ctl, *header, status);
  if (status != L2IO_OK) {
    if (error) *error = name + ": cannot open the profile file (status " + std::to_string(status) + ")";
    return false;
  }
  recs.assign(header->nprof, level2_data{});
  for (int32_t i = 0; i < header->nprof; ++i) {
    read_l2(verbosity, ctl, *header, recs[i], status);
    if (status != L2IO_OK) {
      if (error) *error = name + ": record " + std::to_string(i + 1) + " cannot be read";
      pgs_io_gen_closef_(&ctl.io_unit);
      return false;
    }
    // The cloud hinge count is held once in the file header, so it is copied into each record;
    // write_profile_file takes it from there when the records are written again.
    recs[i].numHingeCloud = static_cast<int16_t>(header->ncld);
  }
  pgs_io_gen_closef_(&ctl.io_unit);
  return true;
}

bool read_npy_f4(const std::string& path, std::vector<size_t>& shape, std::vector<float>& values, std::string* error) {
  return npy::read(path, shape, values, error);
}

}  // namespace l2kit
