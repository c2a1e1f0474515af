#!/usr/bin/env python3
"""Independent references for the tests of the eigenvector-space solver (solver_test.cpp).

    solver_oracle.py eigh NMAX SEED     seeded symmetric positive-definite matrices of the
                                        orders 1..NMAX: per order "order N", "matrix" (row by
                                        row), then "value" and "vector" lines of
                                        numpy.linalg.eigh (LAPACK), largest eigenvalue first
    solver_oracle.py dots               integer-valued strided dot products: per case a line
                                        "case n incx incy", "x ...", "y ...", "sum S"
    solver_oracle.py retreig SEED M N BMAX OFFDIAG SIGMA DECADES
                                        one first iteration of the solver with a designed
                                        spectrum (eigenvalues from 100 down over DECADES
                                        decades): the inputs (float32 values) and the expected
                                        outputs, each a line "name v1 v2 ..."

Floats are printed with repr, so that the float32 inputs read back exactly.
"""
import sys

import numpy as np


def line(name, values):
    print(name, " ".join(repr(float(v)) for v in np.ravel(values)))


def eigh(nmax, seed):
    rng = np.random.default_rng(seed)
    for n in range(1, nmax + 1):
        m = rng.uniform(-1.0, 1.0, (n, n))
        a = m.T @ m + n * np.eye(n)
        print("order", n)
        line("matrix", a)
        w, v = np.linalg.eigh(a)
        order = np.argsort(w)[::-1]
        for k in order:
            line("value", [w[k]])
            line("vector", v[:, k])


def dot_in_order(n, x, incx, y, incy):
    """The level-1 order: unit strides as the n mod 5 head, then fives; otherwise from the
    first element, a negative increment starting at (1 - n) * inc + 1 (1-based)."""
    s = 0
    if n <= 0:
        return s
    if incx == 1 and incy == 1:
        m = n % 5
        for i in range(m):
            s += x[i] * y[i]
        for i in range(m, n, 5):
            s += sum(x[i + k] * y[i + k] for k in range(5))
        return s
    ix = (1 - n) * incx if incx < 0 else 0
    iy = (1 - n) * incy if incy < 0 else 0
    for _ in range(n):
        s += x[ix] * y[iy]
        ix += incx
        iy += incy
    return s


def dots():
    rng = np.random.default_rng(7)
    for n in (0, 1, 4, 5, 7, 13, 26):
        for incx, incy in ((1, 1), (-1, 1), (1, -1), (3, 1), (-3, 3), (3, -3), (-1, -3)):
            size_x = max(1, 1 + (n - 1) * abs(incx))
            size_y = max(1, 1 + (n - 1) * abs(incy))
            # Values beyond the 24 bits of a float's significand: only a double sum is exact.
            x = [int(v) for v in rng.integers(-(1 << 20), 1 << 20, size_x)]
            y = [int(v) for v in rng.integers(-(1 << 20), 1 << 20, size_y)]
            print("case", n, incx, incy)
            print("x", " ".join(str(v) for v in x))
            print("y", " ".join(str(v) for v in y))
            print("sum", dot_in_order(n, x, incx, y, incy))


def weighted_jacobian(k32, w32, offdiag):
    """A = K'W (n x m) as the solver forms it: with the full covariance each element is the
    single-precision level-1 dot product (its head and groups of five add up one product after
    the other, each product and sum rounded to float32), with the diagonal a single product."""
    m, n = k32.shape
    if not offdiag:
        return (k32.T * np.diag(w32)[None, :]).astype(np.float32).astype(np.float64)
    a = np.zeros((n, m), dtype=np.float32)
    for k in range(m):
        a = a + np.outer(k32[k, :], w32[k, :])
    return a.astype(np.float64)


def retreig(seed, m, n, bmax, offdiag, sigma, decades):
    rng = np.random.default_rng(seed)
    # Eigenvalues of the normal matrix from 100 down over `decades` decades, spread in log.
    lam_design = 100.0 * 10.0 ** (-decades * np.arange(n) / max(n - 1, 1))
    # A covariance with off-diagonal terms, W its inverse, and K = C'^-1 Q S V' so that
    # K'WK = V S^2 V' (with offdiag 0 only the diagonal of W is used).
    b = rng.uniform(-0.3, 0.3, (m, m))
    cov = np.eye(m) + (b @ b.T) / m
    w = np.linalg.inv(cov)
    w = 0.5 * (w + w.T)
    wuse = w if offdiag else np.diag(np.diag(w))
    c = np.linalg.cholesky(wuse)
    q, _ = np.linalg.qr(rng.standard_normal((m, min(m, n))))
    v, _ = np.linalg.qr(rng.standard_normal((n, n)))
    s = np.zeros((min(m, n), n))
    for k in range(min(m, n)):
        s[k, k] = np.sqrt(lam_design[k])
    k_mat = np.linalg.solve(c.T, q @ s @ v.T)
    r = rng.normal(0.0, 1.0, m)
    sig = np.full(n, sigma) * rng.uniform(0.5, 1.5, n)
    # The float32 inputs; the reference works on them in double precision.
    k32 = k_mat.astype(np.float32)
    w32 = w.astype(np.float32)
    r32 = r.astype(np.float32)
    s32 = sig.astype(np.float32)
    line("K", k32.T)          # column by column
    line("W", w32.T)
    line("r", r32)
    line("sigma", s32)
    kd = k32.astype(np.float64)
    wd = w32.astype(np.float64)
    if not offdiag:
        wd = np.diag(np.diag(wd))
    rd = r32.astype(np.float64)
    # The exact normal matrix for the normal-equations solution; the solver's own single-
    # precision weighted Jacobian for its eigen-sums.
    exact = kd.T @ wd @ kd
    awk = weighted_jacobian(k32, w32, offdiag)
    nmat = awk @ kd
    lam, u = np.linalg.eigh(nmat)
    order = np.argsort(lam)[::-1]
    lam = np.maximum(lam[order], 1e-9)
    u = u[:, order]
    thr = np.float32(1.0) / (np.float32(bmax) * np.float32(bmax))
    delta = np.where(lam < thr, (np.sqrt(lam) - bmax * lam) / bmax, 0.0)
    lp = lam + delta
    phi = lam / lp
    nu = lam / lp ** 2
    eta = np.sqrt(lam) / lp
    phis = np.where(phi >= 0.05, phi, 0.0)
    g = awk @ rd
    bcoef = (u.T @ g) / lp
    bcoef[min(m, n):] = 0.0            # no gain beyond the channel count
    bcoef[phi < 0.05] = 0.0
    a = bcoef.copy()                   # first iteration: no memory yet
    tdiff = u @ a
    eprior = np.sqrt(((u * s32.astype(np.float64)[:, None]) ** 2).sum(axis=0))
    err = np.sqrt(((u * phis / np.sqrt(lam)) ** 2 + (u * (1.0 - phis) * eprior) ** 2).sum(axis=1))
    diff_b = kd @ (u @ (bcoef / phi - a))
    line("lambda_prime", lp)
    line("phi", phi)
    line("tdiff", tdiff)
    line("tdifferr", err)
    line("diff_b", diff_b)
    line("cnorm", [np.sqrt((a ** 2).sum())])
    line("cnoise", [np.sqrt(nu[phis >= 0.05].sum())])
    line("qual", [np.sqrt((bcoef ** 2).sum()) / np.sqrt((eta ** 2).sum())])
    line("normal_solution", np.linalg.solve(exact, kd.T @ wd @ rd))


def main():
    cmd = sys.argv[1]
    if cmd == "eigh":
        eigh(int(sys.argv[2]), int(sys.argv[3]))
    elif cmd == "dots":
        dots()
    elif cmd == "retreig":
        retreig(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6]),
                float(sys.argv[7]), float(sys.argv[8]))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
