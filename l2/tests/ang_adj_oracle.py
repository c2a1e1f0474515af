# Scan-angle adjustment of one infrared footprint in numpy, from the 2006 coefficient file
# read with pyhdf: the tests' independent computation of what the program's adjustment gives.
import numpy as np
from pyhdf.SD import SD

FILL = np.float32(-9999)


def load(path):
    """The twelve data sets of the file: channel map, noise and the Day and Night sets."""
    f = SD(path)
    ds = [f.select(i).get() for i in range(12)]
    good = ds[0].ravel()
    nchan = good.size
    npc = ds[2].size // 30 - 1
    ngood = ds[4].size // 30
    sets = []
    for s in (0, 1):
        sets.append((ds[2 + s].ravel().reshape(30, npc + 1), ds[4 + s].ravel().reshape(30, ngood),
                     ds[6 + s].ravel().reshape(30, nchan), ds[8 + s].ravel().reshape(30, npc + 1, nchan),
                     ds[10 + s].ravel().reshape(30, npc, ngood)))
    return {'used': np.nonzero(good)[0], 'nedn': ds[1].ravel().astype(np.float32), 'npc': npc, 'sets': sets}


def is_fill(x):
    return np.abs(x / FILL - 1) < 1e-6


def adjust(t, rad, ifov, szf, szc):
    """rad (float32, every channel) of footprint ifov (1..90) brought to its row centre's view;
    a row-centre footprint is returned unchanged."""
    rad = rad.copy()
    if ifov % 3 == 2:
        return rad
    npc, used, nedn = t['npc'], t['used'], t['nedn']
    deg = np.float32(0.017453292)
    day = szc >= -90 and szf >= -90 and szc <= 90
    Xmean, Xave, mean, cc, Z = t['sets'][0 if day else 1]
    nterms = npc + 1 if day else npc
    o = ifov - 45 if ifov > 45 else 46 - ifov
    pos = 2 * (o // 3) + o % 3 - 1
    r = rad[used]
    n = nedn[used]
    fill = is_fill(r)
    bad = fill | (~fill & (r < -10 * n))
    dev = (r / n - Xave[pos]).astype(np.float32)
    dev[bad] = 0
    pc = np.zeros(npc + 1)
    if day:
        pc[npc] = np.float64(np.cos(np.float32(szf) * deg) - np.cos(np.float32(szc) * deg))
    Zp = Z[pos].astype(np.float64)
    if bad.any():
        s = Zp @ dev.astype(np.float64)
        dev[bad] = (s @ Zp[:, bad]).astype(np.float32)
    pc[:npc] = Zp @ dev.astype(np.float64)
    pc[:nterms] -= Xmean[pos, :nterms]
    cor = mean[pos].astype(np.float64) + pc[:nterms] @ cc[pos, :nterms].astype(np.float64)
    keep = ~is_fill(rad)
    rad[keep] = (rad[keep].astype(np.float64) - cor[keep]).astype(np.float32)
    return rad
