"""Independent numpy implementation of the level-2 data kit's absorption model and clear-sky
radiance (the formulas written in tools/l2kit/kit_absorption.h and kit_model.h), for the
tests: it reads the kit's files as data (the big-endian records of the 2001 file, the
fixed columns of the truth profile file, the .npy arrays of l2sim) and calls no code of
the project.

    kit_oracle.py jacobians COEF TRUTH SIM_PHYSICAL SIM_FAST
        clear radiances and central-difference Jacobians of the fields of regard of SIM_*
        (l2sim --jacobian 1 of the physical and of the fast model, plane-parallel night
        scenes) against this model; prints "key value" lines: rad_rel, the largest relative
        radiance difference of the physical model, and per model and Jacobian (t temperature,
        q water, o ozone, s skin) the largest relative difference over the dominant elements
        of the sounding channels and of the window channels (_win), with their counts
    kit_oracle.py truth COEF TRUTH
        checks of the truth states (relative humidity, emissivity, clouds); prints "key value"
"""
import struct
import sys

import numpy as np

P0, T0 = 1013.25, 260.0
C1, C2 = 1.1910428e-5, 1.4387752
M_AIR = 28.9644e-3 / 6.02214076e23
T_STEP, REL_STEP = 0.5, 0.05


def records(path):
    data = open(path, 'rb').read()
    out, pos = [], 0
    while pos < len(data):
        n = struct.unpack('>i', data[pos:pos + 4])[0]
        out.append(data[pos + 4:pos + 4 + n])
        pos += 8 + n
    return out


def coefficient_grid(path):
    """Level pressures (101), layer pressures and gravity factors (100) of the 2001 file."""
    r = records(path)
    ndesc = struct.unpack('>i', r[0][26:30])[0]
    k = 13 + ndesc
    level = np.frombuffer(r[k], '>f4').astype(np.float64)
    layers = np.array([np.frombuffer(r[k + 1 + i], '>f4') for i in range(100)], dtype=np.float64)
    plev = np.concatenate([[level[0]], layers[:, 1]])
    return plev, layers[:, 5], layers[:, 9]


def fixed(line, widths):
    out, pos = [], 0
    for w in widths:
        out.append(line[pos:pos + w])
        pos += w
    return out


def read_truth(path):
    lines = open(path).read().split('\n')
    nprof, nemis, ncld, nlev, ndescr = (int(x) for x in fixed(lines[0], [5, 10, 10, 10, 10, 10])[1:])
    pos = 1 + (nlev + 7) // 8 + ndescr
    recs = []
    for _ in range(nprof):
        r = {}
        h = lines[pos].split()
        r['lat'], r['lon'], r['time'] = float(h[1]), float(h[2]), float(h[3])
        g = lines[pos + 1].split()
        r['satzen'], r['solzen'], r['sat_height'] = float(g[0]), float(g[2]), float(g[4])
        s = fixed(lines[pos + 2], [12, 1, 11, 1, 9, 1, 9])
        r['topog'], r['land'] = float(s[0]), float(s[4])
        s = fixed(lines[pos + 3], [10, 1, 10, 1, 10, 10, 1, 3])
        r['psurf'], r['tskin'], r['co2'], r['ncloud'] = float(s[0]), float(s[2]), float(s[5]), int(s[7])
        pos += 4
        r['pcld'] = []
        r['fcld'] = []
        for _ in range(r['ncloud']):
            c = fixed(lines[pos], [10, 10])
            r['pcld'].append(float(c[0]))
            r['fcld'].append(float(c[1]))
            pos += 1
        lev = np.array([[float(x) for x in fixed(lines[pos + k], [9, 15, 15, 15, 2, 15, 15])] for k in range(nlev)])
        r['t'], r['h2o'], r['o3'], r['co'], r['ch4'] = lev[:, 0], lev[:, 1], lev[:, 2], lev[:, 5], lev[:, 6]
        r['lw'] = lev[:, 3]
        pos += nlev
        hin = np.array([[float(x) for x in fixed(lines[pos + k], [10, 10, 10])] for k in range(nemis)])
        r['hnu'], r['hemis'], r['hrho'] = hin[:, 0], hin[:, 1], hin[:, 2]
        pos += nemis
        if r['ncloud'] > 0 and ncld > 0:
            pos += r['ncloud'] * ncld
        pos += 1   # the list counts (no lists in the kit's truth)
        recs.append(r)
    return recs


def band(nu, c, wl, wh):
    x = (nu - c) / np.where(nu < c, wl, wh)
    return np.exp(1.0 - np.sqrt(1.0 + x * x))


def gauss(nu, c, w):
    x = (nu - c) / w
    return np.exp(-x * x)


def layer_depths(nu, p, t, air, h2o, o3, co, ch4, co2ppmv, sec):
    """Depth (channels, layers) of every layer, all absorbers."""
    nu = nu[:, None]
    lp, lt = np.log(p / P0)[None, :], np.log(t / T0)[None, :]
    dry = (air - h2o)[None, :]
    k_co2 = (3e-19 * band(nu, 667.4, 5, 7) + 3e-18 * gauss(nu, 667.4, 1.2) + 4e-23 * band(nu, 720.8, 15, 15)
             + 6e-18 * band(nu, 2349.1, 11.5, 5.3))
    n_co2 = 0.5 + 1.5 * (1.0 - np.exp(-np.minimum(abs(nu - 667.4), abs(nu - 2349.1)) / 25.0))
    tau = sec * co2ppmv * 1e-6 * dry * k_co2 * np.exp(0.5 * lp + n_co2 * lt)
    tau = tau + sec * 0.7808 * dry * 1.2e-26 * gauss(nu, 2330, 70) * np.exp(lp - 1.5 * lt)
    s_h2o = 1.5e-21 * np.exp(-(nu - 500.0) / 48.0) + 1e-19 * band(nu, 1595, 35, 35) + 5e-25 * np.exp((nu - 2665.0) / 50.0)
    x = sec * h2o[None, :] * s_h2o * np.exp(-lt)
    b = 0.08 * np.exp(lp - 0.5 * lt)
    tau = tau + np.pi * b / 2.0 * (np.sqrt(1.0 + 4.0 * x / (np.pi * b)) - 1.0)
    cs = 4e-22 * np.exp(-(nu - 750.0) / 220.0) + 1.5e-23 * band(nu, 1595, 120, 120) + 2e-25 * gauss(nu, 2550, 250)
    v = (h2o / air)[None, :]
    tau = tau + sec * h2o[None, :] * np.exp(lp) * cs * (v * np.exp(-4.5 * lt) + 0.005 * (1.0 - v) * np.exp(-lt))
    tau = tau + sec * o3[None, :] * 1e-18 * band(nu, 1042, 14, 9) * np.exp(0.3 * lp + 0.5 * lt)
    tau = tau + sec * ch4[None, :] * 1.2e-19 * band(nu, 1306, 16, 20) * np.exp(0.5 * lp + 0.5 * lt)
    tau = tau + sec * co[None, :] * 4e-19 * (gauss(nu, 2119, 9) + gauss(nu, 2168, 8)) * np.exp(0.5 * lp + 0.5 * lt)
    return tau


def planck(nu, t):
    return C1 * nu ** 3 / np.expm1(C2 * nu / t)


def surface_level(psurf, p):
    """The level-2 rule: the level below the deepest level at least 5 hPa above the surface."""
    for j in range(len(p) - 1, 0, -1):
        if psurf >= p[j - 1] + 5.0:
            return j + 1
    return 0


def clear_radiance(nu, r, grid, t=None, h2o=None, o3=None, tskin=None):
    """Clear-sky radiance (night, plane-parallel) of every channel."""
    plev, play, gref = grid
    t = r['t'] if t is None else t
    h2o = r['h2o'] if h2o is None else h2o
    o3 = r['o3'] if o3 is None else o3
    tskin = r['tskin'] if tskin is None else tskin
    p = plev[1:]
    n = surface_level(r['psurf'], p)
    tsa = t[n - 2] + (t[n - 1] - t[n - 2]) * (r['psurf'] - p[n - 2]) / (p[n - 1] - p[n - 2])
    tlay = np.empty(n)
    tlay[0] = t[0]
    tlay[1:n - 1] = 0.5 * (t[0:n - 2] + t[1:n - 1])
    tlay[n - 1] = 0.5 * (t[n - 2] + tsa)
    fbot = (r['psurf'] - p[n - 2]) / (p[n - 1] - p[n - 2])
    g = (9.78050518 + 0.0518017 * np.sin(np.radians(r['lat'])) ** 2) * gref[:n]
    air = (plev[1:n + 1] - plev[:n]) * 100.0 / (M_AIR * g) * 1e-4
    sec = 1.0 / np.cos(np.radians(r['satzen']))
    d = layer_depths(nu, play[:n], tlay, air, h2o[:n], o3[:n], r['co'][:n], r['ch4'][:n], r['co2'], sec)
    d[:, n - 1] *= fbot
    tau = np.exp(-np.cumsum(d, axis=1))
    b = planck(nu[:, None], tlay[None, :])
    above = np.concatenate([np.ones((len(nu), 1)), tau[:, :-1]], axis=1)
    rad = np.sum((above - tau) * b, axis=1)
    below = np.concatenate([np.cumsum(d[:, ::-1], axis=1)[:, ::-1][:, 1:], np.zeros((len(nu), 1))], axis=1)
    rdown = np.pi * np.sum(b * (np.exp(-below) - np.exp(-(below + d))), axis=1)
    # Emissivity between the hinge points, linear in 1/nu, constant beyond the ends.
    x = 1e4 / nu
    xs, es = 1e4 / r['hnu'][::-1], r['hemis'][::-1]
    e = np.interp(x, xs, es)
    ts = tau[:, n - 1]
    seen = ts > 1e-5
    rad = rad + np.where(seen, e * ts * planck(nu, tskin) + ts * (1.0 - e) / np.pi * rdown, 0.0)
    return rad, n


def dbdt(nu, r):
    """dB/dT at the brightness temperature of radiance r."""
    t = C2 * nu / np.log1p(C1 * nu ** 3 / r)
    e = np.exp(C2 * nu / t)
    return C1 * C2 * nu ** 4 * e / (t * t * (e - 1.0) ** 2)


def jacobians(nu, r, grid):
    base, n = clear_radiance(nu, r, grid)
    jt, jq, jo = (np.zeros((len(nu), 100)) for _ in range(3))
    for k in range(n):
        for arr, key, step, rel in ((jt, 't', T_STEP, False), (jq, 'h2o', REL_STEP, True), (jo, 'o3', REL_STEP, True)):
            v = r[key].copy()
            h = step * v[k] if rel else step
            up, dn = v.copy(), v.copy()
            up[k] += h
            dn[k] -= h
            rp, _ = clear_radiance(nu, r, grid, **{key: up})
            rm, _ = clear_radiance(nu, r, grid, **{key: dn})
            arr[:, k] = (rp - rm) / (2.0 * h) * (v[k] if rel else 1.0)
    rp, _ = clear_radiance(nu, r, grid, tskin=r['tskin'] + T_STEP)
    rm, _ = clear_radiance(nu, r, grid, tskin=r['tskin'] - T_STEP)
    return base, jt, jq, jo, (rp - rm) / (2.0 * T_STEP)


def compare(ref, got, nu, base, floor, window):
    """Largest relative difference over the dominant elements: per channel, the elements of
    at least half of the channel's largest, where that largest is worth at least `floor`
    kelvin of brightness temperature per unit; separately for the window channels (window[c]
    true). Returns (worst, count, worst_window, count_window)."""
    scale = 1.0 / dbdt(nu, base)
    out = [0.0, 0, 0.0, 0]
    for c in range(len(nu)):
        m = np.max(abs(ref[c]))
        if m * scale[c] < floor:
            continue
        j = 2 if window[c] else 0
        for k in np.where(abs(ref[c]) >= 0.5 * m)[0]:
            out[j] = max(out[j], float(abs(got[c][k] - ref[c][k]) / abs(ref[c][k])))
            out[j + 1] += 1
    return out


def main_jacobians(coef, truth, sim_phys, sim_fast):
    grid = coefficient_grid(coef + '/trcoef_2001.bin')
    recs = read_truth(truth + '/truth_l2v2c.txt')
    nu = np.load(sim_phys + '/freq.npy').astype(np.float64)
    nfields = np.load(sim_phys + '/clear.npy').shape[0]
    refs = [jacobians(nu, recs[i], grid) for i in range(nfields)]
    # Window channels: a surface transmittance above 0.3 (from the emissivity derivative:
    # dR/d(Tskin) = e tau_s dB/dT).
    windows = [refs[i][4] / dbdt(nu, refs[i][0]) > 0.3 for i in range(nfields)]
    out = {'rad_rel': 0.0}
    floors = {'t': 0.05, 'q': 0.2, 'o': 0.2, 's': 0.05}
    for name, sim in (('phys', sim_phys), ('fast', sim_fast)):
        sims = {k: np.load(sim + '/' + f).astype(np.float64) for k, f in
                (('clear', 'clear.npy'), ('t', 'jac_temperature.npy'), ('q', 'jac_h2o.npy'), ('o', 'jac_o3.npy'),
                 ('s', 'jac_tskin.npy'))}
        for key in floors:
            for suffix in ('', '_n', '_win', '_win_n'):
                out[name + '_' + key + suffix] = 0
        for i in range(nfields):
            base, jt, jq, jo, js = refs[i]
            if name == 'phys':
                out['rad_rel'] = max(out['rad_rel'], float(np.max(abs(sims['clear'][i] / base - 1.0))))
            for key, ref in (('t', jt), ('q', jq), ('o', jo), ('s', js[:, None])):
                got = sims[key][i] if key != 's' else sims['s'][i][:, None]
                w, c, ww, cw = compare(ref, got, nu, base, floors[key], windows[i])
                p = name + '_' + key
                out[p] = max(out[p], w)
                out[p + '_n'] += c
                out[p + '_win'] = max(out[p + '_win'], ww)
                out[p + '_win_n'] += cw
    for k, v in out.items():
        print(k, v)


def main_truth(coef, truth):
    plev, play, gref = coefficient_grid(coef + '/trcoef_2001.bin')
    recs = read_truth(truth + '/truth_l2v2c.txt')
    rh_max, rh_count = 0.0, 0
    sup = plev[1:]
    for r in recs:
        n = surface_level(r['psurf'], sup)
        g = (9.78050518 + 0.0518017 * np.sin(np.radians(r['lat'])) ** 2) * gref
        air = (plev[1:] - plev[:-1]) * 100.0 / (M_AIR * g) * 1e-4
        # Relative humidity of each layer above the surface at its pressure, the temperature
        # taken linearly in ln p between the support levels.
        for L in range(n):
            p = play[L]
            t = np.interp(np.log(p), np.log(sup), r['t'])
            c = t - 273.15
            es = 6.112 * np.exp(17.62 * c / (243.12 + c)) if c >= 0 else 6.112 * np.exp(22.46 * c / (272.62 + c))
            rh_max = max(rh_max, r['h2o'][L] / air[L] * p / es)
            rh_count += 1
    print('rh_max', rh_max)
    print('rh_count', rh_count)
    land = [r for r in recs if r['land'] >= 0.999]
    print('land_fields', len(land))
    e = np.concatenate([r['hemis'] for r in land]) if land else np.array([0.95])
    print('land_emis_min', float(e.min()))
    print('land_emis_max', float(e.max()))
    print('co2_min', min(r['co2'] for r in recs))
    print('co2_max', max(r['co2'] for r in recs))
    spots = np.load(truth + '/spot_fractions.npy')
    print('spot_min', min([float(spots[i, j].min()) for i, r in enumerate(recs) for j in range(r['ncloud'])] or [1.0]))
    print('spot_sum_max', float((spots[:, 0, :] + spots[:, 1, :]).max()))
    print('cloud_margin_min', min([r['psurf'] - p for r in recs for p in r['pcld']] or [999.0]))
    print('cloud_layers_max', max(r['ncloud'] for r in recs))
    print('two_layer_fields', sum(1 for r in recs if r['ncloud'] == 2))
    print('clear_fields', sum(1 for r in recs if r['ncloud'] == 0))
    distinct = [len(set(np.round(spots[i, j], 6))) for i, r in enumerate(recs) for j in range(r['ncloud'])]
    print('distinct_spot_fractions_min', min(distinct or [9]))


if __name__ == '__main__':
    if sys.argv[1] == 'jacobians':
        main_jacobians(*sys.argv[2:6])
    elif sys.argv[1] == 'truth':
        main_truth(sys.argv[2], sys.argv[3])
    else:
        sys.exit('unknown command ' + sys.argv[1])
