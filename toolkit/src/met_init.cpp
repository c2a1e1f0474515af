// Inventory metadata in memory: the MCF read by PGS_MET_Init, attributes set and read back,
// the groups written as ODL text, and their release.
#include <mfhdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "met_internal.h"
#include "pgs_pc.h"

using metodl::node;
using metodl::value;
using metodl::value_list;

namespace {

// Keeps the attributes described by one MCF in a single static state and turns their values back
// into ODL text. PGS_MET_Init must come first: it parses the MCF into a node tree, lists the leaf
// objects as definitions and fills the handles. The set and get calls go through locate to a
// (definition, instance) key into the value map, and PGS_MET_Write walks the tree again and looks
// up the same keys. PGS_MET_Init and PGS_MET_Remove raise a generation number that is part of the
// handle text, so handles from before either call are refused.
enum vtype { T_INT, T_DOUBLE, T_TEXT };

// The two pointers lead into st.root and hold only while that tree is neither changed nor
// replaced. num_val is the upper limit for a set call, not the number of values stored.
struct attr_def {
  const node* n = nullptr;
  int group = 0;                    // index into state.groups
  vtype type = T_TEXT;
  int32_t num_val = 1;
  bool mandatory = false;
  bool from_mcf = false;            // Data_Location "MCF": the Value line is the value
  const node* container = nullptr;  // outermost numbered (CLASS "M") node, null when none
};

// groups, defs and def_of hold addresses of nodes inside root, so nothing may add to or replace
// root once they are filled. A definition's index in defs is also the first half of its key in
// values.
struct met_state {
  bool ready = false;
  // Survives clear_state: a reset would let a handle from an earlier PGS_MET_Init match again.
  unsigned generation = 0;
  node root;
  std::vector<const node*> groups;   // top-level groups, in MCF order
  std::vector<attr_def> defs;
  std::unordered_map<const node*, int> def_of;
  std::unordered_map<std::string, std::vector<int>> by_name;   // upper-case name -> defs
  // Instance 0 is for attributes outside a numbered container, 1 and up for those inside one. A
  // missing key means no value was set.
  std::map<std::pair<int, long>, value_list> values;            // (def, instance) -> values
};

met_state st;

bool is_class_m(const node& n) { return metodl::iequals(n.text_of("CLASS"), "M"); }

// Walks depth first and turns leaf objects into definitions. The first problem stays in err while
// the walk goes on; PGS_MET_Init then drops the whole state.
void collect(const node& n, int group, const node* container, std::string& err) {
  for (const node& c : n.children) {
    // The outermost CLASS "M" node wins: when A (M) holds B (M), the leaves in B get A as
    // container, so one instance number counts for the whole of A.
    const node* cont = container ? container : (is_class_m(c) ? &c : nullptr);
    if (c.is_group || !c.children.empty()) {
      collect(c, group, cont, err);
      continue;
    }
    const std::string loc = c.text_of("Data_Location");
    if (metodl::iequals(loc, "NONE")) continue;
    attr_def d;
    d.n = &c;
    d.group = group;
    d.container = cont;
    const std::string t = metodl::upper(c.text_of("TYPE"));
    if (t == "INTEGER" || t == "INT" || t == "UNSIGNEDINT") {
      d.type = T_INT;
    } else if (t == "DOUBLE" || t == "FLOAT" || t == "REAL") {
      d.type = T_DOUBLE;
    } else if (t.empty() || t == "STRING" || t == "DATE" || t == "TIME" || t == "DATETIME") {
      d.type = T_TEXT;
    } else if (err.empty()) {
      err = "unknown TYPE " + t + " of " + c.name;
    }
    const std::string nv = c.text_of("NUM_VAL");
    if (!nv.empty()) {
      // Text that does not start with a number gives 0 from strtol and fails the range check like
      // a written 0. The fallback to 1 only lets the walk go on, as err already makes PGS_MET_Init
      // fail.
      long k = std::strtol(nv.c_str(), nullptr, 10);
      if (k < 1 || k > PGSd_MET_MAX_VALUES) {
        if (err.empty()) err = "NUM_VAL " + nv + " of " + c.name + " is out of range";
        k = 1;
      }
      d.num_val = static_cast<int32_t>(k);
    }
    d.mandatory = metodl::iequals(c.text_of("Mandatory"), "TRUE");
    d.from_mcf = metodl::iequals(loc, "MCF");
    const int idx = static_cast<int>(st.defs.size());
    st.defs.push_back(d);
    st.def_of[&c] = idx;
    st.by_name[metodl::upper(c.name)].push_back(idx);
    if (d.from_mcf) {
      const value_list* v = c.find("Value");
      if (!v || v->empty()) {
        if (err.empty()) err = c.name + " has Data_Location \"MCF\" but no Value";
        continue;
      }
      for (const value& x : *v) {
        // An integer literal also fits a DOUBLE attribute, but 5.0 does not fit an INTEGER one.
        // Text attributes take any kind, because append_value quotes them on output.
        if ((d.type == T_INT && x.kind != value::INT) ||
            (d.type == T_DOUBLE && x.kind != value::INT && x.kind != value::REAL)) {
          if (err.empty()) err = "Value of " + c.name + " does not fit its TYPE";
        }
      }
      // Inside a numbered container the value becomes instance 1, elsewhere instance 0.
      st.values[{idx, cont ? 1L : 0L}] = *v;
    }
  }
}

void clear_state() {
  st.ready = false;
  st.root = node{};
  st.groups.clear();
  st.defs.clear();
  st.def_of.clear();
  st.by_name.clear();
  st.values.clear();
}

std::string handle_text(const std::string& group) { return group + "#" + std::to_string(st.generation); }

// Group index of a handle, -1 for the master handle, -2 when invalid.
int resolve(PGSt_MET_handle h) {
  if (!st.ready || !h) return -2;
  // Searching for the last '#' keeps a group name that holds one itself in one piece: A#B#3 splits
  // into A#B and generation 3.
  const char* hash = std::strrchr(h, '#');
  if (!hash) return -2;
  if (std::strtoul(hash + 1, nullptr, 10) != st.generation) return -2;
  const std::string name(h, hash - h);
  if (name == "METADATA_MASTER") return -1;
  for (size_t g = 0; g < st.groups.size(); ++g)
    if (st.groups[g]->name == name) return static_cast<int>(g);
  return -2;
}

// The definition of attribute `base` in the group (any group for -1), or -1.
int find_def(int group, const std::string& base) {
  auto it = st.by_name.find(metodl::upper(base));
  if (it == st.by_name.end()) return -1;
  // Under the master handle, a name used in two groups resolves to the one that comes first in the
  // MCF; the other needs its group's handle.
  for (int d : it->second)
    if (group < 0 || st.defs[d].group == group) return d;
  return -1;
}

// Resolves handle and name into a definition and instance; logs and returns the status.
pgs_status locate(PGSt_MET_handle handle, const char* name, const char* module, int& def, long& instance) {
  const int group = resolve(handle);
  if (group == -2) {
    met_log(PGSMET_E_BAD_HANDLE, module, "Invalid metadata handle %s", handle ? handle : "(null)");
    return PGSMET_E_BAD_HANDLE;
  }
  if (!name || !*name) {
    met_log(PGSMET_E_ARGS, module, "Invalid argument for attribute %s", "(null)");
    return PGSMET_E_ARGS;
  }
  std::string base;
  metodl::split_instance(name, base, instance);
  def = find_def(group, base);
  if (def < 0) {
    met_log(PGSMET_E_NO_ATTR, module, "Attribute %s is not defined in the metadata configuration", name);
    return PGSMET_E_NO_ATTR;
  }
  const bool numbered = st.defs[def].container != nullptr;
  // split_instance gives 0 for no suffix and -1 for one out of range. A numbered attribute needs a
  // form like Name.2 and a plain one must come without a number, so the instances in values stay
  // in step with container.
  if (instance < 0 || numbered != (instance > 0)) {
    met_log(PGSMET_E_BAD_INSTANCE, module, "Attribute %s: %s", name,
            numbered ? "an instance number 1..999999 is required" : "the attribute takes no instance number");
    return PGSMET_E_BAD_INSTANCE;
  }
  return PGS_S_SUCCESS;
}

// count < 0: texts as a null-ended list (SetAttr); numbers then take one value.
pgs_status set_values(PGSt_MET_handle handle, const char* name, int32_t count, const void* data, const char* module) {
  int def = -1;
  long instance = 0;
  if (pgs_status s = locate(handle, name, module, def, instance)) return s;
  const attr_def& d = st.defs[def];
  if (d.from_mcf) {
    met_log(PGSMET_E_NOT_SETTABLE, module, "Attribute %s takes its value from the metadata configuration", name);
    return PGSMET_E_NOT_SETTABLE;
  }
  if (!data) {
    met_log(PGSMET_E_ARGS, module, "Invalid argument for attribute %s", name);
    return PGSMET_E_ARGS;
  }
  int32_t n = count;
  if (n < 0) {
    if (d.type == T_TEXT) {
      const char* const* list = static_cast<const char* const*>(data);
      // Counting stops at num_val + 1, which is enough to see that the list is too long. With
      // num_val 2 and three texts, n becomes 3 and the check below refuses it without reading a
      // fourth entry.
      n = 0;
      while (n <= d.num_val && list[n]) ++n;
    } else {
      n = 1;
    }
  }
  if (n < 1 || n > d.num_val) {
    met_log(PGSMET_E_NUM_VAL, module, "Attribute %s takes 1 to %d values, not %d", name,
            static_cast<int>(d.num_val), static_cast<int>(n));
    return PGSMET_E_NUM_VAL;
  }
  // Values are gathered in a local list and stored only after the whole input has passed, so a NaN
  // or a null text halfway leaves the previous values in place.
  value_list vals(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    value& v = vals[k];
    // data carries no type of its own: the TYPE in the MCF decides whether it is read as int32_t,
    // double or const char*, so the caller must pass the matching array.
    switch (d.type) {
      case T_INT:
        v.kind = value::INT;
        v.text = std::to_string(static_cast<const int32_t*>(data)[k]);
        break;
      case T_DOUBLE: {
        const double x = static_cast<const double*>(data)[k];
        if (!std::isfinite(x)) {
          met_log(PGSMET_E_BAD_VALUE, module, "Invalid value: %s: %s", name, "not a finite number");
          return PGSMET_E_BAD_VALUE;
        }
        v.kind = value::REAL;
        v.text = metodl::double_text(x);
        break;
      }
      case T_TEXT: {
        const char* t = static_cast<const char* const*>(data)[k];
        if (!t) {
          met_log(PGSMET_E_ARGS, module, "Invalid argument for attribute %s", name);
          return PGSMET_E_ARGS;
        }
        v.kind = value::TEXT;
        v.text = t;
        break;
      }
    }
  }
  // Setting an attribute again replaces the whole list: one value after three leaves one.
  st.values[{def, instance}] = std::move(vals);
  return PGS_S_SUCCESS;
}

// ---------------------------------------------------------------------------------------
// Writing

void indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

void emit_attr(std::string& out, const node& n, const attr_def& d, const value_list& vals, int depth, long instance) {
  indent(out, depth);
  out += "OBJECT = " + n.name + "\n";
  if (instance > 0) {
    indent(out, depth + 1);
    out += "CLASS = \"" + std::to_string(instance) + "\"\n";
  }
  indent(out, depth + 1);
  // This is the number of values held, not the limit from the MCF: a limit of 5 with two values
  // set writes NUM_VAL = 2.
  out += "NUM_VAL = " + std::to_string(vals.size()) + "\n";
  indent(out, depth + 1);
  out += "VALUE = ";
  const bool as_text = d.type == T_TEXT;
  if (vals.size() == 1) {
    metodl::append_value(out, vals[0], as_text);
  } else {
    out += "(";
    // Line length is measured from here. A break is made only after a comma, once more than 72
    // characters are out, so a single long value is not split.
    size_t line_start = out.rfind('\n') + 1;
    for (size_t k = 0; k < vals.size(); ++k) {
      if (k > 0) {
        out += ",";
        if (out.size() - line_start > 72) {
          out += "\n";
          line_start = out.size();
          indent(out, depth + 3);
        } else {
          out += " ";
        }
      }
      metodl::append_value(out, vals[k], as_text);
    }
    out += ")";
  }
  out += "\n";
  indent(out, depth);
  out += "END_OBJECT = " + n.name + "\n";
}

bool emit(std::string& out, const node& n, int depth, long instance, bool top);

// The group or container object n for one instance (0 = none); nothing when empty.
bool emit_body(std::string& out, const node& n, int depth, long instance, bool top) {
  std::string inner;
  // The children go to a side buffer first, because the heading may be written only when something
  // below it has a value. Top-level groups are written even when empty.
  for (const node& c : n.children) emit(inner, c, depth + 1, instance, false);
  if (inner.empty() && !top) return false;
  const char* kw = n.is_group ? "GROUP" : "OBJECT";
  indent(out, depth);
  out += std::string(kw) + " = " + n.name + "\n";
  if (instance > 0) {
    indent(out, depth + 1);
    out += "CLASS = \"" + std::to_string(instance) + "\"\n";
  }
  if (top) {
    const std::string gt = n.text_of("GROUPTYPE");
    if (!gt.empty()) {
      indent(out, depth + 1);
      out += "GROUPTYPE = " + gt + "\n";
    }
  }
  out += inner;
  indent(out, depth);
  out += std::string("END_") + kw + " = " + n.name + "\n\n";
  return true;
}

bool emit(std::string& out, const node& n, int depth, long instance, bool top) {
  if (!n.is_group && n.children.empty()) {
    // The lookup is by address, so n must be the very node that collect saw, not a copy.
    auto it = st.def_of.find(&n);
    if (it == st.def_of.end()) return false;
    const attr_def& d = st.defs[it->second];
    auto v = st.values.find({it->second, d.container ? instance : 0L});
    if (v == st.values.end() || v->second.empty()) return false;
    emit_attr(out, n, d, v->second, depth, d.container ? instance : 0L);
    return true;
  }
  if (instance == 0 && is_class_m(n)) {
    // The instances to write are those holding a value for some attribute of this container. The
    // set sorts them and drops duplicates: keys with 3, 1 and 3 give one body for 1 and one for 3.
    std::set<long> instances;
    for (const auto& [key, vals] : st.values)
      if (st.defs[key.first].container == &n && key.second > 0) instances.insert(key.second);
    bool any = false;
    // The |= calls emit_body each time; a short-circuiting || would stop after the first body
    // written.
    for (long k : instances) any |= emit_body(out, n, depth, k, false);
    return any;
  }
  return emit_body(out, n, depth, instance, top);
}

void warn_unset(int group) {
  for (size_t i = 0; i < st.defs.size(); ++i) {
    const attr_def& d = st.defs[i];
    // Numbered attributes are passed over, since no particular instance has to exist. A hit only
    // adds a log line and does not stop the write.
    if ((group >= 0 && d.group != group) || !d.mandatory || d.from_mcf || d.container) continue;
    if (!st.values.count({static_cast<int>(i), 0L}))
      met_log(PGSMET_W_MANDATORY_UNSET, "PGS_MET_Write", "Mandatory attribute %s was not set", d.n->name.c_str());
  }
}

// Text over the limit is spread over attributes name.0, name.1 and so on, which give the full text
// when joined in that order; shorter text keeps the plain name. If a part fails, the parts before
// it have already been set.
pgs_status write_hdf(int32_t sd_id, const char* name, const std::string& text) {
  const size_t limit = static_cast<size_t>(PGSd_MET_HDF_ATTR_MAX);
  if (text.size() <= limit) {
    if (SDsetattr(sd_id, name, DFNT_CHAR8, static_cast<int32>(text.size()), text.data()) == FAIL) {
      met_log(PGSMET_E_HDF_WRITE, "PGS_MET_Write", "Unable to write HDF attribute %s (%d characters)", name,
              static_cast<int>(text.size()));
      return PGSMET_E_HDF_WRITE;
    }
    return PGS_S_SUCCESS;
  }
  size_t pos = 0;
  for (int part = 0; pos < text.size(); ++part) {
    size_t len = std::min(limit, text.size() - pos);
    if (pos + len < text.size()) {
      // Ends the piece just after its last newline, if that lies in the second half. With a limit
      // of 100, a newline at offset 80 gives 81 characters, while one at offset 30 is ignored and
      // the piece takes all 100.
      const size_t nl = text.rfind('\n', pos + len - 1);
      if (nl != std::string::npos && nl >= pos + limit / 2) len = nl + 1 - pos;
    }
    const std::string part_name = std::string(name) + "." + std::to_string(part);
    if (SDsetattr(sd_id, part_name.c_str(), DFNT_CHAR8, static_cast<int32>(len), text.data() + pos) == FAIL) {
      met_log(PGSMET_E_HDF_WRITE, "PGS_MET_Write", "Unable to write HDF attribute %s (%d characters)",
              part_name.c_str(), static_cast<int>(len));
      return PGSMET_E_HDF_WRITE;
    }
    pos += len;
  }
  return PGS_S_SUCCESS;
}

pgs_status write_text_file(int32_t lid, const std::string& text) {
  char path[PGS_PC_PATH_MAX] = {};
  int32_t version = 1;
  if (PGS_PC_GetReference(lid, &version, path) != PGS_S_SUCCESS) {
    met_log(PGSMET_E_FILE_WRITE, "PGS_MET_Write", "Unable to write metadata text file %s of logical identifier %d",
            "(none)", static_cast<int>(lid));
    return PGSMET_E_FILE_WRITE;
  }
  FILE* f = std::fopen(path, "w");
  bool ok = f != nullptr;
  if (f) {
    ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // stdio may hold data back until fclose, so a full disk can show up only here. With the call
    // to the left of &&, the file is closed after a short write too.
    ok = (std::fclose(f) == 0) && ok;
  }
  if (!ok) {
    met_log(PGSMET_E_FILE_WRITE, "PGS_MET_Write", "Unable to write metadata text file %s of logical identifier %d",
            path, static_cast<int>(lid));
    return PGSMET_E_FILE_WRITE;
  }
  return PGS_S_SUCCESS;
}

}  // namespace

pgs_status PGS_MET_Init(int32_t mcf_id, PGSt_MET_all_handles handles) {
  // The old state goes before anything is checked, so a failed call leaves nothing loaded and the
  // earlier handles dead.
  clear_state();
  ++st.generation;
  if (!handles) {
    met_log(PGSMET_E_ARGS, "PGS_MET_Init", "Invalid argument for attribute %s", "(handles)");
    return PGSMET_E_ARGS;
  }
  // An empty string has no '#', so resolve refuses the slots that stay unfilled.
  for (int g = 0; g < PGSd_MET_NUM_OF_GROUPS; ++g) handles[g][0] = '\0';
  char path[PGS_PC_PATH_MAX] = {};
  int32_t version = 1;
  std::string text;
  bool too_large = false;
  bool opened = PGS_PC_GetReference(mcf_id, &version, path) == PGS_S_SUCCESS &&
                metodl::read_text_file(path, text, &too_large);
  if (too_large) {
    met_log(PGSMET_E_MCF_OPEN, "PGS_MET_Init",
            "Metadata configuration file %s (logical identifier %d) is larger than %ld bytes", path,
            static_cast<int>(mcf_id), metodl::k_max_text_file);
    return PGSMET_E_MCF_OPEN;
  }
  if (!opened) {
    met_log(PGSMET_E_MCF_OPEN, "PGS_MET_Init", "Unable to read the metadata configuration file %s (logical identifier %d)",
            path[0] ? path : "(not listed)", static_cast<int>(mcf_id));
    return PGSMET_E_MCF_OPEN;
  }
  int line = 0;
  std::string err;
  if (!metodl::parse(text, st.root, line, err)) {
    met_log(PGSMET_E_ODL_SYNTAX, "PGS_MET_Init", "Syntax error in metadata text %s at line %d: %s", path, line, err.c_str());
    clear_state();
    return PGSMET_E_ODL_SYNTAX;
  }
  // The addresses are taken only after the parse is complete, because children move while their
  // vector grows. Top-level objects that are not groups are left out.
  for (const node& c : st.root.children)
    if (c.is_group) st.groups.push_back(&c);
  int inventory = -1, archive = -1;
  for (size_t g = 0; g < st.groups.size(); ++g) {
    if (metodl::iequals(st.groups[g]->name, "INVENTORYMETADATA") && inventory < 0) inventory = static_cast<int>(g);
    if (metodl::iequals(st.groups[g]->name, "ARCHIVEDMETADATA") && archive < 0) archive = static_cast<int>(g);
  }
  if (inventory < 0) {
    met_log(PGSMET_E_NO_INVENTORY, "PGS_MET_Init", "Metadata configuration file %s has no INVENTORYMETADATA group", path);
    clear_state();
    return PGSMET_E_NO_INVENTORY;
  }
  for (size_t g = 0; g < st.groups.size(); ++g) collect(*st.groups[g], static_cast<int>(g), nullptr, err);
  if (st.groups.size() > static_cast<size_t>(PGSd_MET_NUM_OF_GROUPS - 1) && err.empty()) err = "too many groups";
  // The 12 covers what a handle adds to the name: the '#', up to ten digits of a 32-bit generation
  // and the closing NUL. A cut number would not match in resolve.
  for (const node* g : st.groups)
    if (g->name.size() + 12 >= static_cast<size_t>(PGSd_MET_GROUP_NAME_L) && err.empty()) err = "group name too long";
  if (!err.empty()) {
    met_log(PGSMET_E_BAD_VALUE, "PGS_MET_Init", "Invalid value: %s: %s", path, err.c_str());
    clear_state();
    return PGSMET_E_BAD_VALUE;
  }
  // Set after the last check that can fail, since resolve refuses handles while it is false.
  st.ready = true;
  auto put = [&](int slot, const std::string& name) {
    std::snprintf(handles[slot], PGSd_MET_GROUP_NAME_L, "%s", handle_text(name).c_str());
  };
  put(PGSd_MET_MASTER, "METADATA_MASTER");
  put(PGSd_MET_INVENTORY, st.groups[inventory]->name);
  if (archive >= 0) put(PGSd_MET_ARCHIVE, st.groups[archive]->name);
  int slot = PGSd_MET_ARCHIVE + 1;
  for (size_t g = 0; g < st.groups.size(); ++g)
    if (static_cast<int>(g) != inventory && static_cast<int>(g) != archive) put(slot++, st.groups[g]->name);
  return PGS_S_SUCCESS;
}

// The count of -1 makes set_values count a null-ended list, so a text attribute takes an array of
// const char* here even for a single text.
pgs_status PGS_MET_SetAttr(PGSt_MET_handle handle, const char* name, const void* value) {
  return set_values(handle, name, -1, value, "PGS_MET_SetAttr");
}

pgs_status PGS_MET_SetMultiAttr(PGSt_MET_handle handle, const char* name, int32_t count, const void* values) {
  // Negative counts must stop here, because set_values would take one as the sign for a null-ended
  // list.
  if (count < 1) {
    met_log(PGSMET_E_NUM_VAL, "PGS_MET_SetMultiAttr", "Attribute %s takes 1 to %d values, not %d", name ? name : "(null)",
            0, static_cast<int>(count));
    return PGSMET_E_NUM_VAL;
  }
  return set_values(handle, name, count, values, "PGS_MET_SetMultiAttr");
}

pgs_status PGS_MET_GetSetAttr(PGSt_MET_handle handle, const char* name, PGSt_MET_Out* value) {
  int def = -1;
  long instance = 0;
  if (pgs_status s = locate(handle, name, "PGS_MET_GetSetAttr", def, instance)) return s;
  auto it = st.values.find({def, instance});
  // Used for an attribute without stored values: deliver sees an empty list and returns
  // PGSMET_E_NOT_SET. Values fixed by the MCF are in the map and can be read the same way.
  static const value_list none;
  return metodl::deliver(it == st.values.end() ? none : it->second, value, name, "PGS_MET_GetSetAttr");
}

// file has two meanings: with hdf_attr_name it is the SD interface id, with null it is the logical
// identifier of a text file. The master handle writes the groups in MCF order, a group handle only
// its own.
pgs_status PGS_MET_Write(PGSt_MET_handle handle, const char* hdf_attr_name, int32_t file) {
  const int group = resolve(handle);
  if (group == -2) {
    met_log(PGSMET_E_BAD_HANDLE, "PGS_MET_Write", "Invalid metadata handle %s", handle ? handle : "(null)");
    return PGSMET_E_BAD_HANDLE;
  }
  warn_unset(group);
  std::string text;
  text.reserve(16384);
  for (size_t g = 0; g < st.groups.size(); ++g) {
    if (group >= 0 && static_cast<int>(g) != group) continue;
    text += "\n";
    emit(text, *st.groups[g], 0, 0, true);
  }
  text += "\nEND\n";
  if (hdf_attr_name) {
    if (!*hdf_attr_name || std::strlen(hdf_attr_name) > 240) {
      met_log(PGSMET_E_ARGS, "PGS_MET_Write", "Invalid argument for attribute %s", hdf_attr_name);
      return PGSMET_E_ARGS;
    }
    return write_hdf(file, hdf_attr_name, text);
  }
  return write_text_file(file, text);
}

// Frees the tree and the values. A call before PGS_MET_Init or a second call is harmless, as it
// clears empty containers.
pgs_status PGS_MET_Remove() {
  clear_state();
  ++st.generation;
  return PGS_S_SUCCESS;
}
