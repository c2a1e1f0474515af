#!/usr/bin/python3
"""Independent check of the demo's level-2 run (tools/demo.sh): the three products of the
middle granule, made with every retrieval stage (run mode 0x17), read with pyhdf against the
product contents the level-2 program promises (the field names by class, dimensions, number
types), the copies of the AMSU-A level-1B line headers and granule attributes, the inventory
metadata, each stage's outcome (printed) and its flags' consistency, and the run variants
under L2VARIANTS (first scan set 10 with 40 and 45 scan sets asked for; HSB off without an
HSB swath; a run mode that is not a number; an AMSU-A granule of 44 scan sets beside the
others' 45; the QA-support file of run mode 0x40 with the input records of every footprint
read back against the level-1B products; every stage with the QA-support file on scan sets
21-23). The run's status log holds no warning or error beyond the expected ones and the
stages' reports on footprints: the four level-1B swaths are read through their tables
without a complaint.

Usage: demo_l2_check.py PRODUCTS_DIR L2VARIANTS_DIR MSG_DIR
Prints "ok"/"FAIL" per check; exit status 1 when any check failed.
"""
import datetime
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_check as D  # noqa: E402

# The field names of the three products by class (0 granule, 1 per line, 2 per footprint).
STANDARD = [
    """processing_level instrument DayNightFlag AutomaticQAFlag NumTotalData NumProcessData NumSpecialData
    NumBadData NumMissingData NumLandSurface NumOceanSurface node_type start_year start_month start_day
    start_hour start_minute start_sec start_orbit end_orbit orbit_path start_orbit_row end_orbit_row
    granule_number num_scansets num_scanlines start_Latitude start_Longitude start_Time end_Latitude
    end_Longitude end_Time eq_x_longitude eq_x_tai orbitgeoqa num_satgeoqa num_glintgeoqa num_moongeoqa
    num_ftptgeoqa num_zengeoqa num_demgeoqa num_fpe LonGranuleCen LatGranuleCen LocTimeGranuleCen
    pressStd MWHingeSurfFreqGHz granules_present""".split(),
    """satheight satroll satpitch satyaw satgeoqa glintgeoqa moongeoqa nadirTAI sat_lat sat_lon
    scan_node_type glintlat glintlon""".split(),
    """RetQAFlag Qual_MW_Only_Temp_Strat Qual_MW_Only_Temp_Tropo Qual_MW_Only_H2O Qual_Cloud_OLR Qual_H2O
    Qual_O3 Qual_Temp_Profile_Top Qual_Temp_Profile_Mid Qual_Temp_Profile_Bot Qual_Surf
    Qual_Guess_PSurf ftptgeoqa zengeoqa demgeoqa satzen satazi solzen solazi sun_glint_distance topog
    topog_err landFrac landFrac_err latVESK lonVESK numHingeSurf numCloud freqEmis MWSurfClass PSurfStd
    nSurfStd Press_mid_top_bndry nStd_mid_top_bndry Press_bot_mid_bndry nStd_bot_mid_bndry TSurfStd
    TSurfAir Press_valid_bottom TAirStd TAirMWOnlyStd H2OMMRStd H2OMMRSat totH2OStd totH2OMWOnlyStd
    O3VMRStd totO3Std emisIRStd rhoIRStd sfcTbMWStd EmisMWStd totCldH2OStd TCldTopStd PCldTopStd
    CldFrcStd TCldTopStdErr PCldTopStdErr CldFrcStdErr PSurfStdErr TSurfStdErr TAirStdErr H2OMMRStdErr
    totH2OStdErr O3VMRStdErr totO3StdErr emisIRStdErr rhoIRStdErr EmisMWStdErr totCldH2OStdErr
    PTropopause GP_Height GP_Height_MWOnly GP_Surface clear_flag_4um clear_flag_11um olr olr_err clrolr
    clrolr_err CldFracVis CldFracVisErr ClrFracVis ClrFracVisErr CC_noise_eff_amp_factor
    CC1_noise_eff_amp_factor all_spots_avg MW_ret_used vis_clear vis_cloudy vis_low_cloud
    Initial_CC_score retrieval_type""".split(),
]

SUPPORT = [
    """processing_level instrument DayNightFlag AutomaticQAFlag NumTotalData NumProcessData NumSpecialData
    NumBadData NumMissingData NumLandSurface NumOceanSurface node_type start_year start_month start_day
    start_hour start_minute start_sec start_orbit end_orbit orbit_path start_orbit_row end_orbit_row
    granule_number num_scansets num_scanlines start_Latitude start_Longitude start_Time end_Latitude
    end_Longitude end_Time eq_x_longitude eq_x_tai orbitgeoqa num_satgeoqa num_glintgeoqa num_moongeoqa
    num_ftptgeoqa num_zengeoqa num_demgeoqa num_fpe LonGranuleCen LatGranuleCen LocTimeGranuleCen
    pressSupp MWHingeSurfFreqGHz numHingeSurfInit freqEmisInit rhoVisErr NumVisInvalid
    NumMWStratIrRetOnly NumNoHSB NumNoAMSUA NumNoVESK NumNoVis DCRCount PopCount MoonInViewMWCount
    VegMapFileName""".split(),
    """satheight satroll satpitch satyaw satgeoqa glintgeoqa moongeoqa nadirTAI sat_lat sat_lon
    scan_node_type glintlat glintlon""".split(),
    """RetQAFlag Qual_MW_Only_Temp_Strat Qual_MW_Only_Temp_Tropo Qual_MW_Only_H2O Qual_Cloud_OLR Qual_H2O
    Qual_O3 Qual_Temp_Profile_Top Qual_Temp_Profile_Mid Qual_Temp_Profile_Bot Qual_Surf
    Qual_Guess_PSurf Qual_CO Qual_CO2 Qual_CH4 ftptgeoqa zengeoqa demgeoqa satzen satazi solzen solazi
    sun_glint_distance topog topog_err landFrac landFrac_err satzen_amsu satazi_amsu satzen_hsb
    satazi_hsb MoonInViewIR latVESK lonVESK PrecipAA4_50km PrecipAA5_50km PrecipAA6_50km PrecipAA7_50km
    PrecipAA8_50km PrecipAA9_50km PrecipAA4_15km PrecipAA5_15km PrecipAA6_15km PrecipAA7_15km
    PrecipAA8_15km PrecipAA9_15km AMSU_A_4_Precip_Corr_50km AMSU_A_5_Precip_Corr_50km
    AMSU_A_6_Precip_Corr_50km AMSU_A_7_Precip_Corr_50km AMSU_A_8_Precip_Corr_50km
    AMSU_A_9_Precip_Corr_50km AMSU_A_4_Precip_Corr_15km AMSU_A_5_Precip_Corr_15km
    AMSU_A_6_Precip_Corr_15km AMSU_A_7_Precip_Corr_15km AMSU_A_8_Precip_Corr_15km
    AMSU_A_9_Precip_Corr_15km rain_rate_50km rain_rate_15km MWSurfClass PSurfStd nSurfSup
    Press_valid_bottom Press_mid_top_bndry Press_bot_mid_bndry nSup_mid_top_bndry nSup_bot_mid_bndry
    nStd_mid_top_bndry nStd_bot_mid_bndry N_valid_bottom TSurfStd TSurfAir TAirSup H2OCDSup lwCDSup
    lwCDSupErr cIWSup O3CDSup O3CDInit COCDSup CO_PPBV CO_PPBV_Err CO2ppmv CH4CDSup COCDSupErr
    CO2ppmvErr CH4CDSupErr numHingeCloud emisIRInit rhoIRInit olr clrolr TCldTopStd PCldTopStd
    CldFrcStd TCldTopStdErr PCldTopStdErr CldFrcStdErr cldFreq CldEmis CldRho CldEmisErr CldRhoErr
    CldMapVis VarIndxAllVis VarIndxClrVis rhoVis cornerlats cornerlons fov_clear_flag fov_rad_resid
    fov_psw_fr_lw_resid fov_psst_resid fov_swlw_resid fov_ocean_cc_test prelim_clear_flag
    prelim_rad_dev tsurf_forecast tsurf_diff_4um tsurf_diff_11um spatial_coh_4um spatial_coh_11um
    cldHgtMapVis cldHgtCntVis cldHgtCntVisErr TAirMWOnly H2OCDMWOnly TAirMWOnlyErr H2OCDMWOnlyErr
    TSurf1Ret TSurfAir1Ret TAir1Ret H2OCD1Ret MW_psurf_range MW_tsurf_range MW_tair_range
    reg_psurf_range reg_tsurf_range reg_tair_range reg_h2ocd_range reg_ozocd_range reg_cocd_range
    reg_ch4cd_range fin_psurf_range fin_tsurf_range fin_tair_range fin_tair_range_hi fin_tair_range_mid
    fin_tair_range_lo fin_h2ocd_range fin_ozocd_range fin_cocd_range fin_ch4cd_range CC1_Resid
    CC1_Noise_Amp Tsurf_4_CC1 TotCld_4_CC1 CC1_RCode CC2_RCode Phys_RCode CCfinal_Resid Tdiff_IR_MW_ret
    AMSU_Chans_Resid TotCld_4_CCfinal TotCld_below_500mb CCfinal_Noise_Amp Surf_Resid_Ratio
    Temp_Resid_Ratio Phys_resid_AMSUA Phys_resid_IR_window_790 Phys_resid_IR_window_844
    Phys_resid_IR_window_917 Phys_resid_IR_window_1231 Phys_resid_IR_window_2513
    Phys_resid_IR_window_2616 CC1_sst1231r5 CC1_d2392r1 CC1_dd12g5 CC1_d12 CC1_d23 CC1_d34 CC1_lrt
    CC1_g5n CCN_sst1231r5 CCN_d2392r1 CCN_dd12g5 CCN_d12 CCN_d23 CCN_d34 CCN_lrt CCN_g5n
    CCR_pass_clear_tests totCldH2OStd CC_noise_eff_amp_factor CC1_noise_eff_amp_factor invalid
    all_spots_avg clear_lw_resid MW_ret_used bad_clouds vis_clear vis_cloudy vis_low_cloud
    retrieval_type bad_l1b bad_l1b_amsu bad_l1b_hsb bad_l1b_vesk bad_l1b_vis forecast no_psurf_guess
    bad_temps bad_h2o bad_o3 bad_co bad_low_atm no_tuning no_ang_corr no_mw no_initial no_final mw_fpe
    initial_fpe final_fpe MWPrecip MWsurf_T0 MWsurf_Tinf MWsecant_ratio MWseaice_conc MWresidual_temp
    MWresidual_mois MWresidual_AMSUA MWresidual_HSB MWiter_temp MWiter_mois mw_ret_code cloud_ice
    icc_too_cloudy icc_low_contrast icc_bad_rad icc_contrast bad_1st bad_1st_surf bad_1st_cc
    bad_1st_regres bad_1st_phys fcc_too_cloudy fcc_low_contrast fcc_bad_rad fcc_contrast1 fcc_contrast2
    bad_final bad_final_cc bad_final_ir bad_final_surf bad_final_temp bad_final_h2o bad_final_o3
    bad_final_cloud bad_cc_cld_ret MW_IR_ret_differ bad_MW_low_resid MW_low_atm_resid final_AMSU_ret
    final_HSB_ret final_cloud_ret final_surf_ret final_temp_ret final_h2o_ret final_o3_ret
    final_ch4_ret final_co_ret final_co2_ret low_sun wide_ang vis_glint bad_vis_rad bad_vis_cal
    bad_vis_det_temp bad_scan_hd_temp bad_vis_cld_det bad_vis_cld_hgt bad_ref_NDVI bad_vis_var
    Initial_CC_score Initial_CC_subscores MODIS_emis MODIS_emis_dev MODIS_emis_spots
    MODIS_emis_spots_dev""".split(),
]

CLOUD_CLEARED = [
    """freq nominal_freq processing_level instrument DayNightFlag AutomaticQAFlag NumTotalData
    NumProcessData NumSpecialData NumBadData NumMissingData NumLandSurface NumOceanSurface node_type
    start_year start_month start_day start_hour start_minute start_sec start_orbit end_orbit orbit_path
    start_orbit_row end_orbit_row granule_number num_scansets num_scanlines start_Latitude
    start_Longitude start_Time end_Latitude end_Longitude end_Time eq_x_longitude eq_x_tai orbitgeoqa
    num_satgeoqa num_glintgeoqa num_moongeoqa num_ftptgeoqa num_zengeoqa num_demgeoqa num_fpe
    LonGranuleCen LatGranuleCen LocTimeGranuleCen CalGranSummary CalChanSummary ExcludedChans NeN_L1B
    DCR_scan granules_present_L1B""".split(),
    """RetQAFlag Qual_CC_Rad satheight satroll satpitch satyaw satgeoqa glintgeoqa moongeoqa nadirTAI
    sat_lat sat_lon scan_node_type glintlat glintlon CalFlag CalScanSummary CCN_sst1231r5 CCN_d2392r1
    CCN_dd12g5 CCN_d12 CCN_d23 CCN_d34 CCN_lrt CCN_g5n CCR_pass_clear_tests CC_noise_eff_amp_factor
    CCfinal_Resid invalid all_spots_avg clear_lw_resid MW_ret_used bad_clouds vis_clear vis_cloudy
    vis_low_cloud retrieval_type""".split(),
    """radiances radiance_err CldClearParam scanang ftptgeoqa zengeoqa demgeoqa satzen satazi solzen
    solazi sun_glint_distance topog topog_err landFrac landFrac_err""".split(),
]

DIMS = {
    "std": {"GeoXTrack": 30, "GeoTrack": 45, "StdPressureLev": 28, "StdPressureLay": 28, "VESKXTrack": 3,
            "VESKTrack": 3, "Cloud": 2, "ChanAMSUA": 15, "ChanHSB": 5, "MWHingeSurf": 7, "HingeSurf": 100},
    "sup": {"GeoXTrack": 30, "GeoTrack": 45, "StdPressureLev": 28, "StdPressureLay": 28, "VESKXTrack": 3,
            "VESKTrack": 3, "Cloud": 2, "ChanAMSUA": 15, "ChanHSB": 5, "MWHingeSurf": 7, "XtraPressureLev": 100,
            "XtraPressureLay": 100, "HingeCloud": 7, "HingeSurfInit": 50, "VisXTrack": 8, "VisTrack": 9,
            "VChn": 4, "ScoresBand": 10, "CCTest": 10, "VisGeoSpots": 4, "MODISEmisBand": 6},
    "cc": {"GeoXTrack": 30, "GeoTrack": 45, "VESKXTrack": 3, "VESKTrack": 3, "Channel": 2378},
}
# Class-0 fields with extra dimensions: fields, not attributes.
GRANULE_ARRAYS = {"pressStd", "pressSupp", "MWHingeSurfFreqGHz", "freqEmisInit", "rhoVisErr", "freq",
                  "nominal_freq", "CalChanSummary", "ExcludedChans", "NeN_L1B"}
RANGE_MEMBERS = "flags num_hi_50 num_lo_50 num_hi_25 num_lo_25 num_hi_10 num_lo_10 num_bad worst_case".split()
SCALAR_RANGES = {"MW_psurf_range", "MW_tsurf_range", "reg_psurf_range", "reg_tsurf_range", "fin_psurf_range",
                 "fin_tsurf_range"}
TYPES = {"RetQAFlag": "DFNT_UINT16", "TAirStd": "DFNT_FLOAT32", "nSurfStd": "DFNT_INT32", "ftptgeoqa": "DFNT_UINT32",
         "zengeoqa": "DFNT_UINT16", "sun_glint_distance": "DFNT_INT16", "MWSurfClass": "DFNT_INT8",
         "PrecipAA4_50km": "DFNT_UINT8", "cIWSup": "DFNT_INT32", "fin_tair_range.worst_case": "DFNT_FLOAT32",
         "fin_tair_range.flags": "DFNT_UINT8", "radiances": "DFNT_FLOAT32", "CldFrcStd": "DFNT_FLOAT32",
         "nadirTAI": "DFNT_FLOAT64", "scan_node_type": "DFNT_INT8", "CalFlag": "DFNT_UINT8",
         "CCR_pass_clear_tests": "DFNT_INT32", "pressStd": "DFNT_FLOAT32", "NeN_L1B": "DFNT_FLOAT32"}
DIMLISTS = {"CldFrcStd": ("GeoTrack", "GeoXTrack", "VESKTrack", "VESKXTrack", "Cloud"),
            "TAirStd": ("GeoTrack", "GeoXTrack", "StdPressureLev"),
            "radiances": ("GeoTrack", "GeoXTrack", "Channel"),
            "CalFlag": ("GeoTrack", "Channel"), "RetQAFlag_cc": ("GeoTrack", "GeoXTrack"),
            "satheight": ("GeoTrack",), "pressStd": ("StdPressureLev",), "NeN_L1B": ("Channel",)}
# Granule values copied from the AMSU-A level-1B granule.
AMSU_COPIES = "start_year start_month start_day start_hour start_minute start_sec start_orbit end_orbit granule_number " \
              "num_scansets start_Latitude start_Longitude start_Time end_Latitude end_Longitude end_Time " \
              "eq_x_longitude eq_x_tai orbit_path start_orbit_row end_orbit_row orbitgeoqa node_type DayNightFlag " \
              "NumLandSurface NumOceanSurface LonGranuleCen LatGranuleCen LocTimeGranuleCen".split()
LINE_COPIES = "satheight satroll satpitch satyaw satgeoqa moongeoqa nadirTAI sat_lat sat_lon scan_node_type " \
              "glintlat glintlon".split()


def stored_names(names):
    out = []
    for n in names:
        if "_range" in n and n not in SCALAR_RANGES:
            out += [f"{n}.{m}" for m in RANGE_MEMBERS]
        else:
            out.append(n)
    return out


def check_product(label, p, lists, dims, lines):
    swath, got_dims, fields = D.parse_structure(p.structure())
    want_dims = dict(dims, GeoTrack=lines)
    D.report(dict(got_dims) == want_dims, f"{label}: dimensions {dict(got_dims)}")
    attrs = p.swath_attrs()
    c0, c1, c2 = lists
    missing_attrs = [n for n in c0 if n not in GRANULE_ARRAYS and n not in attrs]
    D.report(not missing_attrs, f"{label}: {len(c0)} granule values ({len(missing_attrs)} missing: {missing_attrs[:5]})")
    arrays = [n for n in c0 if n in GRANULE_ARRAYS]
    bad_arrays = [n for n in arrays if n not in fields or fields[n][1][0] == "GeoTrack"]
    D.report(not bad_arrays, f"{label}: granule arrays {arrays} are fields ({bad_arrays} not)")
    for cls, names in ((1, c1), (2, c2)):
        want = stored_names(names)
        missing = [n for n in want if n not in fields]
        lead = ("GeoTrack",) if cls == 1 else ("GeoTrack", "GeoXTrack")
        wrong = [n for n in want if n in fields and fields[n][1][:len(lead)] != lead]
        D.report(not missing and not wrong, f"{label}: class {cls}: {len(want)} fields "
                 f"(missing {missing[:5]}, wrong leading dimensions {wrong[:5]})")
    expected = set(stored_names(c1 + c2)) | set(arrays) | {"Latitude", "Longitude", "Time"}
    extra = sorted(set(fields) - expected)
    D.report(not extra, f"{label}: no field beyond the lists ({extra[:5]})")
    for name, t in TYPES.items():
        if name in fields:
            D.report(fields[name][0] == t, f"{label}: {name} is {fields[name][0]}")
    for key, dl in DIMLISTS.items():
        name = key.split("_cc")[0]
        if name in fields and (key.endswith("_cc") == (label == "cloud-cleared")):
            D.report(fields[name][1] == dl, f"{label}: {name} dimensions {fields[name][1]}")
    return attrs, fields


def log_text(folder):
    try:
        return open(os.path.join(folder, "LogStatus"), errors="replace").read()
    except OSError:
        return ""


def exit_status(folder, name):
    path = os.path.join(folder, "runs.txt")
    if not os.path.exists(path):
        return None
    for line in open(path):
        w = line.split()
        if w[:2] == ["variant", name]:
            return int(w[2])
    return None


FORECAST_LIDS = [2203, 2206, 2209, 2213, 2216, 2219, 2223, 2226, 2229, 2233, 2236, 2239, 2243, 2246, 2249]
FORECAST_HOURS = [-3, 0, 3, 3, 6, 9, 9, 12, 15, 15, 18, 21, 21, 24, 27]


def forecast_check(products, inputs):
    """PSurfStd of every footprint with a forecast value: the surface pressure of the two
    forecast files around its time (read by pyhdf), bilinear on the one-degree grid, linear in
    time, carried from the forecast surface height to the footprint's topog with the 30-0 hPa
    layer temperature."""
    from pyhdf.SD import SD
    std = D.product(os.path.join(products, "L2_Standard.hdf"))
    t, lat, lon = std.field("Time"), std.field("Latitude"), std.field("Longitude")
    topog, ps, qual = std.field("topog"), std.field("PSurfStd"), std.field("Qual_Guess_PSurf")
    leaps = D.leap_table(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "leap-seconds.list"))
    day = leaps.utc_datetime(float(t.flat[0])).date()
    ntp_day = (datetime.datetime(day.year, day.month, day.day) - datetime.datetime(1900, 1, 1)).total_seconds()
    day_tai = ntp_day - D.NTP_1993 + leaps.tai_utc(ntp_day) - 27
    valid = [day_tai + 3600.0 * h for h in FORECAST_HOURS]
    grids = {}

    def fields(i):
        if i not in grids:
            f = SD(os.path.join(inputs, f"forecast_{FORECAST_LIDS[i]}.hdf"))
            grids[i] = [f.select(k).get().astype(np.float64) for k in range(4)]   # P, T30, Ts, Z
        return grids[i]

    worst, checked = 0.0, 0
    for (j, k), q in np.ndenumerate(qual):
        if q != 0:
            continue
        tt = float(t[j, k])
        i = next(n for n in range(14) if valid[n] <= tt <= valid[n + 1])
        w = float(np.float32((tt - valid[i]) / (valid[i + 1] - valid[i])))
        a, b = fields(i), fields(i + 1)
        ny, nx = a[0].shape
        x = (lon[j, k] + 360.0 if lon[j, k] < 0 else lon[j, k]) / 360.0 * nx
        c = int(x)
        fx = x - c
        y = float(np.float32((90.0 - lat[j, k]) / 180.0 * (ny - 1)))
        r = int(y)
        fy = y - r
        if lat[j, k] == -90.0:
            r, fy = ny - 2, 1.0

        def bil(g):
            c1 = (c + 1) % nx
            return ((1 - fx) * (1 - fy) * g[r, c % nx] + fx * (1 - fy) * g[r, c1] + (1 - fx) * fy * g[r + 1, c % nx] +
                    fx * fy * g[r + 1, c1])
        p, t30 = [(1 - w) * bil(a[m]) + w * bil(b[m]) for m in (0, 1)]
        want = p * (1 - (float(topog[j, k]) - bil(a[3])) * 9.80665 / (1005.0 * t30)) ** 3.5 * 0.01
        worst = max(worst, abs(float(ps[j, k]) / want - 1))
        checked += 1
    D.report(checked > 0 and worst < 1e-5,
             f"PSurfStd of {checked} footprints from the forecast files (pyhdf, numpy): worst relative error {worst:.2e}")


def qa_rows(sd, name, first, count):
    """Rows first .. first + count - 1 of a QA-support data set as raw bytes, one row each."""
    width = sd.select(name).info()[2][1]
    raw = np.asarray(sd.select(name).get(start=(first, 0), count=(count, width)))
    if raw.dtype.kind == "S":   # character data sets come back as one-byte strings
        return np.frombuffer(raw.tobytes(), dtype=np.uint8).reshape(count, width)
    return raw.astype(np.int8).view(np.uint8).reshape(count, width)


def at(rows, offset, dtype, n=1):
    """Big-endian values at a byte offset of every row."""
    return np.stack([np.frombuffer(r.tobytes(), dtype=dtype, count=n, offset=offset) for r in rows])


def check_qa_support(folder, products, lines, variant="qasupport"):
    """The QA-support file of run mode 0x40: data sets, labels, BuildVersion, and the input
    records of the first scan set read back against the level-1B products (rows: per
    footprint the AMSU-A record; per footprint and spot the infrared and the HSB record)."""
    from pyhdf.SD import SD, SDC
    path = os.path.join(folder, "L2_QA_Support.hdf")
    if not D.report(os.path.exists(path), f"variant {variant}: L2_QA_Support.hdf written"):
        return None
    sd = SD(path, SDC.READ)
    sets = sd.datasets()
    D.report("BuildVersion" in sd.attributes() and sd.attributes()["BuildVersion"].startswith("V"),
             f"variant {variant}: BuildVersion present")
    for name, rows, size in (("Radiance_data_amsu", 30 * lines, 440), ("Radiance_data_vesk", 270 * lines, 19216),
                             ("Radiance_data_hsb", 270 * lines, 280)):
        info = sets.get(name)
        D.report(info is not None and tuple(info[1]) == (rows, size) and info[2] == 20,
                 f"variant {variant}: {name} int8 [{rows}] x [{size}] ({info and (info[1], info[2])})")
        lab = sets.get("Label for " + name)
        D.report(lab is not None and tuple(lab[1]) == (rows, 128) and lab[2] == 4,
                 f"variant {variant}: Label for {name} char [{rows}] x [128] ({lab and (lab[1], lab[2])})")
    label = bytes(qa_rows(sd, "Label for Radiance_data_amsu", 0, 1)[0]).rstrip(b"\0").decode()
    D.report(label == "ScanSet=001,Footprint=001,Desc=Input_Radiance_Data,File,File=Level_2_Main,Line=1512",
             f"variant {variant}: first AMSU-A label {label!r}")
    label = bytes(qa_rows(sd, "Label for Radiance_data_vesk", 269, 1)[0]).rstrip(b"\0").decode()
    D.report(label == "ScanSet=001,Footprint=030,Desc=Input_Radiance_Data,File,File=Level_2_Main,Line=1520",
             f"variant {variant}: last infrared label of scan set 1 {label!r}")
    amsu = D.product(os.path.join(products, "L1B_AMSU.hdf"))
    a = qa_rows(sd, "Radiance_data_amsu", 0, 30 * lines)
    D.report(np.array_equal(at(a, 0, ">f8")[:, 0], amsu.field("Time").ravel()) and
             np.array_equal(at(a, 8, ">f8")[:, 0], amsu.field("Latitude").ravel()),
             f"variant {variant}: AMSU-A Time and Latitude ('>f8' at 0 and 8) of every footprint")
    bt = at(a, 116, ">f4", 15).reshape(lines, 30, 15)
    D.report(np.array_equal(bt, amsu.field("brightness_temp").astype(np.float32)),
             f"variant {variant}: AMSU-A brightness_temp ('>f4' at 116)")
    D.report(bool(np.all(at(a, 308, ">f4", 15) == 0.0)), f"variant {variant}: amsu_tune_cor ('>f4' at 308) 0 with the demo's zero tuning file")
    # The first scan set's infrared spots: the radiances the checks kept, their count of
    # range fills ('>i4' at 120) and the tuning corrections ('>f4' at 9656).
    vesk = D.product(os.path.join(products, "L1B_VESK_Science.hdf"))
    v = qa_rows(sd, "Radiance_data_vesk", 0, 270)
    rad = at(v, 136, ">f4", 2378)
    l1b = vesk.field("radiances").astype(np.float32)
    want = np.stack([l1b[n, 3 * fp + m] for fp in range(30) for n in range(3) for m in range(3)])
    kept = rad != -9999.0
    D.report(bool(kept.any()) and np.array_equal(rad[kept], want[kept]),
             f"variant {variant}: infrared radiances ('>f4' at 136) equal the level-1B values where kept "
             f"({int(kept.sum())} of {rad.size})")
    count = at(v, 120, ">i4")[:, 0]
    newly = ((rad == -9999.0) & (want != -9999.0)).sum(axis=1)
    D.report(bool(np.all((count >= 0) & (count <= newly))),
             f"variant {variant}: range-fill counts ('>i4' at 120) within the radiances filled by the checks "
             f"(max {int(count.max())})")
    D.report(bool(np.all(at(v, 9656, ">f4", 2378) == 0.0)), f"variant {variant}: vesk_tune_cor ('>f4' at 9656) 0")
    hsb = D.product(os.path.join(products, "L1B_HSB.hdf"))
    h = qa_rows(sd, "Radiance_data_hsb", 0, 270)
    hb = at(h, 116, ">f4", 5)
    hl = hsb.field("brightness_temp").astype(np.float32)
    hwant = np.stack([hl[n, 3 * fp + m] for fp in range(30) for n in range(3) for m in range(3)])
    hk = hb != -9999.0
    D.report(bool(hk.any()) and np.array_equal(hb[hk], hwant[hk]), f"variant {variant}: HSB brightness_temp ('>f4' at 116)")
    return sd


def run_seconds(variants, name):
    """Wall-clock seconds of a level-2 run from the demo's run list (None when absent)."""
    path = os.path.join(os.path.dirname(variants), "runs.txt")
    if not os.path.exists(path):
        return None
    for line in open(path):
        w = line.split()
        if len(w) >= 6 and w[0] == "run" and w[3] == name:
            return float(w[5])
    return None


# The stages of run mode 0x17 with their RetQAFlag bits (a stage clears its bit where it
# succeeded).
STAGE_BITS = (("microwave-only", 0x1), ("initial clearing", 0x2), ("first guess", 0x4), ("final clearing", 0x8),
              ("final retrieval", 0x10))


def check_stages(products, variants, lines, files):
    """The main run with every stage (run mode 0x17): each stage's outcome per footprint, as
    its RetQAFlag bit and the support product's stage fields say, printed as a table and
    checked for consistency: the microwave stage ran on the footprints with AMSU-A data and
    accepted where its return code is 0 or 1; the initial stages ran only where the infrared
    spots were processable (no_initial) and the final stages likewise (no_final); a stage
    accepted only where it ran; retrieval_type agrees with the bits."""
    std_path, sup_path = (os.path.join(products, files[k]) for k in ("std", "sup"))
    if not (os.path.exists(std_path) and os.path.exists(sup_path)):
        D.report(False, "stages: standard and support products present")
        return
    std, sup = D.product(std_path), D.product(sup_path)
    flag = std.field("RetQAFlag").astype(np.int64)
    D.report(np.array_equal(flag, sup.field("RetQAFlag").astype(np.int64)), "stages: RetQAFlag of standard = support")
    f = {n: sup.field(n).astype(np.int64) for n in ("no_mw", "mw_ret_code", "bad_l1b_amsu", "no_initial", "no_final",
                                                    "bad_1st", "bad_final", "retrieval_type")}
    ok = {name: (flag & bit) == 0 for name, bit in STAGE_BITS}
    ran = {"microwave-only": f["no_mw"] == 0, "initial clearing": f["no_initial"] == 0,
           "first guess": f["no_initial"] == 0, "final clearing": f["no_final"] == 0,
           "final retrieval": f["no_final"] == 0}
    total = flag.size
    print(f"stages (run mode 0x17, {total} footprints): stage, attempted, accepted, rejected")
    for name, _ in STAGE_BITS:
        a, k = int(ran[name].sum()), int((ok[name] & ran[name]).sum())
        print(f"  {name:17s} {a:5d} {k:5d} {a - k:5d}")
    print(f"  initial physical  {int(ran['first guess'].sum()):5d} {int((f['bad_1st'] == 0).sum()):5d} "
          f"{int(ran['first guess'].sum() - (f['bad_1st'] == 0).sum()):5d}   (bad_1st = 0)")
    D.report(np.array_equal(ran["microwave-only"], f["bad_l1b_amsu"] == 0) and bool(ran["microwave-only"].any()),
             f"stages: the microwave stage ran on the {int((f['bad_l1b_amsu'] == 0).sum())} footprints with AMSU-A data")
    mw_accepts = ran["microwave-only"] & np.isin(f["mw_ret_code"] & 0x0F, (0, 1))
    D.report(np.array_equal(ok["microwave-only"], mw_accepts),
             f"stages: microwave bit clear exactly where its return code is 0 or 1 ({int(mw_accepts.sum())})")
    D.report(2 * int(mw_accepts.sum()) > int(ran["microwave-only"].sum()),
             f"stages: the microwave stage accepts most footprints ({int(mw_accepts.sum())} of "
             f"{int(ran['microwave-only'].sum())})")
    stray = [name for name, _ in STAGE_BITS if bool(np.any(ok[name] & ~ran[name]))]
    D.report(not stray, f"stages: no stage accepted where it did not run ({stray})")
    later = ok["first guess"] | ok["final retrieval"]
    D.report(not bool(np.any(later & ~ok["microwave-only"])),
             "stages: first guess and final retrieval accepted only after the microwave stage")
    D.report(not bool(np.any(ok["final retrieval"] & (f["bad_final"] != 0))),
             "stages: final retrieval accepted only where bad_final = 0")
    rt = f["retrieval_type"]
    D.report(np.array_equal(np.isin(rt, (0, 10)), ok["final retrieval"]) and
             not bool(np.any((rt == 100) & ok["microwave-only"])),
             f"stages: retrieval_type 0 or 10 exactly where the final retrieval succeeded, 100 only without "
             f"a microwave result (types {dict(zip(*np.unique(rt, return_counts=True)))})")
    seconds = run_seconds(variants, "profila")
    if seconds is not None:
        print(f"stages: {seconds / lines:.2f} s per scan set ({seconds:.1f} s for {lines} scan sets)")


def check_stages_qa(variants, products, lines):
    """Run mode 0x57 on scan sets 21-23: the main run's stages with the QA-support file, whose
    stage records (Level2_data, one per footprint after each stage, and the final retrieval's
    work records zorb_ret_data) carry the labels of their stages, and whose input records are
    those of the three scan sets."""
    name = "stagesqa"
    st = exit_status(variants, name)
    if not D.report(st == 0, f"variant {name}: exit status {st}"):
        return
    from pyhdf.SD import SD, SDC
    path = os.path.join(variants, name, "L2_QA_Support.hdf")
    if not D.report(os.path.exists(path), f"variant {name}: L2_QA_Support.hdf written"):
        return
    sd = SD(path, SDC.READ)
    sets = sd.datasets()
    n_in = sets.get("Radiance_data_amsu", (None, (0, 0)))[1][0]
    D.report(n_in == 90, f"variant {name}: 90 AMSU-A input records for 3 scan sets ({n_in})")
    info = sets.get("Level2_data")
    if not D.report(info is not None and info[1][1] == 17488, f"variant {name}: Level2_data rows of 17488 bytes"):
        return
    rows = info[1][0]
    labels = qa_rows(sd, "Label for Level2_data", 0, rows)
    text = [bytes(r).rstrip(b"\0").decode(errors="replace") for r in labels]
    descs = {}
    for t in text:
        for w in t.split(","):
            if w.startswith("Desc="):
                descs[w[5:]] = descs.get(w[5:], 0) + 1
    scan_sets = sorted({t[8:11] for t in text if t.startswith("ScanSet=")})
    print(f"variant {name}: {rows} Level2_data records by description {descs}")
    D.report(scan_sets == ["021", "022", "023"], f"variant {name}: stage records of scan sets {scan_sets}")
    D.report(descs.get("After_MW_Only_Retrieval", 0) == 90,
             f"variant {name}: one record after the microwave stage per footprint ({descs.get('After_MW_Only_Retrieval', 0)})")
    size = os.path.getsize(path)
    print(f"variant {name}: QA-support file {size / 1e6:.0f} MB for 3 scan sets")
    seconds = run_seconds(variants, f"profila-{name}")
    if seconds is not None:
        print(f"variant {name}: {seconds / 3:.2f} s per scan set")


def main():
    products, variants = sys.argv[1], sys.argv[2]
    amsu = D.product(os.path.join(products, "L1B_AMSU.hdf"))
    vesk = D.product(os.path.join(products, "L1B_VESK_Science.hdf"))
    a_attrs = amsu.swath_attrs()
    lines = int(a_attrs["num_scansets"][1])
    files = {"std": "L2_Standard.hdf", "sup": "L2_Support.hdf", "cc": "L2_CC.hdf"}
    lists = {"std": STANDARD, "sup": SUPPORT, "cc": CLOUD_CLEARED}
    labels = {"std": "standard", "sup": "support", "cc": "cloud-cleared"}
    cc_expected = int(vesk.swath_attrs()["NumProcessData"][1]) > 0
    std_path = os.path.join(products, files["std"])
    flag = D.product(std_path).field("RetQAFlag").astype(np.int64) if os.path.exists(std_path) else None
    unprocessed = (flag & 0x15) == 0x15 if flag is not None else None
    for key in ("std", "sup", "cc"):
        path = os.path.join(products, files[key])
        present = os.path.exists(path)
        if key == "cc" and not cc_expected:
            D.report(not present, "cloud-cleared product absent: the infrared granule has no processable footprint")
            continue
        if not D.report(present, f"{labels[key]} product written ({path})"):
            continue
        p = D.product(path)
        attrs, fields = check_product(labels[key], p, lists[key], DIMS[key], lines)
        # Granule values and line headers copied from AMSU-A.
        diff = [n for n in AMSU_COPIES if n in attrs and str(attrs[n][1]) != str(a_attrs[n][1])]
        D.report(not diff, f"{labels[key]}: granule values equal the AMSU-A granule's ({diff[:5]})")
        D.report(attrs["processing_level"][1] == "Level2" and attrs["instrument"][1] == "VESK",
                 f"{labels[key]}: processing_level {attrs['processing_level'][1]}, instrument {attrs['instrument'][1]}")
        D.report(int(attrs["num_scanlines"][1]) == lines, f"{labels[key]}: num_scanlines {attrs['num_scanlines'][1]}")
        # Every stage ran: a footprint counts as processed when one of the microwave, first-guess
        # and final bits of RetQAFlag is clear (the stages' outcomes: check_stages).
        total = int(attrs["NumTotalData"][1])
        n_process = int(attrs["NumProcessData"][1])
        n_other = int(attrs["NumBadData"][1]) + int(attrs["NumMissingData"][1])
        D.report(total == 30 * lines and n_process == int((~unprocessed).sum()) and n_other == int(unprocessed.sum()),
                 f"{labels[key]}: NumTotalData {total}, NumProcessData {n_process} = footprints with a stage "
                 f"result, bad and missing {n_other}, AutomaticQAFlag {attrs['AutomaticQAFlag'][1]}")
        if key != "cc":
            # The upper bits: bit 8 outside the validated latitudes of the control values
            # (-50 .. 50), bits 9-14 for the quality words that are not 0; bits 6, 7 and 15
            # spare.
            lat = p.field("Latitude")
            want = np.where((lat < -50.0) | (lat > 50.0), 0x100, 0)
            for bit, q in ((0x4000, "Qual_O3"), (0x2000, "Qual_H2O"), (0x1000, "Qual_Temp_Profile_Top"),
                           (0x800, "Qual_Temp_Profile_Mid"), (0x400, "Qual_Temp_Profile_Bot"), (0x200, "Qual_Surf")):
                want = want | np.where(p.field(q) != 0, bit, 0)
            got = p.field("RetQAFlag").astype(np.int64)
            D.report(bool(np.array_equal(got & 0xFFC0, want)) and bool(np.array_equal(got, flag)),
                     f"{labels[key]}: RetQAFlag upper bits: the latitude and quality bits, spare bits zero")
            bad = [n for n in LINE_COPIES if not np.array_equal(p.field(n), amsu.field(n))]
            D.report(not bad, f"{labels[key]}: line values equal the AMSU-A line headers ({bad})")
            glint = amsu.field("glintgeoqa").astype(np.uint16).copy()
            vg = vesk.field("glintgeoqa").astype(np.uint16).reshape(-1, 3)
            for k in range(3):
                glint |= vg[:, k]
            D.report(np.array_equal(p.field("glintgeoqa"), glint), f"{labels[key]}: glintgeoqa = OR of AMSU-A and VESK")
            # The footprint's geolocation is the centre infrared spot's where that spot is
            # present, else the AMSU-A footprint's.
            centre_ok = vesk.field("state")[1::3, 1::3] == 0
            for g in ("Latitude", "Longitude", "Time"):
                want = np.where(centre_ok, vesk.field(g)[1::3, 1::3], amsu.field(g))
                D.report(np.array_equal(p.field(g), want),
                         f"{labels[key]}: {g} of the centre infrared spots ({int(centre_ok.sum())}), else AMSU-A")
        core = p.core()
        a_core = amsu.core()
        if D.report(core is not None, f"{labels[key]}: coremetadata present"):
            same = all(core.get(k) == a_core.get(k) for k in ("RANGEBEGINNINGDATE", "RANGEBEGINNINGTIME",
                                                               "RANGEENDINGDATE", "RANGEENDINGTIME"))
            D.report(same, f"{labels[key]}: metadata range {core.get('RANGEBEGINNINGDATE')}T"
                     f"{core.get('RANGEBEGINNINGTIME')} .. {core.get('RANGEENDINGTIME')} as the AMSU-A granule's")

    forecast_check(products, os.path.join(os.path.dirname(variants), "l2inputs"))
    attrs = D.product(os.path.join(products, "L2_Standard.hdf")).swath_attrs()
    D.report(attrs["granules_present"][1] == "All",
             f"granules_present {attrs['granules_present'][1]}: the precipitation pre-pass read both neighbours")

    # The run's log: the metadata's level-2 counters not yet available, the inventory
    # metadata's input pointers of start-up files that carry no metadata, the stage start-ups'
    # notes on the kit's channel set (the initial retrieval's lists and predictors among
    # them), the channels the infrared granule's calibration summary marks noisy (screened out
    # of every scan set, reported once per run); and the stages' own reports on footprints
    # (counted and printed: the retrievals' numerical diagnostics, floating-point exceptions
    # of a stage, values written as fill because a stage left them not a number); nothing
    # else.
    expected = ("81948189", " 175629 ", " 175630 ", " 175633 ", "106523675", "106826772", "106507377", "106744844",
                "106744860")
    stage_reports = (" 106507846 ", " 106523768 ", " 106827288 ", " 106827290 ", " 81939458 ")
    log = log_text(os.path.join(products, "logs", "profila"))
    flagged = [line for line in log.splitlines() if any(w in line for w in (" WARNING ", " ERROR ", " FATAL "))]
    unexpected = [line for line in flagged if not any(c in line for c in expected + stage_reports)]
    D.report(bool(log) and not unexpected, f"run log: no unexpected warning or error ({unexpected[:2]})")
    counts = {}
    for line in flagged:
        w = line.split()
        if len(w) > 3 and any(c in line for c in stage_reports):
            counts[w[3]] = counts.get(w[3], 0) + 1
    print(f"run log: the stages' reports on footprints {counts}")

    # Variants.
    folder = os.path.join(variants, "amsu44")
    st = exit_status(variants, "amsu44")
    log = log_text(os.path.join(folder, "logs"))
    D.report(st == 0, f"variant amsu44: exit status {st}")
    n793, n282 = log.count(" 106507793 "), log.count(" 106507282 ")
    D.report(n793 == lines - 1 and n282 == 3 * (lines - 1),
             f"variant amsu44: line-count messages once per scan set ({n793} and {n282} for {lines - 1} scan sets)")
    path = os.path.join(folder, "L2_Standard.hdf")
    if D.report(os.path.exists(path), "variant amsu44: L2_Standard.hdf written"):
        _, dims, _ = D.parse_structure(D.product(path).structure())
        D.report(dict(dims).get("GeoTrack") == lines - 1, f"variant amsu44: {dict(dims).get('GeoTrack')} lines")
    for name in ("first10-40", "first10-45"):
        folder = os.path.join(variants, name)
        st = exit_status(variants, name)
        D.report(st == 0, f"variant {name}: exit status {st}")
        log = log_text(os.path.join(folder, "logs"))
        for f in ("L2_Standard.hdf", "L2_Support.hdf"):
            path = os.path.join(folder, f)
            if D.report(os.path.exists(path), f"variant {name}: {f} written"):
                _, dims, _ = D.parse_structure(D.product(path).structure())
                D.report(dict(dims).get("GeoTrack") == lines - 9, f"variant {name}: {f} has {dict(dims).get('GeoTrack')} lines")
        dropped = [c for c in ("106507289", "106507290", "106507291", "106507292", "106507793", "106507282")
                   if c in log]
        D.report(not dropped, f"variant {name}: no drop-out or line-count message ({dropped})")
    folder = os.path.join(variants, "nohsb")
    st = exit_status(variants, "nohsb")
    log = log_text(os.path.join(folder, "logs"))
    D.report(st == 0 and "106507291" not in log, f"variant nohsb: exit status {st}, no missing-HSB warning")
    path = os.path.join(folder, "L2_Standard.hdf")
    if os.path.exists(path):
        g = D.product(path).swath_attrs()["granules_present"][1]
        D.report(g == "None" and "106507288" in log,
                 f"variant nohsb: granules_present {g}, the precipitation pre-pass without the current HSB lines")
    folder = os.path.join(variants, "mode12x")
    st = exit_status(variants, "mode12x")
    log = log_text(os.path.join(folder, "logs"))
    D.report(st == 1 and "81932323" in log and "12x" in log, f"variant mode12x: exit status {st} with 81932323 and the text")
    D.report(not os.path.exists(os.path.join(folder, "L2_Standard.hdf")), "variant mode12x: no product")
    st = exit_status(variants, "qasupport")
    D.report(st == 0, f"variant qasupport: exit status {st}")
    if st == 0:
        check_qa_support(os.path.join(variants, "qasupport"), products, lines)
    check_stages(products, variants, lines, files)
    check_stages_qa(variants, products, lines)
    print(f"{D.checks - D.failures} of {D.checks} level-2 checks passed")
    return 1 if D.failures else 0


if __name__ == "__main__":
    sys.exit(main())
