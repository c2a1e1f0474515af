#!/usr/bin/python3
"""Writes the metadata configuration files of the products (run from this directory).

One file per product, <ShortName>.mcf (<ShortName>_<product>.mcf where products share a
ShortName); the process-control file lists it as logical identifier product + 10000. Each
holds the inventory attributes that the product's metadata sets, in the customary object
description language read by PGS_MET_Init.
"""
import os

# product, ShortName, kind (0 granule, 1 browse, 2 matchup/location, 3-5 level 3 and maps),
# level, instrument set (6: no instrument), title
PRODUCTS = [
    (7120, "VQZ1AAMU", 0, "L1A", 3, "L1A_AMSU: level-1A AMSU-A counts"),
    (7122, "VQZ1AHSB", 0, "L1A", 4, "L1A_HSB: level-1A HSB counts"),
    (7121, "VQZ1AVSC", 0, "L1A", 0, "L1A_VESK_Science: level-1A infrared scene counts"),
    (7111, "VQZ1AVCL", 0, "L1A", 0, "L1A_VESK_Calibration: level-1A infrared calibration counts"),
    (7140, "VQZ1AVQA", 0, "L1A", 2, "L1A_VESK_QA_Subset: level-1A infrared QA subset"),
    (7123, "VQZ1AVIS", 0, "L1A", 1, "L1A_VIS_Science: level-1A VIS scene counts"),
    (7113, "VQZ1AVIC", 0, "L1A", 1, "L1A_VIS_Calibration: level-1A VIS calibration counts"),
    (7130, "VQZ1AENG", 0, "L1A", 2, "infrared high-rate engineering summary"),
    (7210, "VQZ1BAMU", 0, "L1B", 3, "L1B_AMSU: AMSU-A brightness temperatures"),
    (7250, "VQZ1BAMQ", 0, "L1B", 3, "L1B_AMSU_QASup: AMSU-A QA supplement"),
    (7211, "VQZ1BVSK", 0, "L1B", 0, "L1B_VESK_Science: infrared radiances"),
    (7251, "VQZ1BVQA", 0, "L1B", 0, "L1B_VESK_QA: infrared QA"),
    (7212, "VQZ1BHSB", 0, "L1B", 4, "L1B_HSB: HSB brightness temperatures"),
    (7252, "VQZ1BHSQ", 0, "L1B", 4, "L1B_HSB_QASup: HSB QA supplement"),
    (7213, "VQZ1BVIS", 0, "L1B", 1, "L1B_VIS_Science: VIS radiances"),
    (7253, "VQZ1BVIQ", 0, "L1B", 1, "L1B_VIS_QA: VIS QA"),
    (7261, "VQZBAMUA", 1, "L1B", 3, "AMSU-A browse, ascending"),
    (7264, "VQZBAMUD", 1, "L1B", 3, "AMSU-A browse, descending"),
    (7262, "VQZBVSKA", 1, "L1B", 0, "infrared browse, ascending"),
    (7265, "VQZBVSKD", 1, "L1B", 0, "infrared browse, descending"),
    (7263, "VQZBHSBA", 1, "L1B", 4, "HSB browse, ascending"),
    (7266, "VQZBHSBD", 1, "L1B", 4, "HSB browse, descending"),
    (7500, "VQZVBVIM", 3, "L1B", 1, "vegetation map"),
    (7501, "VQZVBVMD", 3, "L1B", 1, "vegetation map metadata"),
    (7300, "VQZX2RET", 0, "L2", 5, "level-2 standard retrieval product"),
    (7301, "VQZX2CCR", 0, "L2", 5, "level-2 cloud-cleared radiance product"),
    (7302, "VQZX2SUP", 0, "L2", 5, "level-2 support product"),
    (7303, "VQZX2RQA", 0, "L2", 5, "level-2 QA-support file"),
    (7320, "VQZBRETA", 1, "L2", 5, "level-2 retrieval browse, ascending"),
    (7323, "VQZBRETD", 1, "L2", 5, "level-2 retrieval browse, descending"),
    (7321, "VQZBCCRA", 1, "L2", 5, "cloud-cleared radiance browse, ascending"),
    (7324, "VQZBCCRD", 1, "L2", 5, "cloud-cleared radiance browse, descending"),
    (7401, "VQZX2MAT", 2, "L2", 5, "matchup file"),
    (7411, "VQZX2MSY", 2, "L2", 5, "synoptic matchup file, ascending"),
    (7412, "VQZX2MSY", 2, "L2", 5, "synoptic matchup file, descending"),
    (7350, "VQZX2MAT", 2, "L2", 5, "level 2 on matchups"),
    (7402, "VQZX2LOC", 2, "L2", 6, "matchup locations"),
    (7413, "VQZX2LSY", 2, "L2", 6, "synoptic matchup locations, ascending"),
    (7414, "VQZX2LSY", 2, "L2", 6, "synoptic matchup locations, descending"),
    (7340, "VQZX3RSD", 3, "L3", 5, "level-3 retrieval, daily"),
    (7341, "VQZX3RSW", 4, "L3", 5, "level-3 retrieval, multi-day"),
    (7343, "VQZX3RSM", 5, "L3", 5, "level-3 retrieval, monthly"),
    (7345, "VQZX3RQW", 4, "L3", 5, "level-3 quantiles, multi-day"),
    (7347, "VQZX3RQM", 5, "L3", 5, "level-3 quantiles, monthly"),
]
VERSION_ID = 1


def attr(name, typ, num_val=1, mandatory=False, cls=False, location="PGE", value=None, indent=2):
    p = " " * indent
    lines = [p + "OBJECT = " + name]
    if cls:
        lines.append(p + '  CLASS = "M"')
    lines.append(p + '  Data_Location = "%s"' % location)
    lines.append(p + '  Mandatory = "%s"' % ("TRUE" if mandatory else "FALSE"))
    lines.append(p + "  NUM_VAL = %d" % num_val)
    lines.append(p + '  TYPE = "%s"' % typ)
    if value is not None:
        lines.append(p + "  Value = " + value)
    lines.append(p + "END_OBJECT = " + name)
    return lines


def group(name, body, indent=2, cls=False):
    p = " " * indent
    out = [p + "GROUP = " + name]
    if cls:
        out.append(p + '  CLASS = "M"')
    out += body
    out.append(p + "END_GROUP = " + name)
    return out


def container(name, body, indent):
    p = " " * indent
    return ([p + "OBJECT = " + name, p + '  CLASS = "M"', p + '  Data_Location = "NONE"', p + '  Mandatory = "FALSE"']
            + body + [p + "END_OBJECT = " + name])


def mcf(lid, short_name, kind, level, instruments, title):
    out = ["/* Metadata configuration of product %d (%s), listed as %d. */" % (lid, title, lid + 10000),
           "GROUP = INVENTORYMETADATA", "  GROUPTYPE = MASTERGROUP", ""]
    granule = attr("LOCALGRANULEID", "STRING", mandatory=True, indent=4)
    if kind in (0, 1):
        granule += attr("DAYNIGHTFLAG", "STRING", indent=4)
    granule += attr("LOCALVERSIONID", "STRING", mandatory=True, indent=4)
    out += group("DATAGRANULE", granule) + [""]
    out += group("COLLECTIONDESCRIPTIONCLASS",
                 attr("SHORTNAME", "STRING", mandatory=True, location="MCF", value='"%s"' % short_name, indent=4)
                 + attr("VERSIONID", "INTEGER", mandatory=True, location="MCF", value=str(VERSION_ID), indent=4)) + [""]
    out += group("RANGEDATETIME",
                  attr("RANGEBEGINNINGDATE", "DATE", mandatory=True, indent=4)
                  + attr("RANGEBEGINNINGTIME", "TIME", mandatory=True, indent=4)
                  + attr("RANGEENDINGDATE", "DATE", mandatory=True, indent=4)
                  + attr("RANGEENDINGTIME", "TIME", mandatory=True, indent=4)) + [""]
    box = sum((attr(n + "BOUNDINGCOORDINATE", "DOUBLE", mandatory=True, indent=8)
               for n in ("WEST", "NORTH", "EAST", "SOUTH")), [])
    out += group("SPATIALDOMAINCONTAINER",
                 group("HORIZONTALSPATIALDOMAINCONTAINER", group("BOUNDINGRECTANGLE", box, indent=6), indent=4)) + [""]
    if kind == 0:
        orbit = (attr("STARTORBITNUMBER", "INTEGER", cls=True, indent=6)
                 + attr("STOPORBITNUMBER", "INTEGER", cls=True, indent=6)
                 + attr("EQUATORCROSSINGLONGITUDE", "DOUBLE", cls=True, indent=6)
                 + attr("EQUATORCROSSINGDATE", "DATE", cls=True, indent=6)
                 + attr("EQUATORCROSSINGTIME", "TIME", cls=True, indent=6))
        out += group("ORBITCALCULATEDSPATIALDOMAIN",
                     container("ORBITCALCULATEDSPATIALDOMAINCONTAINER", orbit, 4)) + [""]
    qastats = attr("QAPERCENTMISSINGDATA", "INTEGER", cls=True, indent=8)
    if level == "L2":
        qastats += attr("QAPERCENTCLOUDCOVER", "INTEGER", cls=True, indent=8)
    measured = (attr("PARAMETERNAME", "STRING", cls=True, indent=6)
                + group("QAFLAGS", attr("AUTOMATICQUALITYFLAG", "STRING", cls=True, indent=8)
                        + attr("AUTOMATICQUALITYFLAGEXPLANATION", "STRING", cls=True, indent=8), indent=6, cls=True)
                + group("QASTATS", qastats, indent=6, cls=True))
    out += group("MEASUREDPARAMETER", container("MEASUREDPARAMETERCONTAINER", measured, 4)) + [""]
    out += group("PGEVERSIONCLASS", attr("PGEVERSION", "STRING", mandatory=True, indent=4)) + [""]
    out += group("INPUTGRANULE", attr("INPUTPOINTER", "STRING", num_val=2200, mandatory=True, indent=4)) + [""]
    if instruments != 6:
        sensors = (attr("ASSOCIATEDPLATFORMSHORTNAME", "STRING", cls=True, indent=6)
                   + attr("ASSOCIATEDINSTRUMENTSHORTNAME", "STRING", cls=True, indent=6)
                   + attr("ASSOCIATEDSENSORSHORTNAME", "STRING", cls=True, indent=6)
                   + attr("OPERATIONMODE", "STRING", cls=True, indent=6))
        out += group("ASSOCIATEDPLATFORMINSTRUMENTSENSOR",
                     container("ASSOCIATEDPLATFORMINSTRUMENTSENSORCONTAINER", sensors, 4)) + [""]
    psa = (attr("ADDITIONALATTRIBUTENAME", "STRING", cls=True, indent=6)
           + group("INFORMATIONCONTENT", attr("PARAMETERVALUE", "STRING", num_val=2048, cls=True, indent=8),
                   indent=6, cls=True))
    out += group("ADDITIONALATTRIBUTES", container("ADDITIONALATTRIBUTESCONTAINER", psa, 4)) + [""]
    out += ["END_GROUP = INVENTORYMETADATA", "", "END", ""]
    return "\n".join(out)


def main():
    counts = {}
    for p in PRODUCTS:
        counts[p[1]] = counts.get(p[1], 0) + 1
    for lid, sn, kind, level, instruments, title in PRODUCTS:
        name = sn if counts[sn] == 1 else "%s_%d" % (sn, lid)
        with open(name + ".mcf", "w") as f:
            f.write(mcf(lid, sn, kind, level, instruments, title))


if __name__ == "__main__":
    main()
