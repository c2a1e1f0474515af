"""Independent numpy checks of the level-2 start-up files made from the data kit
(l2kitinputs): it reads the files and the kit's truth and simulations as data, implements the
formulas again (the kit's absorption model through kit_oracle.py, the one numpy copy of it)
and calls no code of the project.

    startup_oracle.py olr COEF TRUTH OLRFILE
        per field of regard of TRUTH the outgoing longwave radiation (W/m2) of a 1 cm-1
        integration of the physical model over the bands of OLRFILE (2015): the state mapped
        onto the file's model levels as the level-2 program maps it, every layer's depth that
        of the kit's absorbers (without the kit's water continuum) plus the program's own
        continuum of the band, the last layer thinned to its part above the surface, the
        surface at its emissivity between the hinge points reflecting the downwelling
        radiation, every layer and the surface radiating at the Planck radiance of each
        wavenumber, seen along the diffusivity angle of 53 degrees; and with a black cloud
        (fraction 1) at the top of each cloud layer of the truth. Prints "field clear cloud1
        cloud2" lines (-1 where the field has no such layer).
    startup_oracle.py clear VALUES DAY_TRUTH DAY_SIM NIGHT_TRUTH NIGHT_SIM
        the clear-scene coefficients and the SST items as an independent reader printed them
        (VALUES: "name values..." lines), applied to the clear ocean fields of regard (land
        fraction below 0.01, surface above 271.35 K, no cloud) of the scenes: the largest and
        the RMS difference from the truth's surface temperature of the predictions of ocean
        test 5 (day and night sets), of the 11-micron SST (day and night) and of the 4-micron
        SST (night) from the clear radiances, and on the nine noisy spots of those fields the
        number of spots that fail each ocean test and each SST clear flag and coherence test;
        on the clear land fields (land fraction 0.01 or more) the largest and the RMS
        residual of the microwave comparison (from the observed AMSU-A brightness
        temperatures), the shortwave and the surface-temperature test from the clear
        radiances, and the spots that fail each land test. Prints "key value".
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kit_oracle as ko  # noqa: E402

C1, C2 = ko.C1, ko.C2
SEC = 1.0 / np.cos(np.radians(53.0))


def planck(nu, t):
    return C1 * nu ** 3 / np.expm1(C2 * nu / t)


def bt(nu, r):
    return C2 * nu / np.log1p(C1 * nu ** 3 / r)


# ---------------------------------------------------------------------------------------
# Outgoing longwave radiation.

def read_olr_file(path):
    """Model levels (hPa) and band edges and angles of a 2015 file."""
    lines = open(path).read().split('\n')
    lheader = int(lines[1].split()[0])
    pos = 2 + lheader
    nlev, nband = int(lines[pos][60:65]), int(lines[pos + 1][60:65])
    pos += 3
    plev = np.array([float(lines[pos + k][0:10]) for k in range(nlev)])
    pos += nlev
    edges, angles = [], []
    for _ in range(nband):
        lo, hi, ang = (float(lines[pos][i:i + 10]) for i in (0, 10, 20))
        edges.append((lo, hi))
        angles.append(ang)
        pos += 1 + (396 + 6) // 7
    return plev, edges, angles


def continuum(nu):
    """The program's water-vapour continuum coefficients (cs, cf, t0) at a band centre."""
    if nu < 559.4:
        return 0.0, 0.0, 0.0
    if nu <= 1030:
        t0 = (900 - nu) * 0.053846154 + 303
    elif nu <= 1230:
        t0 = 296.0
    elif nu <= 2192:
        t0 = (1230 - nu) * (-0.043659043) + 296
    else:
        t0 = 338.0
    if nu < 2192:
        if nu < 1000:
            a = (900 - nu) * 0.001 + 0.95
        elif nu < 1100:
            a = (1000 - nu) * 0.0007 + 0.85
        elif nu < 1230:
            a = (1100 - nu) * 0.0003 + 0.78
        else:
            a = (1230 - nu) * 0.00135 + 0.741
        cs = 10.0 ** a
        cf = 0.02 if nu <= 1230 else 0.02 - 9.971829e-6 * (nu - 1230)
    else:
        x = [2400.0, 2500.0, 2600.0]
        cs = np.polyval(np.polyfit(x, [0.105, 0.0669, 0.0569], 2), nu)
        cf = np.polyval(np.polyfit(x, [0.000974, 0.0005087, 0.000328], 2), nu) / cs
    return cs, cf, t0


def mapped_state(r, sup, dsup, plev):
    """The state on the model levels as the program maps it: the two support levels below
    the surface extrapolated in ln p, then every field linear in ln p at the model levels
    down to the first at or below the surface. Returns nsfc, the level temperatures, the
    water, ozone, CO and CH4 support amounts and the support-layer thickness at the levels,
    and the number of usable support levels."""
    n = ko.surface_level(r['psurf'], sup)
    low = min(n + 2, len(sup))
    fields = [r['t'].copy(), r['h2o'].copy(), r['o3'].copy(), r['co'].copy(), r['ch4'].copy()]
    lnp = np.log(sup)
    for k in range(n, low):
        for a in fields:
            s = (a[k - 2] - a[k - 1]) / (lnp[k - 2] - lnp[k - 1])
            a[k] = a[k - 1] - s * (lnp[k] - lnp[k - 1])
    nsfc = len(plev) if r['psurf'] > plev[-1] else int(np.searchsorted(plev, r['psurf'])) + 1
    at = np.log(plev[:nsfc])
    out = [np.interp(at, lnp[:low], a[:low]) for a in fields]
    out.append(np.interp(at, lnp[:low], dsup[:low]))
    return nsfc, out, low, fields[0]


def olr_of_field(r, grid, plev, edges):
    pk, play, gref = grid
    sup, dsup = pk[1:], pk[1:] - pk[:-1]
    nsfc, (tin, w, o, co, ch4, din), low, tfull = mapped_state(r, sup, dsup, plev)
    top = np.concatenate([[0.0], plev[:nsfc - 1]])
    bottom = plev[:nsfc]
    thick = bottom - top
    p = np.where(top > 0, thick / np.log(bottom / np.where(top > 0, top, 1.0)), 0.5 * bottom)
    tav = np.concatenate([[tin[0]], 0.5 * (tin[:-1] + tin[1:])])
    g = 9.78050518 + 0.0518017 * np.sin(np.radians(r['lat'])) ** 2
    air = thick * 100.0 / (ko.M_AIR * g) * 1e-4
    per_hpa = thick / din
    nu = np.concatenate([np.arange(lo, hi) + 0.5 for lo, hi in edges])
    band = np.concatenate([np.full(int(hi - lo), b) for b, (lo, hi) in enumerate(edges)])
    d = ko.layer_depths(nu, p, tav, air, w * per_hpa, o * per_hpa, co * per_hpa, ch4 * per_hpa, r['co2'], SEC,
                        continuum=False)
    # The program's continuum of each band, per model layer.
    dp_level = np.concatenate([[plev[0]], plev[1:nsfc] - plev[:nsfc - 1]])
    for b, (lo, hi) in enumerate(edges):
        cs, cf, t0 = continuum(0.5 * (lo + hi))
        work = cs * (1.0 - cf * (tav - t0)) / np.cos(np.radians(53.0))
        c = np.where(work > 0, work * (w * 2.9914937e-23) * (w / 2.1482382e25) * (plev[:nsfc] / dp_level), 0.0)
        d[band == b, :] += c[None, :]
    full = d.copy()
    f_surf = (r['psurf'] - top[-1]) / (bottom[-1] - top[-1])
    d[:, -1] *= f_surf
    tau = np.exp(-np.cumsum(d, axis=1))
    above = np.concatenate([np.ones((len(nu), 1)), tau[:, :-1]], axis=1)
    bl = planck(nu[:, None], tav[None, :])
    atmosphere = np.sum((above - tau) * bl, axis=1)
    # Surface: emissivity linear in 1/nu between the hinge points, constant beyond the ends;
    # the downwelling radiation along the same angle reflected.
    e = np.interp(1e4 / nu, 1e4 / r['hnu'][::-1], r['hemis'][::-1])
    below = np.concatenate([np.cumsum(d[:, ::-1], axis=1)[:, ::-1][:, 1:], np.zeros((len(nu), 1))], axis=1)
    down = np.sum(bl * (np.exp(-below) - np.exp(-(below + d))), axis=1)
    ts = tau[:, -1]
    clear = np.sum(atmosphere + ts * (e * planck(nu, r['tskin']) + (1.0 - e) * down))
    clouds = []
    for pc in r['pcld']:
        k = int(np.searchsorted(plev, pc))
        tc = np.interp(np.log(pc), np.log(sup[:low]), tfull[:low])
        t0 = 0.0 if k == 0 else plev[k - 1]
        part = np.exp(-full[:, k] * (pc - t0) / (plev[k] - t0))
        to_top = above[:, k] * part
        rad = (np.sum((above[:, :k] - tau[:, :k]) * bl[:, :k], axis=1) + (above[:, k] - to_top) * bl[:, k]
               + to_top * planck(nu, tc))
        clouds.append(np.sum(rad) * np.pi / 1000.0)
    return clear * np.pi / 1000.0, clouds


def main_olr(coef, truth, olrfile):
    grid = ko.coefficient_grid(coef + '/trcoef_2001.bin')
    plev, edges, _ = read_olr_file(olrfile)
    for i, r in enumerate(ko.read_truth(truth + '/truth_l2v2c.txt')):
        clear, clouds = olr_of_field(r, grid, plev, edges)
        clouds += [-1.0] * (2 - len(clouds))
        print(i, '%.4f %.4f %.4f' % (clear, clouds[0], clouds[1]))


# ---------------------------------------------------------------------------------------
# Clear-scene predictions.

def read_values(path):
    v = {}
    for line in open(path):
        f = line.split()
        if f:
            v[f[0]] = [float(x) for x in f[1:]]
    return v


def clear_fields(truth, sim, land):
    """Truth records, brightness temperatures of the clear radiances and of the nine spots, the
    observed AMSU-A brightness temperatures and the wavenumbers of the clear ocean fields of
    regard (land fraction below 0.01, surface above 271.35 K) or of the clear land fields
    (land fraction 0.01 or more)."""
    recs = ko.read_truth(truth + '/truth_l2v2c.txt')
    nu = np.load(sim + '/freq.npy').astype(np.float64)
    clear = np.load(sim + '/clear.npy').astype(np.float64)
    spots = np.load(sim + '/spots.npy').astype(np.float64)
    amsu = np.load(sim + '/amsu.npy').astype(np.float64)

    def wanted(r):
        return r['land'] >= 0.01 if land else r['land'] < 0.01 and r['tskin'] > 271.35

    keep = [i for i, r in enumerate(recs) if wanted(r) and r['ncloud'] == 0 and np.all(amsu[i] > 0)]
    return [recs[i] for i in keep], bt(nu, clear[keep]), bt(nu, spots[keep]), amsu[keep], nu


def predict(v, name, b):
    """intercept + sum coef_i BT(channel_i) over the listed channels (b: (..., channels))."""
    m = int(v[name + 'nchan'][0])
    chans = [int(c) - 1 for c in v[name + 'chans'][:m]]
    coef = v[name + 'coef']
    return coef[0] + b[..., chans] @ np.array(coef[1:m + 1])


def predict_terms(v, name, b, terms):
    """The same with the extra terms after the channels, as many as the prediction has."""
    m, n = int(v[name + 'nchan'][0]), int(v[name + 'nterms'][0])
    coef = v[name + 'coef']
    return predict(v, name, b) + sum(coef[m + 1 + i] * terms[i] for i in range(n - m))


def predict_scan(v, name, b, scan):
    """The (1 - cos(scan angle)) term after the channels (ocean tests 3 and 4)."""
    return predict_terms(v, name, b, [1.0 - np.cos(np.radians(scan))])


def land_tests(v, p, recs, b, spots, amsu, nu, out):
    """The land tests on clear land fields: the differences of the clear radiances' predictions
    (RMS, largest), and the spots that fail each test with the truth's surface temperature as
    the forecast."""
    ts = np.array([r['tskin'] for r in recs])[:, None]
    scan = scan_angle(np.array([r['satzen'] for r in recs]), np.array([r['sat_height'] for r in recs]))[:, None]
    sun = np.cos(np.radians(np.minimum(np.array([r['solzen'] for r in recs]), 90.0)))[:, None]
    terms = [sun, 1.0 - np.cos(np.radians(scan))]
    ch = {k: int(v[p + k + '_chan'][0]) - 1 for k in ('ovesk', 'osw', 'lw', 'sw')}
    for kind, obs in (('clear', b[:, None, :]), ('spots', spots)):
        d = {
            'rad_resid': predict_terms(v, p + 'pvesk_', amsu[:, None, :], terms) - obs[..., ch['ovesk']],
            'psw': obs[..., ch['osw']] - predict_terms(v, p + 'psw_', obs, terms),
            'psst': ts - predict(v, p + 'psst_', obs),
            'swlw': obs[..., ch['sw']] - obs[..., ch['lw']],
        }
        if kind == 'clear':
            for k in ('rad_resid', 'psw', 'psst'):
                out[p + 'land_' + k + '_max'] = float(np.max(np.abs(d[k])))
                out[p + 'land_' + k + '_rms'] = float(np.sqrt(np.mean(d[k] ** 2)))
        else:
            for k, limit in (('rad_resid', 'rad_resid_max'), ('psw', 'psw_max_resid'), ('psst', 'psst_max_resid'),
                             ('swlw', 'swlw_max')):
                out[p + 'land_fail_' + k] = int(np.sum(d[k] > v[p + limit][0]))
    out[p + 'land_fields'] = len(recs)


def sst11(v, b):
    n = int(v['nch_sst_11um'][0])
    chans = [int(c) - 1 for c in v['sst_chan_id_11um'][:n]]
    return b[..., chans] @ np.array(v['sst_coeff_11um_a'][:n]) + v['sst_coeff_11um_b'][0]


def sst4(v, b, satzen):
    c1, c2 = (int(c) - 1 for c in v['sst_chan_id_4um'][:2])
    a = v['sst_coeff_4um']
    b1, b2 = b[..., c1], b[..., c2]
    return b1 + a[0] / np.cos(np.radians(satzen)) + a[1] * (b1 - b2)


def scan_angle(satzen, height):
    return np.degrees(np.arcsin(np.sin(np.radians(satzen)) * 6371.004 / (6371.004 + height)))


def main_clear(values, day_truth, day_sim, night_truth, night_sim):
    v = read_values(values)
    out = {}
    for when, truth, sim in (('day', day_truth, day_sim), ('night', night_truth, night_sim)):
        land_tests(v, when + '_', *clear_fields(truth, sim, True), out)
        recs, b, spots, _, nu = clear_fields(truth, sim, False)
        ts = np.array([r['tskin'] for r in recs])
        satzen = np.array([r['satzen'] for r in recs])
        scan = scan_angle(satzen, np.array([r['sat_height'] for r in recs]))
        p = when + '_'
        out[when + '_fields'] = len(recs)
        diffs = {'psst_ocean': predict(v, p + 'psst_ocean_', b) - ts, 'sst11': sst11(v, b) - ts}
        if when == 'night':
            diffs['sst4'] = sst4(v, b, satzen) - ts
        for k, x in diffs.items():
            out[p + k + '_max'] = float(np.max(np.abs(x)))
            out[p + k + '_rms'] = float(np.sqrt(np.mean(x * x)))
        # The tests on the noisy spots, the truth's surface temperature as the forecast.
        tsn, scann, satn = ts[:, None], scan[:, None], satzen[:, None]
        lw_win = spots[..., int(v[p + 'lw_win_chan'][0]) - 1]
        win4 = spots[..., int(v[p + 'win4_chan'][0]) - 1]
        win8 = spots[..., int(v[p + 'win8_chan'][0]) - 1]
        night = when == 'night'
        fails = {
            'test1': lw_win < v[p + 'lw_win_min_bt'][0],
            'test2': (tsn - win4 > v[p + 'win4_max_diff'][0]) & night,
            'test3': (win8 - predict_scan(v, p + 'pwin8_', spots, scann) > v[p + 'pwin8_max_resid'][0]) & night,
            'test4': (win8 - predict_scan(v, p + 'pwin11_', spots, scann) > v[p + 'pwin11_max_resid'][0]) & night,
            'test5': tsn - predict(v, p + 'psst_ocean_', spots) > v[p + 'psst_ocean_max_resid'][0],
        }
        d11 = sst11(v, spots) - tsn
        fails['sst11'] = ~(d11 > v['sst_test_limit_11um'][0])
        fails['coh11'] = np.repeat(d11.std(axis=1, ddof=1)[:, None] > v['coh_test_limit_11um'][0], 9, axis=1)
        if night:
            d4 = sst4(v, spots, satn) - tsn
            fails['sst4'] = ~(d4 > v['sst_test_limit_4um'][0])
            # Coherence: every footprint-channel pair of the nine spots one sample.
            c4 = spots[..., [int(c) - 1 for c in v['coh_chan_id_4um'][:int(v['nch_coh_4um'][0])]]]
            c4 = c4.reshape(c4.shape[0], -1).std(axis=1, ddof=1)
            fails['coh4'] = np.repeat(c4[:, None] > v['coh_test_limit_4um'][0], 9, axis=1)
        for k, f in fails.items():
            out[p + 'fail_' + k] = int(np.sum(f))
        out[p + 'spots'] = int(spots.shape[0] * spots.shape[1])
    for k, x in out.items():
        print(k, x)


if __name__ == '__main__':
    if sys.argv[1] == 'olr':
        main_olr(*sys.argv[2:5])
    elif sys.argv[1] == 'clear':
        main_clear(*sys.argv[2:7])
    else:
        sys.exit('unknown command ' + sys.argv[1])
