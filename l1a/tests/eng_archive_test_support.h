// Test support of the engineering summary tests: elements made by hand, the packets a test
// fed to the archive, and the expectation list of the pyhdf checker (eng_archive_pyhdf.py)
// built from them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "eng_archive.h"
#include "test_python.h"

namespace engtest {

inline const char* const kChecker = SOURCE_DIR "/l1a/tests/eng_archive_pyhdf.py";
inline const char* const kMetaReader = SOURCE_DIR "/common/tests/meta_odl_read.py";
constexpr const char* kStart = "2003-01-01T00:05:26.000000Z";

inline const char* hdf_type_name(int32_t type) {
  switch (type) {
    case ENG_UINT8: return "DFNT_UINT8";
    case ENG_UINT16: return "DFNT_UINT16";
    case ENG_UINT32: return "DFNT_UINT32";
    default: return "DFNT_FLOAT32";
  }
}

inline double element_value(const vesk_eng_element& e) {
  switch (e.type) {
    case ENG_UINT8: return e.value.u8;
    case ENG_UINT16: return e.value.u16;
    case ENG_UINT32: return e.value.u32;
    default: return e.value.f32;
  }
}

inline vesk_eng_element make_element(const std::string& name, int32_t type, double v) {
  vesk_eng_element e{};
  std::strncpy(e.name, name.c_str(), ENG_NAME_SIZE - 1);
  e.type = type;
  switch (type) {
    case ENG_UINT8: e.value.u8 = static_cast<uint8_t>(v); break;
    case ENG_UINT16: e.value.u16 = static_cast<uint16_t>(v); break;
    case ENG_UINT32: e.value.u32 = static_cast<uint32_t>(v); break;
    default: e.value.f32 = static_cast<float>(v); break;
  }
  return e;
}

// A fed packet as the test remembers it.
struct fed_packet {
  int32_t apid, edf;
  std::vector<vesk_eng_element> elements;
  double lat, lon, tai;
};

// Values of the format swaths and the statistics swath the file must hold, written as the
// checker's expectation list.
class expectation {
 public:
  // Swaths in order of the first packet of each format; every packet of the format.
  void add(const fed_packet& p) {
    const bool flexible = p.apid == 416 || p.apid == 417;
    char name[64];
    if (flexible)
      std::snprintf(name, sizeof name, "APID-%03d.EDF-%d", p.apid, p.edf);
    else
      std::snprintf(name, sizeof name, "APID-%03d", p.apid);
    if (!groups_.count(name)) order_.push_back(name);
    groups_[name].push_back(&p);
  }
  void list(const std::vector<std::string>& names) { list_ = names; }
  void attrs(const std::vector<std::pair<std::string, std::string>>& a) { attrs_ = a; }
  std::string text() const {
    std::ostringstream o;
    o.precision(17);
    const std::vector<const fed_packet*>* g414 = nullptr;
    for (const std::string& swath : order_) {
      const auto& pk = groups_.at(swath);
      if (swath == "APID-414") g414 = &pk;
      const std::vector<vesk_eng_element>& first = pk[0]->elements;
      // Occurrences of each name in the first packet, in order.
      std::map<std::string, std::vector<size_t>> occ;
      for (size_t j = 0; j < first.size(); ++j) occ[first[j].name].push_back(j);
      o << "swath\t" << swath << "\n";
      o << "dim\tGeoTrack\t" << pk.size() << "\n";
      std::map<std::string, bool> done;
      for (const vesk_eng_element& e : first)
        if (occ[e.name].size() > 1 && !done[e.name]) {
          o << "dim\tdim_" << e.name << "\t" << occ[e.name].size() << "\n";
          done[e.name] = true;
        }
      geo(o, pk);
      done.clear();
      for (const vesk_eng_element& e : first) {
        if (done[e.name]) continue;
        done[e.name] = true;
        const auto& idx = occ[e.name];
        o << "field\t" << e.name << "\t" << hdf_type_name(e.type) << "\tGeoTrack"
          << (idx.size() > 1 ? std::string(",dim_") + e.name : "") << "\n";
        o << "values\t" << e.name << "\t";
        bool comma = false;
        for (const fed_packet* p : pk)
          for (size_t j : idx) {
            o << (comma ? "," : "") << element_value(p->elements[j]);
            comma = true;
          }
        o << "\n";
      }
    }
    if (g414) {
      o << "swath\tSum_VESK_Eng\n";
      o << "dim\tGeoTrack\t" << g414->size() << "\n";
      if (!list_.empty()) o << "dim\tParams\t" << list_.size() << "\ndim\tStrLen\t25\n";
      geo(o, *g414);
      if (!list_.empty()) {
        o << "field\tmnemonic\tDFNT_CHAR8\tParams,StrLen\n";
        for (const char* f : {"min", "max", "mean", "dev"}) o << "field\t" << f << "\tDFNT_FLOAT32\tParams\n";
        o << "field\tnum\tDFNT_INT32\tParams\nfield\tnum_bad\tDFNT_INT32\tParams\n";
      }
      for (auto& [n, v] : attrs_) o << "attr\t" << n << "\t" << v << "\n";
      for (const std::string& n : list_) o << "list\t" << n << "\n";
    }
    return o.str();
  }
  size_t swaths() const { return order_.size(); }

 private:
  static void geo(std::ostringstream& o, const std::vector<const fed_packet*>& pk) {
    for (const char* g : {"Latitude", "Longitude", "Time"}) o << "field\t" << g << "\tDFNT_FLOAT64\tGeoTrack\n";
    for (int k = 0; k < 3; ++k) {
      o << "values\t" << (k == 0 ? "Latitude" : k == 1 ? "Longitude" : "Time") << "\t";
      for (size_t i = 0; i < pk.size(); ++i)
        o << (i ? "," : "") << (k == 0 ? pk[i]->lat : k == 1 ? pk[i]->lon : pk[i]->tai);
      o << "\n";
    }
  }
  std::vector<std::string> order_;
  std::map<std::string, std::vector<const fed_packet*>> groups_;
  std::vector<std::string> list_;
  std::vector<std::pair<std::string, std::string>> attrs_;
};

// Runs the checker on `file` with the expectation list at `expect_path`; returns what it
// printed, *ok true when it found no difference.
inline std::string run_checker(const std::string& file, const std::string& expect_path, bool* ok) {
  int status = -1;
  const std::string out =
      run_command(std::string("/usr/bin/python3 ") + kChecker + " " + file + " " + expect_path + " 2>&1", &status);
  *ok = status == 0;
  return out;
}

// The archived packets with copies of their elements (the writer releases the archive).
inline std::vector<fed_packet> archived_packets() {
  std::vector<fed_packet> out;
  for (int32_t i = 0; i < num_vesk_eng_packets; ++i) {
    const vesk_eng_packet& p = vesk_eng_packets[i];
    out.push_back({p.apid, p.edf, std::vector<vesk_eng_element>(p.elements, p.elements + p.count), p.latitude,
                   p.longitude, p.tai});
  }
  return out;
}

}  // namespace engtest
