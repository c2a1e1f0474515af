// Start-up of the microwave-only retrieval: the HSB spot weights (2013) and the a-priori
// statistics (2012).
#include <span>
#include <string>

#include "fortran_io.h"
#include "l2_file_util.h"
#include "mw_retrieval.h"
#include "pgs_io_unit.h"
#include "status_codes.h"

namespace {

constexpr const char* MODULE = "ulm_initialize()";

// A start-up file open on a numbered unit for the life of the object; every failure is
// logged with the file's name and ends the run.
class startup_file {
 public:
  explicit startup_file(int32_t lid) : lid_(lid), name_(l2_file_name(lid, 1)) {
    const int32_t mode = PGSd_IO_Gen_RSeqFrm, recl = 0, version = 1;
    if (pgs_io_gen_openf_(&lid_, &mode, &recl, &unit_, &version) != PGS_S_SUCCESS)
      l2_fatal(ULM_OPEN_FAILED, MODULE, name_.c_str());
  }
  startup_file(const startup_file&) = delete;
  startup_file& operator=(const startup_file&) = delete;

  const std::string& name() const { return name_; }
  fortio::text_reader& in() { return fortio::text_unit(unit_); }

  // A read that did not succeed ends the run, naming the record.
  void check(fortio::io_stat s, const std::string& record) {
    if (s == fortio::IO_OK) return;
    const std::string why = s == fortio::IO_END ? std::string("end of file") : in().error_text();
    l2_fatal(ULM_READ_FAILED, MODULE, name_.c_str(), record.c_str(), why.c_str());
  }

  void close() {
    if (pgs_io_gen_closef_(&unit_) != PGS_S_SUCCESS) l2_fatal(ULM_CLOSE_FAILED, MODULE, name_.c_str());
  }

 private:
  int32_t lid_;
  std::string name_;
  int32_t unit_ = 0;
};

void read_spot_weights() {
  static const fortio::format fmt("(I5,10X,9F10.5)");
  startup_file f(ULM_LID_SPOT_WEIGHTS);
  for (int32_t k = 1; k <= L2_FOOTPRINTS; ++k) {
    int32_t position = 0;
    f.check(f.in().read_record(fmt, position, hsb_coef[k - 1]), std::to_string(k));
    if (position != k) l2_fatal(ULM_HSB_POSITION, MODULE, f.name().c_str(), i2s(k));
  }
  f.close();
}

void read_apriori() {
  static const fortio::format fmt("(4E16.8)");
  ulm_ret_control_block& u = ulm_ret_control;
  startup_file f(ULM_LID_APRIORI);
  const struct {
    const char* what;
    float* values;
    size_t count;
  } groups[] = {
      {"pressures", u.pres, static_cast<size_t>(u.nlev)},
      {"mean temperatures", u.tmean, static_cast<size_t>(u.nlev)},
      {"temperature covariances", u.tcov, static_cast<size_t>(u.nlev) * static_cast<size_t>(u.nlev)},
      {"mean humidities", u.hmean, static_cast<size_t>(u.nlay)},
      {"humidity covariances", u.hcov, static_cast<size_t>(u.nlay) * static_cast<size_t>(u.nlay)},
  };
  for (const auto& g : groups) {
    const fortio::io_stat s = f.in().read_record(fmt, std::span<float>(g.values, g.count));
    // At the end of the file the record that is missing is the one after the last read.
    f.check(s, std::to_string(f.in().record_number() + (s == fortio::IO_END ? 1 : 0)) + " (" + g.what + ")");
  }
  f.close();
}

}  // namespace

void ulm_initialize(int32_t& status) {
  (void)status;   // left as the caller set it
  ulm_ret_control.nlev = ULM_LEVELS;
  ulm_ret_control.nlay = ULM_LAYERS;
  read_spot_weights();
  read_apriori();
}
