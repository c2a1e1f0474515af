// The geolocation parameter file: a positional stream of values and marker words, section by
// section, into the geolocation state and the raw geometry records.
#include <cstdio>
#include <cstring>
#include <utility>

#include "geo.h"
#include "param_file.h"
#include "pge.h"
#include "vesk_msg.h"

namespace {

// These wide bounds go to get_double for items that have no tighter limit of their own, so
// negative angles and offsets can be read.
constexpr double DMIN = -1.0e30;
constexpr double DMAX = 1.0e30;
// This is 2^32 - 1, the largest unsigned 32-bit value. Counts are read up to this bound and the
// tighter limits are applied afterwards.
constexpr unsigned long UMAX = 4294967295UL;
constexpr const char* kRead = "readAncInput";

bool verbose() { return print_Level1A >= 3; }

// Reads the next word as a marker; false (after message GEO_BAD_MARKER) when it is not the
// expected one.
bool marker(FILE* fp, const char* expected) {
  // The extra byte leaves room for the terminating null after a word of GEO_WORD_MAX characters.
  char word[GEO_WORD_MAX + 1];
  get_string(fp, expected, word, 1, GEO_WORD_MAX);
  // The comparison includes the terminating null of a short word, so a longer word that merely
  // starts with the expected marker is refused too.
  if (std::strncmp(word, expected, GEO_WORD_MAX) != 0) {
    vesk_msg(GEO_BAD_MARKER, kRead, expected, word);
    return false;
  }
  if (verbose()) vesk_msg(GEO_MARKER_READ, kRead, word);
  return true;
}

// A caller can raise the lower bound but not the upper one. The footprint widths and the time
// stretch pass 0.0; angles, offsets and signs keep the wide default.
double real(FILE* fp, const char* item, double lo = DMIN) { return get_double(fp, item, lo, DMAX); }

// Unlike marker, this accepts whatever word comes and leaves the comparison to the caller. The
// caller's buffer must hold GEO_WORD_MAX + 1 bytes.
void tag(FILE* fp, const char* item, char word[GEO_WORD_MAX + 1]) {
  get_string(fp, item, word, 1, GEO_WORD_MAX);
  if (verbose()) vesk_msg(GEO_TAG_READ, kRead, item, word);
}

// Index of the first of n tags equal to word, or -1 (also without tags).
int tag_index(const char* const* tags, int n, const char* word) {
  // A null tag list ends the loop before its first step, and a null entry within the list is
  // passed over, so neither reaches strncmp.
  for (int j = 0; tags && j < n; ++j)
    if (tags[j] && std::strncmp(tags[j], word, GEO_WORD_MAX) == 0) return j;
  return -1;
}

// Reads the tag word that ends a block: its index among the first n tags, or -1.
int block_slot(FILE* fp, const char* item, const char* const* tags, int n) {
  // The tag stands after the values of its block, so the values must already have been read into
  // temporaries when this is called. The index then decides whether they are kept.
  char word[GEO_WORD_MAX + 1];
  tag(fp, item, word);
  return tag_index(tags, n, word);
}

constexpr const char* kRPY[3] = {"roll", "pitch", "yaw"};

// Reads three values, named in order, into v.
void read3(FILE* fp, const char* const names[3], double v[3]) {
  // The stream has no keys: the names are labels for the reader, and the order of the calls alone
  // decides which value lands where.
  for (int k = 0; k < 3; ++k) v[k] = real(fp, names[k]);
}

// A section "Begin<name>" .. "End<name>" of `blocks` blocks of three values (named in order)
// and a tag: store(j, v) takes the values of a block whose tag is one of the first n tags.
template <class Store>
pgs_status tagged_vectors(FILE* fp, const char* name, int blocks, const char* const names[3], const char* tag_item,
                          const char* const* tags, int n, Store store) {
  char begin[GEO_WORD_MAX + 1], end[GEO_WORD_MAX + 1];
  std::snprintf(begin, sizeof begin, "Begin%s", name);
  std::snprintf(end, sizeof end, "End%s", name);
  if (!marker(fp, begin)) return GEO_PARAM_BAD;
  // Each block is read in full even when its tag belongs to another instrument, because skipping
  // one would shift everything after it. If two blocks carry the same tag, the later one
  // overwrites the earlier.
  for (int block = 0; block < blocks; ++block) {
    double v[3];
    read3(fp, names, v);
    const int j = block_slot(fp, tag_item, tags, n);
    if (j >= 0) store(j, v);
  }
  // A file with more or fewer values than the fixed block count is out of step by now, and the
  // mismatch shows up at this marker.
  if (!marker(fp, end)) return GEO_PARAM_BAD;
  return 0;
}

// These counts bound the tag search, the stored entries and the listing alike, so they must agree
// with the tag lists from geo_instrument_tags and the sizes of the raw arrays.
int32_t structures(int32_t instrument) { return instrument == GEO_AMSU ? 2 : 1; }
int32_t sensors(int32_t instrument) { return instrument == GEO_AMSU ? 3 : instrument == GEO_VESK ? 5 : 1; }

// Limits of the terrain footprint definition: value below lo or above hi fails.
bool within(long value, const char* item, long lo, long hi) {
  // Both limits are inclusive: with lo 1, a value of 1 passes and 0 fails. The message names the
  // limit that was broken.
  if (value < lo) {
    vesk_msg(GEO_DEMFOV_BELOW, "readDEMFOVs", value, item, lo);
    return false;
  }
  if (value > hi) {
    vesk_msg(GEO_DEMFOV_ABOVE, "readDEMFOVs", value, item, hi);
    return false;
  }
  return true;
}

// Loops here use the same structure, reflector and sensor counts as the readers, so the listing
// stays within the entries that the readers address.
void list_values(const GeoAnc& a, const RawDevice& d, const RawDetector& s) {
  vesk_msg(GEO_LIST_TEXT, kRead, "VersionID", a.verId);
  vesk_msg(GEO_LIST_REAL, kRead, "ScanAngMin", a.ScanAngMin);
  vesk_msg(GEO_LIST_REAL, kRead, "ScanAngMax", a.ScanAngMax);
  for (int k = 0; k < GEO_AMSU_LIMITS; ++k) {
    vesk_msg(GEO_LIST_REAL_IDX, kRead, "amsuScanAngLimits.min", k, a.amsuScanAngLimits[k].min);
    vesk_msg(GEO_LIST_REAL_IDX, kRead, "amsuScanAngLimits.max", k, a.amsuScanAngLimits[k].max);
  }
  vesk_msg(GEO_LIST_REAL, kRead, "ZenGlintCheck", a.ZenGlintCheck);
  vesk_msg(GEO_LIST_REAL, kRead, "AziGlintCheck", a.AziGlintCheck);
  vesk_msg(GEO_LIST_REAL, kRead, "Glint_Cutoff", a.Glint_Cutoff);
  vesk_msg(GEO_LIST_INT, kRead, "fpModelCode", a.dem.fpModelCode);
  vesk_msg(GEO_LIST_INT, kRead, "numPerimVecs", a.dem.numPerimVecs);
  vesk_msg(GEO_LIST_INT, kRead, "numHPVecs", a.dem.numHPVecs);
  vesk_msg(GEO_LIST_INT, kRead, "numIFOVs", a.dem.numIFOVs);
  vesk_msg(GEO_LIST_INT, kRead, "subSampleStride", a.dem.subSampleStride);
  vesk_msg(GEO_LIST_REAL, kRead, "nomIFOVDeg", a.dem.nomIFOVDeg);
  vesk_msg(GEO_LIST_REAL, kRead, "clipIFOVDeg", a.dem.clipIFOVDeg);
  vesk_msg(GEO_LIST_REAL, kRead, "DEMEEtopog", a.dem.DEMEEtopog);
  vesk_msg(GEO_LIST_REAL, kRead, "DEMEELandFrac", a.dem.DEMEELandFrac);
  vesk_msg(GEO_LIST_INT, kRead, "Resolution_90ARC", a.dem.Resolution_90ARC);
  for (int j = 0; j < structures(a.instrument); ++j)
    vesk_msg(GEO_LIST_VECTOR_IDX, kRead, "scToInstrRPY", j, d.struc[j].scToInstrRPY[0], d.struc[j].scToInstrRPY[1],
             d.struc[j].scToInstrRPY[2]);
  for (int j = 0; j < a.numReflectors; ++j) {
    const GeoRawReflector& r = d.rawReflec[j];
    vesk_msg(GEO_LIST_VECTOR_IDX, kRead, "instrToScanAxisRPY", j, r.instrToScanAxisRPY[0], r.instrToScanAxisRPY[1],
             r.instrToScanAxisRPY[2]);
    vesk_msg(GEO_LIST_REAL_IDX, kRead, "refAngDev45", j, r.refAngDev45);
    vesk_msg(GEO_LIST_REAL_IDX, kRead, "amsuWt", j, r.amsuWt);
  }
  for (int j = 0; j < sensors(a.instrument); ++j)
    vesk_msg(GEO_LIST_VECTOR_IDX, kRead, "boresight", j, s.sensor[j].boresight[0], s.sensor[j].boresight[1],
             s.sensor[j].boresight[2]);
  // The VIS corner and alignment values are read for this instrument alone, so they are listed
  // under the same condition.
  if (a.instrument == GEO_VESK) {
    for (int c = 0; c < GEO_VIS_CHANNELS; ++c) {
      const GeoRawVisChannel& v = s.visCh[c];
      vesk_msg(GEO_LIST_VECTOR_IDX, kRead, "visCh pitch-, pitch+, roll", c, v.minusPitchOffset, v.plusPitchOffset,
               v.rollAdj);
    }
    vesk_msg(GEO_LIST_REAL, kRead, "scanAngMeasSec", a.scanAngMeasSec);
    vesk_msg(GEO_LIST_REAL, kRead, "align_vis_vesk", a.align_vis_vesk);
  }
}

}  // namespace

// Reads the blocks of all three tags, keeps the first one whose tag matches the instrument, and
// checks its counts once the end marker has confirmed the position in the stream. The vector
// layout is derived last, from counts that have passed.
pgs_status readDEMFOVs(FILE* fp, GeoAnc& pGeoAnc) {
  GeoDEM& dem = pGeoAnc.dem;
  const GeoInstrumentTags* tags = geo_instrument_tags(pGeoAnc.instrument);
  if (!marker(fp, "BeginDEMFOVs")) return GEO_PARAM_BAD;
  // One vertex count serves all blocks; the circular and Gaussian models below take it as their
  // number of perimeter vectors.
  const unsigned long numVerticesForCircle = get_ul(fp, "numVerticesForCircle", 0, UMAX);
  if (!marker(fp, "numVerts")) return GEO_PARAM_BAD;
  // Counts as read, checked after the blocks (unsigned values of up to 32 bits).
  long perim = 0, hp = 0, ifovs = 0, stride = 0;
  // When no block matches, the counts above stay 0 and the numIFOVs check further down, which
  // needs at least 1, rejects the file.
  bool found = false;
  for (int block = 0; block < 3; ++block) {
    const double nom = real(fp, "nomIFOVDeg", 0.0);
    const double clip = real(fp, "clipIFOVDeg", 0.0);
    const unsigned long model = get_ul(fp, "fpModelCode", 0, UMAX);
    const unsigned long n = get_ul(fp, "numIFOVs", 0, UMAX);
    const double stretch = real(fp, "iFOVTimeStretchMult", 0.0);
    const unsigned long sub = get_ul(fp, "subSampleStride", 0, UMAX);
    char word[GEO_WORD_MAX + 1];
    tag(fp, "instrTag", word);
    // This test comes after the whole block has been read, so the stream stays in step. The model
    // code of a block that is passed over is never judged.
    if (found || !tags || std::strncmp(word, tags->demTag, GEO_WORD_MAX) != 0) continue;
    found = true;
    // With numVerticesForCircle = 12, circular gives perim 12 and hp 0, rectangular gives 4 and 0,
    // and Gaussian gives 12 and 12.
    switch (model) {
      case GEO_FP_CIRCULAR_TOPHAT:
        perim = static_cast<long>(numVerticesForCircle);
        hp = 0;
        break;
      case GEO_FP_RECTANGULAR_TOPHAT:
        perim = 4;
        hp = 0;
        break;
      case GEO_FP_GAUSSIAN:
        perim = hp = static_cast<long>(numVerticesForCircle);
        break;
      default:
        vesk_msg(GEO_FP_MODEL, "readDEMFOVs", model);
        return GEO_PARAM_BAD;
    }
    dem.fpModelCode = static_cast<int32_t>(model);
    dem.nomIFOVDeg = nom;
    dem.clipIFOVDeg = clip;
    dem.iFOVTimeStretchMult = stretch;
    // The counts are held in wide locals until they have been checked, so that narrowing to 32
    // bits cannot turn a huge count into a plausible one.
    ifovs = static_cast<long>(n);
    stride = static_cast<long>(sub);
  }
  if (!marker(fp, "EndDEMFOVs")) return GEO_PARAM_BAD;
  // Without a matching block the widths in dem are not from this file, hence the test of found. A
  // width exactly at GEO_MAX_IFOV_DEG is accepted.
  for (const auto& [value, item] : {std::pair{dem.nomIFOVDeg, "nomIFOVDeg"}, std::pair{dem.clipIFOVDeg, "clipIFOVDeg"}})
    if (found && value > GEO_MAX_IFOV_DEG) {
      vesk_msg(GEO_IFOV_TOO_WIDE, "readDEMFOVs", item, value, GEO_MAX_IFOV_DEG);
      return GEO_PARAM_BAD;
    }
  if (!within(ifovs, "numIFOVs", 1, GEO_MAX_IFOVS)) return GEO_PARAM_BAD;
  if (!within(perim, "numPerimVecs", GEO_MIN_PERIM_VECS, GEO_MAX_PERIM_VECS)) return GEO_PARAM_BAD;
  if (!within(stride, "subSampleStride", 1, static_cast<long>(UMAX))) return GEO_PARAM_BAD;
  dem.numIFOVs = static_cast<int32_t>(ifovs);
  dem.numPerimVecs = static_cast<int32_t>(perim);
  dem.numHPVecs = static_cast<int32_t>(hp);
  // The stride has no practical upper limit in the check above, so it is capped here: 4000000000
  // becomes 2147483647 instead of wrapping to a negative number.
  dem.subSampleStride = static_cast<int32_t>(stride > INT32_MAX ? INT32_MAX : stride);
  // Vector order is perimeter, centre, then the hp vectors. With 12 and 12 there are 25 vectors:
  // perimeter 0 to 11, centre 12, hp 13 to 24. With 4 and 0 there are 5, and firstHPVecIdx is 5,
  // one past the end, so a loop from it must be bounded by numVecs.
  dem.numVecs = dem.numPerimVecs + dem.numHPVecs + 1;
  dem.centreVecIdx = dem.numPerimVecs;
  dem.firstHPVecIdx = dem.numPerimVecs + 1;
  return 0;
}

pgs_status readDEMLandFracs(FILE* fp, GeoAnc& pGeoAnc) {
  GeoDEM& dem = pGeoAnc.dem;
  if (!marker(fp, "BeginDEMLandFracs")) return GEO_PARAM_BAD;
  dem.numLWTypes = GEO_NUM_LW_TYPES;
  for (int i = 0; i < GEO_NUM_LW_TYPES; ++i) {
    const unsigned long index = get_ul(fp, "LandH2OIndex", 0, UMAX);
    // The index is a check on the position, not a key: entries must come in the order 0, 1, 2 and
    // so on, without gaps or repeats.
    if (index != static_cast<unsigned long>(i)) {
      vesk_msg(GEO_BAD_LW_INDEX, "readDEMLandFracs", index, i);
      return GEO_PARAM_BAD;
    }
    dem.LWType[i].equivLF = real(fp, "equivLF");
    dem.LWType[i].corrSysErrLF = real(fp, "corrSysErrLF");
    dem.LWType[i].uncorrSysErrLF = real(fp, "uncorrSysErrLF");
  }
  if (!marker(fp, "EndDEMLandFracs")) return GEO_PARAM_BAD;
  if (!marker(fp, "BeginDEMEE")) return GEO_PARAM_BAD;
  // The terrain error section follows directly in the stream, so one call consumes both sections.
  dem.DEMEEtopog = real(fp, "DEMEEtopog");
  dem.DEMEELandFrac = real(fp, "DEMEELandFrac");
  if (!marker(fp, "EndDEMEE")) return GEO_PARAM_BAD;
  return 0;
}

pgs_status readStructureParams(FILE* fp, const GeoAnc& pGeoAnc, RawDevice& pRawDevice) {
  const GeoInstrumentTags* tags = geo_instrument_tags(pGeoAnc.instrument);
  // The count must be set before the call below, which takes it as the number of tags to search.
  pRawDevice.numStructures = structures(pGeoAnc.instrument);
  return tagged_vectors(fp, "StructureParams", 4, kRPY, "physStructTag", tags ? tags->structure : nullptr,
                        pRawDevice.numStructures, [&](int j, const double v[3]) {
                          // Inside the lambda v is a pointer, so the size is taken from the
                          // destination array, which must hold exactly three doubles.
                          std::memcpy(pRawDevice.struc[j].scToInstrRPY, v, sizeof pRawDevice.struc[j].scToInstrRPY);
                        });
}

// A reflector block holds more than three values, so the loop is written out here instead of going
// through tagged_vectors.
pgs_status readReflectorParams(FILE* fp, const GeoAnc& pGeoAnc, RawDevice& pRawDevice) {
  const GeoInstrumentTags* tags = geo_instrument_tags(pGeoAnc.instrument);
  if (!marker(fp, "BeginReflectorParams")) return GEO_PARAM_BAD;
  for (int block = 0; block < 5; ++block) {
    // The block is gathered in a zeroed temporary and copied in one piece once its tag has
    // matched, so other reflectors' values never touch pRawDevice.
    GeoRawReflector r{};
    read3(fp, kRPY, r.instrToScanAxisRPY);
    r.refAngDev45 = real(fp, "angDev45");
    // The file gives a signed number and its sign alone is kept: 1.0 becomes 1, while -1.0 and 0.0
    // become 0. checkDataIntegrity relies on this flag.
    r.isNormalAlongPlusX = real(fp, "signXNorm") > 0.0 ? 1 : 0;
    r.amsuWt = real(fp, "amsuWt");
    // numReflectors is an input here: nothing in this reader sets it, so the caller must have done
    // so. With 0, no reflector would be stored.
    const int j = block_slot(fp, "reflectorTag", tags ? tags->reflector : nullptr, pGeoAnc.numReflectors);
    if (j >= 0) pRawDevice.rawReflec[j] = r;
  }
  if (!marker(fp, "EndReflectorParams")) return GEO_PARAM_BAD;
  return 0;
}

pgs_status readSensorParams(FILE* fp, const GeoAnc& pGeoAnc, RawDetector& pRawDetector) {
  static constexpr const char* kBore[3] = {"bore-x", "bore-y", "bore-z"};
  const GeoInstrumentTags* tags = geo_instrument_tags(pGeoAnc.instrument);
  pRawDetector.numSensors = sensors(pGeoAnc.instrument);
  // The nine blocks equal the sum of the sensors() counts, 3 + 5 + 1. The instrument's tag list
  // picks out its own share.
  return tagged_vectors(fp, "SensorParams", 9, kBore, "sensorTag", tags ? tags->sensor : nullptr,
                        pRawDetector.numSensors, [&](int j, const double v[3]) {
                          std::memcpy(pRawDetector.sensor[j].boresight, v, sizeof pRawDetector.sensor[j].boresight);
                        });
}

pgs_status readVisCornerDefs(FILE* fp, GeoAnc& pGeoAnc, RawDetector& pRawDetector) {
  if (!marker(fp, "BeginVisCornerDefs")) return GEO_PARAM_BAD;
  for (int c = 0; c < GEO_VIS_CHANNELS; ++c) {
    GeoRawVisChannel& v = pRawDetector.visCh[c];
    // The size of the array fixes how many T-Off values are consumed, so changing it changes the
    // expected file layout.
    for (double& t : v.timeOffsetMS) t = real(fp, "T-Off");
    v.minusPitchOffset = real(fp, "-pitch");
    v.plusPitchOffset = real(fp, "+pitch");
    v.rollAdj = real(fp, "rollAdj");
    const unsigned long channel = get_ul(fp, "channel", 0, UMAX);
    // Channels are numbered from 1 in the file and from 0 in visCh, so slot 0 expects channel 1.
    // The number comes last in its block, so the slot is already filled when a mismatch is found.
    if (channel != static_cast<unsigned long>(c + 1)) {
      vesk_msg(GEO_BAD_VIS_CHANNEL, "readVisCornerDefs", channel, c + 1);
      return GEO_PARAM_BAD;
    }
  }
  if (!marker(fp, "ScanAngleMeasTime")) return GEO_PARAM_BAD;
  // The file holds milliseconds and the field seconds: 22.0 becomes 0.022.
  pGeoAnc.scanAngMeasSec = real(fp, "scanAngMeasMS") / 1000.0;
  if (!marker(fp, "EndVisCornerDefs")) return GEO_PARAM_BAD;
  return 0;
}

pgs_status readVisFixedTable(FILE* fp, GeoAnc& pGeoAnc) {
  if (!marker(fp, "BeginVisFixedTable")) return GEO_PARAM_BAD;
  // The error arrays are followed by a marker with the item's own name, which catches a wrong
  // number of values right after the array it affects.
  for (double& v : pGeoAnc.xtrack_err) v = real(fp, "xtrack_err");
  if (!marker(fp, "xtrack_err")) return GEO_PARAM_BAD;
  for (double& v : pGeoAnc.track_err) v = real(fp, "track_err");
  if (!marker(fp, "track_err")) return GEO_PARAM_BAD;
  // The rows stand in file order. Each name labels its value and is also the marker word expected
  // after it, so reordering the rows or changing a name would break the reading.
  const struct {
    const char* name;
    double* value;
  } aligns[] = {{"align_1_2_nadir", &pGeoAnc.align_1_2_nadir},   {"align_2_3_nadir", &pGeoAnc.align_2_3_nadir},
                {"align_2_4_nadir", &pGeoAnc.align_2_4_nadir},   {"align_1_2_maxang", &pGeoAnc.align_1_2_maxang},
                {"align_2_3_maxang", &pGeoAnc.align_2_3_maxang}, {"align_2_4_maxang", &pGeoAnc.align_2_4_maxang},
                {"align_vis_vesk", &pGeoAnc.align_vis_vesk}};
  for (const auto& a : aligns) {
    *a.value = real(fp, a.name);
    if (!marker(fp, a.name)) return GEO_PARAM_BAD;
  }
  if (!marker(fp, "EndVisFixedTable")) return GEO_PARAM_BAD;
  return 0;
}

pgs_status checkDataIntegrity(const GeoAnc& pGeoAnc, const RawDevice& pRawDevice, const RawDetector& pRawDetector) {
  for (int32_t i = 0; i < pRawDetector.numSensors; ++i) {
    // AMSU-A sensor i is paired with reflector i, so it needs as many reflector entries as
    // sensors. The other instruments' sensors all share reflector 0.
    const int r = pGeoAnc.instrument == GEO_AMSU ? i : 0;
    const bool plusX = pRawDevice.rawReflec[r].isNormalAlongPlusX != 0;
    const double x = pRawDetector.sensor[i].boresight[0];
    // The boresight must point against the reflector normal along x. With the flag set, x = -0.7
    // passes and 0.0 fails; with it clear, 0.0 and 0.7 pass and -0.7 fails. The negated
    // comparisons also make a NaN fail in both cases.
    if (plusX ? !(x < 0.0) : !(x >= 0.0)) {
      vesk_msg(GEO_BORESIGHT_SIGN, "checkDataIntegrity", i);
      return GEO_PARAM_BAD;
    }
  }
  return 0;
}

// Instrument and numReflectors must be set in pGeoAnc beforehand, since they select the tags and
// the optional sections. The first failure ends the reading with GEO_PARAM_BAD and leaves the
// values stored so far in place, so the outputs are usable only after a return of 0.
pgs_status readAncInput(FILE* fp, GeoAnc& pGeoAnc, RawDevice& pRawDevice, RawDetector& pRawDetector) {
  // 1. Version.
  if (!marker(fp, "VersionID")) return GEO_PARAM_BAD;
  // The word VersionID was the marker; the version text itself is the next word, with its own
  // length limit.
  get_string(fp, "VersionID", pGeoAnc.verId, 1, GEO_VERID_MAX);

  // 2. Scan-angle limits of the infrared and HSB scenes.
  if (!marker(fp, "BeginScanAngLimits")) return GEO_PARAM_BAD;
  pGeoAnc.ScanAngMin = real(fp, "ScanAngMin");
  pGeoAnc.ScanAngMax = real(fp, "ScanAngMax");
  if (!marker(fp, "EndScanAngLimits")) return GEO_PARAM_BAD;

  // 3. AMSU-A reading limits.
  if (!marker(fp, "BeginAMSUScanAngLimits")) return GEO_PARAM_BAD;
  // The item labels are the same for each entry; the array size determines how many min and max
  // pairs are read.
  for (GeoAngLimits& l : pGeoAnc.amsuScanAngLimits) {
    l.min = real(fp, "AMSU_ScanAng_1_Min");
    l.max = real(fp, "AMSU_ScanAng_1_Max");
  }
  if (!marker(fp, "EndAMSUScanAngLimits")) return GEO_PARAM_BAD;

  // 4. AMSU-A nominal angles.
  if (!marker(fp, "BeginAMSUScanAngNomValues")) return GEO_PARAM_BAD;
  // The list holds pointers so that the two records are filled in place, all of A1 before all of
  // A2.
  for (GeoAmsuNominal* nom : {&pGeoAnc.amsuNomA1, &pGeoAnc.amsuNomA2}) {
    for (double& v : nom->footprint) v = real(fp, "AMSU_ScanAng_Nom_fp");
    for (double& v : nom->SPACE) v = real(fp, "AMSU_ScanAng_Nom_SPACE");
    nom->BB = real(fp, "AMSU_ScanAng_Nom_BB");
    nom->Nadir = real(fp, "AMSU_ScanAng_Nom_Nadir");
  }
  if (!marker(fp, "EndAMSUScanAngNomValues")) return GEO_PARAM_BAD;

  // 5. Glint tests.
  if (!marker(fp, "BeginGlintPar")) return GEO_PARAM_BAD;
  pGeoAnc.ZenGlintCheck = real(fp, "ZenGlintCheck");
  pGeoAnc.AziGlintCheck = real(fp, "AziGlintCheck");
  pGeoAnc.Glint_Cutoff = real(fp, "Glint_Cutoff");
  if (!marker(fp, "EndGlintPar")) return GEO_PARAM_BAD;

  // 6-8. Terrain footprint, land/water types, terrain errors.
  if (readDEMFOVs(fp, pGeoAnc) != 0) return GEO_PARAM_BAD;
  if (readDEMLandFracs(fp, pGeoAnc) != 0) return GEO_PARAM_BAD;

  // 9. Terrain resolution switches.
  if (!marker(fp, "BeginDEMResolutionswitch")) return GEO_PARAM_BAD;
  pGeoAnc.dem.Resolution_switch_VESK = real(fp, "Resolution_switch_VESK");
  pGeoAnc.dem.Resolution_switch_AMSU = real(fp, "Resolution_switch_AMSU");
  pGeoAnc.dem.Resolution_90ARC = static_cast<uint32_t>(get_ul(fp, "Resolution_90ARC", 0, UMAX));
  if (!marker(fp, "EndDEMResolutionswitch")) return GEO_PARAM_BAD;
  // A zero Resolution_90ARC overrides whatever switch values were just read: both become 0.0. It
  // has to follow the reads, or they would put the file's values back.
  if (pGeoAnc.dem.Resolution_90ARC == 0) {
    pGeoAnc.dem.Resolution_switch_VESK = pGeoAnc.dem.Resolution_switch_AMSU = 0.0;
    vesk_msg(GEO_RES90_OFF, kRead);
  }

  // 10-12. Geometry.
  if (readStructureParams(fp, pGeoAnc, pRawDevice) != 0) return GEO_PARAM_BAD;
  if (readReflectorParams(fp, pGeoAnc, pRawDevice) != 0) return GEO_PARAM_BAD;
  if (readSensorParams(fp, pGeoAnc, pRawDetector) != 0) return GEO_PARAM_BAD;

  // 13-14. VIS corners and location errors.
  if (pGeoAnc.instrument == GEO_VESK) {
    // For the other instruments reading stops after the sensor section, and whatever follows in
    // the stream is left unread.
    if (readVisCornerDefs(fp, pGeoAnc, pRawDetector) != 0) return GEO_PARAM_BAD;
    if (readVisFixedTable(fp, pGeoAnc) != 0) return GEO_PARAM_BAD;
  }
  // This compares reflector flags with sensor boresights, so it can run only after both sections
  // are in.
  if (checkDataIntegrity(pGeoAnc, pRawDevice, pRawDetector) != 0) return GEO_PARAM_BAD;
  if (verbose()) list_values(pGeoAnc, pRawDevice, pRawDetector);
  return 0;
}
