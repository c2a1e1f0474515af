// The eigenvector-space solver of the final retrieval and what lies below it: the symmetric
// eigen-decomposition against numpy.linalg.eigh (LAPACK) and the analytic spectrum of the
// (2, -1) tridiagonal matrix, the mixed-precision dot products against an exact reference,
// and retreig against numpy's normal equations and damped eigen-sums (solver_oracle.py), with
// its memory across iterations and its failure returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "l2_blocks.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"
#include "zorb_solver.h"

namespace {

const std::string ORACLE = std::string("/usr/bin/python3 ") + SOURCE_DIR + "/l2/tests/solver_oracle.py";

// "name v1 v2 ..." lines of an oracle run, by name (a repeated name appends).
using named_rows = std::map<std::string, std::vector<std::vector<double>>>;
named_rows oracle(const std::string& args) {
  int status = -1;
  const std::string out = run_command(ORACLE + " " + args, &status);
  EXPECT_EQ(status, 0) << out;
  named_rows rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string name;
    ls >> name;
    std::vector<double> v;
    std::string word;
    while (ls >> word) v.push_back(std::strtod(word.c_str(), nullptr));
    rows[name].push_back(v);
  }
  return rows;
}

std::vector<float> as_float(const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); }

double max_abs(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// Eigen-decomposition of the n x n column-major matrix a (leading dimension np): values
// descending, vectors in the columns of a.
struct eigen {
  std::vector<double> values, vectors;
  int32_t ierr = 0;
};
eigen decompose(std::vector<double> a, int32_t n, int32_t np) {
  eigen r;
  r.values.assign(np, 0.0);
  std::vector<double> e(np, 0.0);
  dtred2(a.data(), n, np, r.values.data(), e.data());
  dtqli(r.values.data(), e.data(), n, np, a.data(), r.ierr);
  deigsrt(r.values.data(), a.data(), n, np);
  r.vectors = a;
  r.values.resize(n);
  return r;
}

// Every column k of the decomposition's vectors equals ref(k) up to its sign, within tol.
void expect_vectors(const eigen& got, int32_t n, int32_t np, const std::vector<std::vector<double>>& ref, double tol) {
  for (int32_t k = 0; k < n; ++k) {
    const double* col = &got.vectors[static_cast<size_t>(k) * np];
    double dot = 0.0;
    for (int32_t i = 0; i < n; ++i) dot += col[i] * ref[k][i];
    const double sign = dot < 0.0 ? -1.0 : 1.0;
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(col[i], sign * ref[k][i], tol) << "vector " << k + 1 << " element " << i + 1;
  }
}

TEST(SolverEigen, SeededMatricesMatchLapackOfOrderOneToTwentyFive) {
  const int32_t np = SOLVER_FUNCTIONS;
  const named_rows ref = oracle("eigh 25 101");
  ASSERT_EQ(ref.at("order").size(), 25u);
  size_t first = 0;   // the first value and vector line of the order
  for (int32_t n = 1; n <= SOLVER_FUNCTIONS; ++n) {
    SCOPED_TRACE("order " + std::to_string(n));
    const std::vector<double>& matrix = ref.at("matrix")[n - 1];
    ASSERT_EQ(matrix.size(), static_cast<size_t>(n * n));
    // Leading dimension 25: the part outside the n x n block holds a marker that must not
    // enter.
    std::vector<double> a(static_cast<size_t>(np) * np, 1e30);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) a[i + static_cast<size_t>(j) * np] = matrix[i * n + j];
    const eigen got = decompose(a, n, np);
    EXPECT_EQ(got.ierr, 0);
    const auto& values = ref.at("value");
    const double largest = values[first][0];
    for (int32_t k = 0; k < n; ++k) EXPECT_NEAR(got.values[k], values[first + k][0], 1e-10 * largest) << k + 1;
    const std::vector<std::vector<double>> vectors(ref.at("vector").begin() + first,
                                                   ref.at("vector").begin() + first + n);
    expect_vectors(got, n, np, vectors, 1e-9);
    first += n;
  }
}

TEST(SolverEigen, TheTridiagonalTwoMinusOneHasItsAnalyticSpectrum) {
  for (int32_t n : {1, 2, 3, 7, 16, 25}) {
    SCOPED_TRACE("order " + std::to_string(n));
    const int32_t np = 25;
    std::vector<double> a(static_cast<size_t>(np) * np, 0.0);
    for (int32_t i = 0; i < n; ++i) {
      a[i + static_cast<size_t>(i) * np] = 2.0;
      if (i + 1 < n) a[i + 1 + static_cast<size_t>(i) * np] = a[i + static_cast<size_t>(i + 1) * np] = -1.0;
    }
    const eigen got = decompose(a, n, np);
    const double pi = std::acos(-1.0);
    std::vector<std::vector<double>> vectors;
    for (int32_t k = n; k >= 1; --k) {   // descending: k = n first
      EXPECT_NEAR(got.values[n - k], 2.0 - 2.0 * std::cos(k * pi / (n + 1)), 1e-12) << k;
      std::vector<double> v(n);
      for (int32_t j = 1; j <= n; ++j) v[j - 1] = std::sqrt(2.0 / (n + 1)) * std::sin(j * k * pi / (n + 1));
      vectors.push_back(v);
    }
    expect_vectors(got, n, np, vectors, 1e-10);
  }
}

TEST(SolverEigen, TheSortTakesTheLaterOfTwoEqualValuesFirst) {
  // d = (3, 1, 3) with the unit vectors: the third column comes first, then the first.
  std::vector<double> d = {3.0, 1.0, 3.0};
  std::vector<double> v = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  deigsrt(d.data(), v.data(), 3, 3);
  EXPECT_EQ(d, (std::vector<double>{3.0, 3.0, 1.0}));
  EXPECT_EQ(v, (std::vector<double>{0, 0, 1, 1, 0, 0, 0, 1, 0}));
}

TEST(SolverEigen, QlThatCannotConvergeStopsWithItsMessage) {
  test_pcf pcf;
  pcf.install();
  // An undefined element is never negligible: the QL sweeps run out.
  const int32_t n = 3;
  std::vector<double> d = {1.0, 2.0, 3.0}, e = {0.0, std::numeric_limits<double>::quiet_NaN(), 0.5};
  std::vector<double> z = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int32_t ierr = 0;
  dtqli(d.data(), e.data(), n, n, z.data(), ierr);
  EXPECT_EQ(ierr, 2);
  EXPECT_EQ(logged(pcf, DTQLI_NO_CONVERGENCE, "dtqli"), 1) << pcf.log();
  expect_clean_log(pcf);
}

// ---------------------------------------------------------------------------------------

TEST(SolverDots, ExactOnIntegerValuedVectorsWithEveryStride) {
  const named_rows ref = oracle("dots");
  const auto& cases = ref.at("case");
  ASSERT_GT(cases.size(), 40u);
  for (size_t c = 0; c < cases.size(); ++c) {
    const int32_t n = static_cast<int32_t>(cases[c][0]), incx = static_cast<int32_t>(cases[c][1]),
                  incy = static_cast<int32_t>(cases[c][2]);
    SCOPED_TRACE("n " + std::to_string(n) + ", increments " + std::to_string(incx) + " " + std::to_string(incy));
    const std::vector<double>& xd = ref.at("x")[c];
    const std::vector<double>& yd = ref.at("y")[c];
    const double sum = ref.at("sum")[c][0];
    const std::vector<float> xf = as_float(xd), yf = as_float(yd);
    EXPECT_EQ(ddsdot(n, xd.data(), incx, yd.data(), incy), sum);
    EXPECT_EQ(sdsdot(n, xf.data(), incx, yd.data(), incy), sum);
    EXPECT_EQ(dssdot(n, xd.data(), incx, yf.data(), incy), sum);
  }
  // A negative count gives 0.
  const double one = 1.0;
  EXPECT_EQ(ddsdot(-2, &one, 1, &one, 1), 0.0);
}

// ---------------------------------------------------------------------------------------
// retreig

// The arguments of one call with their storage.
struct solve {
  int32_t n = 0, m = 0, ld = 0, offdiag = 1, iter = 1, rcode = 0;
  float bmax = 1e6f, tdiffmx = -1.0f, cnorm = -1.0f, cnoise = -1.0f, cnormold = -1.0f, qual = -1.0f;
  std::vector<float> K, W, r, diff_b, tdiff, sig, tdifferr, dbold;

  solve(int32_t n_, int32_t m_, int32_t ld_) : n(n_), m(m_), ld(ld_) {
    K.assign(static_cast<size_t>(ld) * SOLVER_FUNCTIONS, 0.0f);
    W.assign(static_cast<size_t>(ld) * ld, 0.0f);
    r.assign(ld, 0.0f);
    diff_b.assign(ld, 0.0f);
    tdiff.assign(SOLVER_FUNCTIONS, 0.0f);
    sig.assign(SOLVER_FUNCTIONS, 0.0f);
    tdifferr.assign(SOLVER_FUNCTIONS, 0.0f);
    dbold.assign(SOLVER_FUNCTIONS, 0.0f);
  }
  float& k(int32_t c, int32_t j) { return K[(c - 1) + static_cast<size_t>(j - 1) * ld]; }
  float& w(int32_t i, int32_t j) { return W[(i - 1) + static_cast<size_t>(j - 1) * ld]; }
  void run() {
    retreig(n, m, ld, offdiag, K.data(), W.data(), r.data(), diff_b.data(), iter, tdiff.data(), tdiffmx, bmax,
            sig.data(), cnorm, cnoise, cnormold, tdifferr.data(), dbold.data(), qual, rcode);
  }
  // The outputs as bytes, to see that nothing changed or that two runs agree bit for bit.
  std::vector<float> outputs() const {
    std::vector<float> o = {tdiffmx, cnorm, cnoise, cnormold, qual};
    for (const auto* v : {&diff_b, &tdiff, &sig, &tdifferr, &dbold}) o.insert(o.end(), v->begin(), v->end());
    return o;
  }
};

// A first iteration of a designed case of the oracle: K (m x n), W, r and the a-priori
// errors from numpy, with the leading dimension 200 of the steps.
solve oracle_case(const named_rows& ref, int32_t m, int32_t n, float bmax, int32_t offdiag) {
  solve s(n, m, 200);
  const auto& K = ref.at("K")[0];
  const auto& W = ref.at("W")[0];
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t c = 1; c <= m; ++c) s.k(c, j) = static_cast<float>(K[(c - 1) + (j - 1) * m]);
  for (int32_t j = 1; j <= m; ++j)
    for (int32_t i = 1; i <= m; ++i) s.w(i, j) = static_cast<float>(W[(i - 1) + (j - 1) * m]);
  for (int32_t c = 1; c <= m; ++c) s.r[c - 1] = static_cast<float>(ref.at("r")[0][c - 1]);
  for (int32_t j = 1; j <= n; ++j) s.tdifferr[j - 1] = static_cast<float>(ref.at("sigma")[0][j - 1]);
  s.bmax = bmax;
  s.offdiag = offdiag;
  s.diff_b.assign(s.diff_b.size(), 123.0f);   // the first iteration clears them
  s.dbold.assign(s.dbold.size(), 456.0f);
  return s;
}

void expect_close(const std::vector<float>& got, const std::vector<double>& want, double tol, const char* what) {
  const double scale = std::max(max_abs(want), 1e-30);
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i] / scale, want[i] / scale, tol) << what << "(" << i + 1 << ")";
}

TEST(SolverRetreig, UndampedFirstIterationIsTheNormalEquationsSolution) {
  // Full and diagonal covariance; as many channels as functions, more, and fewer.
  struct shape {
    int32_t m, n, offdiag;
  };
  for (const shape c : {shape{60, 10, 1}, shape{60, 10, 0}, shape{25, 25, 1}, shape{200, 3, 1}}) {
    SCOPED_TRACE("m " + std::to_string(c.m) + ", n " + std::to_string(c.n) + ", offdiag " + std::to_string(c.offdiag));
    const float bmax = 1e6f;
    const named_rows ref = oracle("retreig 11 " + std::to_string(c.m) + " " + std::to_string(c.n) + " 1e6 " +
                                  std::to_string(c.offdiag) + " 0.5 1");
    solve s = oracle_case(ref, c.m, c.n, bmax, c.offdiag);
    s.run();
    ASSERT_EQ(s.rcode, 0);
    expect_close(s.tdiff, ref.at("normal_solution")[0], 1e-5, "tdiff");
    for (int32_t i = 0; i < c.m; ++i) EXPECT_EQ(s.diff_b[i], 0.0f) << i + 1;   // no damping, no memory
    EXPECT_EQ(s.cnormold, 9999.99f);
    double mx = 0.0;
    for (int32_t i = 0; i < c.n; ++i) mx = std::max(mx, std::fabs(static_cast<double>(s.tdiff[i])));
    EXPECT_EQ(s.tdiffmx, static_cast<float>(mx));
    double sa = 0.0;   // dbold holds this iteration's coefficients
    for (int32_t i = 0; i < c.n; ++i) sa += static_cast<double>(s.dbold[i]) * s.dbold[i];
    EXPECT_NEAR(std::sqrt(sa), s.cnorm, 1e-6 * s.cnorm);
    expect_close(s.tdifferr, ref.at("tdifferr")[0], 1e-5, "tdifferr");
    EXPECT_NEAR(s.cnorm, ref.at("cnorm")[0][0], 1e-5 * ref.at("cnorm")[0][0]);
    EXPECT_NEAR(s.cnoise, ref.at("cnoise")[0][0], 1e-5 * ref.at("cnoise")[0][0]);
    EXPECT_NEAR(s.qual, ref.at("qual")[0][0], 1e-5 * ref.at("qual")[0][0]);
  }
}

TEST(SolverRetreig, DampedComponentsFollowTheirEigenSums) {
  // bmax 1.4: the threshold 1/bmax^2 lies inside the spectrum (100 .. 1e-3); the smallest
  // eigenvalues are damped to sqrt(l)/bmax and the last (phi < 0.05) drops out.
  struct shape {
    int32_t m, n, offdiag;
    float bmax;
  };
  for (const shape c : {shape{40, 8, 1, 1.4f}, shape{40, 8, 0, 1.4f}, shape{120, 20, 1, 1.4f}, shape{6, 9, 1, 1.4f}}) {
    SCOPED_TRACE("m " + std::to_string(c.m) + ", n " + std::to_string(c.n) + ", offdiag " + std::to_string(c.offdiag));
    std::ostringstream args;
    args << "retreig 5 " << c.m << " " << c.n << " " << c.bmax << " " << c.offdiag << " 0.7 5";
    const named_rows ref = oracle(args.str());
    solve s = oracle_case(ref, c.m, c.n, c.bmax, c.offdiag);
    s.run();
    ASSERT_EQ(s.rcode, 0);
    const auto& phi = ref.at("phi")[0];
    int damped = 0, dropped = 0;
    for (double f : phi) {
      damped += f < 1.0;
      dropped += f < 0.05;
    }
    if (c.m >= c.n) {
      EXPECT_GT(damped, 1);
      EXPECT_GE(dropped, 1);
    }
    // The reference forms the weighted Jacobian in single precision as the solver does (its
    // rounding moves the small eigenvalues by about 1e-7 of the largest), the rest in double.
    const double tol = 1e-6;
    expect_close(s.sig, ref.at("lambda_prime")[0], tol, "sig");
    expect_close(s.tdiff, ref.at("tdiff")[0], tol, "tdiff");
    // With fewer channels than functions the null space's basis is arbitrary and so is the
    // a-priori error each of its components leaves.
    if (c.m >= c.n) expect_close(s.tdifferr, ref.at("tdifferr")[0], tol, "tdifferr");
    expect_close(s.diff_b, ref.at("diff_b")[0], tol, "diff_b");
    EXPECT_NEAR(s.cnorm, ref.at("cnorm")[0][0], tol * ref.at("cnorm")[0][0]);
    EXPECT_NEAR(s.cnoise, ref.at("cnoise")[0][0], tol * ref.at("cnoise")[0][0]);
    EXPECT_NEAR(s.qual, ref.at("qual")[0][0], tol * ref.at("qual")[0][0]);
    EXPECT_EQ(s.cnormold, 9999.99f);
    for (int32_t t = 0; t < c.n; ++t) EXPECT_EQ(s.dbold[t] == 0.0f, phi[t] < 0.05 || t >= c.m) << t + 1;
  }
}

// K = diag(s) on three channels, W = I: the eigenvectors are the unit vectors and the
// eigenvalues s^2, so each function is one component.
solve diagonal_case(float bmax, int32_t iter) {
  solve s(3, 3, 3);
  const float sv[3] = {10.0f, 1.0f, 0.01f};
  for (int32_t i = 1; i <= 3; ++i) {
    s.k(i, i) = sv[i - 1];
    s.w(i, i) = 1.0f;
    s.r[i - 1] = 1.0f;
    s.tdifferr[i - 1] = 2.0f;
  }
  s.bmax = bmax;
  s.iter = iter;
  return s;
}

TEST(SolverRetreig, AComponentDroppedOnceStaysDroppedAndTheMemoryCarries) {
  // bmax 2: lambda 1e-4 is damped to 0.005 (phi 0.02 < 0.05) and drops out.
  solve s = diagonal_case(2.0f, 1);
  s.run();
  ASSERT_EQ(s.rcode, 0);
  EXPECT_EQ(s.tdiff[2], 0.0f);
  EXPECT_FLOAT_EQ(s.tdiff[0], 0.1f);   // undamped: r / s
  EXPECT_FLOAT_EQ(s.tdifferr[2], 2.0f);   // its full a-priori error
  EXPECT_FLOAT_EQ(s.tdifferr[0], 0.1f);   // noise: 1/s
  // Second iteration with a weaker damping (phi 1): the component stays dropped, while a
  // first iteration with the same damping takes it.
  solve next = s;
  next.iter = 2;
  next.bmax = 1e4f;
  next.run();
  ASSERT_EQ(next.rcode, 0);
  EXPECT_EQ(next.tdiff[2], 0.0f);
  EXPECT_FLOAT_EQ(next.cnormold, std::sqrt(s.dbold[0] * s.dbold[0] + s.dbold[1] * s.dbold[1]));
  solve fresh = diagonal_case(1e4f, 1);
  fresh.run();
  EXPECT_NEAR(fresh.tdiff[2], 100.0f, 1e-3f);

  // A damped component that is kept leaves its memory in diff_b: with bmax 0.5 the
  // eigenvalue 1 (threshold 4) has phi = 0.5 and h = b/phi - a = b.
  solve damped = diagonal_case(0.5f, 1);
  damped.run();
  ASSERT_EQ(damped.rcode, 0);
  const double lp = std::sqrt(1.0) / 0.5;   // lambda' = sqrt(lambda)/bmax
  EXPECT_NEAR(damped.tdiff[1], 1.0 / lp, 1e-6);
  EXPECT_NEAR(damped.diff_b[1], 1.0 * (1.0 / lp / 0.5 - 1.0 / lp), 1e-6);   // K m, m = h
  // The next iteration uses the residual minus that memory for a, the whole residual for b.
  solve second = damped;
  second.iter = 2;
  second.r = {0.5f, 2.0f, 0.5f};
  second.run();
  ASSERT_EQ(second.rcode, 0);
  const double e2 = 2.0 - damped.diff_b[1];   // the channel vector of component 2
  EXPECT_NEAR(second.tdiff[1], e2 / lp, 1e-6);
}

TEST(SolverRetreig, FailuresLeaveEveryOutputAsItWas) {
  test_pcf pcf;
  pcf.install();
  const int32_t level = control.print_level[0];
  struct failure {
    const char* what;
    int32_t print_level;
    int32_t rcode_in;
    int32_t rcode_out;
    int messages;
  };
  const failure cases[] = {
      {"zero column, quiet", 0, 0, 1, 0},
      {"zero column, print level 1", 1, 0, 1, 1},
      {"rcode nonzero on entry", 0, 1, 1, 0},
  };
  for (const failure& f : cases) {
    SCOPED_TRACE(f.what);
    control.print_level[0] = f.print_level;
    const int before = logged(pcf, SOLVER_NO_UPDATE);
    solve s = diagonal_case(1e6f, 1);
    if (std::string(f.what).find("zero") != std::string::npos) s.k(2, 2) = 0.0f;
    s.rcode = f.rcode_in;
    std::fill(s.tdiff.begin(), s.tdiff.end(), 7.0f);
    std::fill(s.diff_b.begin(), s.diff_b.end(), 8.0f);
    std::fill(s.dbold.begin(), s.dbold.end(), 9.0f);
    const std::vector<float> was = s.outputs();
    s.run();
    EXPECT_EQ(s.rcode, f.rcode_out);
    EXPECT_EQ(s.outputs(), was);
    EXPECT_EQ(logged(pcf, SOLVER_NO_UPDATE) - before, f.messages);
  }
  control.print_level[0] = level;

  // The eigen-solver fails on an undefined Jacobian: rcode 2, outputs untouched.
  solve nan_case = diagonal_case(1e6f, 1);
  nan_case.k(1, 2) = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> was = nan_case.outputs();
  nan_case.run();
  EXPECT_EQ(nan_case.rcode, 2);
  EXPECT_EQ(logged(pcf, DTQLI_NO_CONVERGENCE), 1);
  const std::vector<float> now = nan_case.outputs();
  EXPECT_EQ(std::memcmp(now.data(), was.data(), now.size() * sizeof(float)), 0);

  // More channels than the work arrays hold: rcode 1 with its message, whatever the print level.
  solve wide(3, 501, 501);
  wide.run();
  EXPECT_EQ(wide.rcode, 1);
  EXPECT_EQ(logged(pcf, SOLVER_NO_UPDATE, "501"), 1) << pcf.log();
  expect_clean_log(pcf);
}

TEST(SolverRetreig, TwentySixFunctionsEndTheRun) {
  test_pcf pcf;
  pcf.install();
  solve s(26, 30, 200);
  s.K.resize(static_cast<size_t>(200) * 26, 1.0f);
  EXPECT_EXIT(s.run(), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, SOLVER_TOO_MANY_FUNCTIONS, "26"), 1) << pcf.log();
}

TEST(SolverRetreig, WithoutDampingWeightNothingMovesAndTheQualityIsZero) {
  // bmax 0: every component is damped to an infinite effective eigenvalue (eta = 0).
  solve s = diagonal_case(0.0f, 1);
  s.run();
  ASSERT_EQ(s.rcode, 0);
  EXPECT_EQ(s.qual, 0.0f);
  EXPECT_EQ(s.tdiffmx, 0.0f);
  // No component is kept, so none leaves a memory for the next iteration.
  for (int32_t c = 0; c < s.m; ++c) EXPECT_EQ(s.diff_b[c], 0.0f) << c + 1;
  solve next = s;
  next.iter = 2;
  next.run();
  ASSERT_EQ(next.rcode, 0);
  EXPECT_EQ(next.tdiffmx, 0.0f);
  for (int32_t c = 0; c < s.m; ++c) EXPECT_EQ(next.diff_b[c], 0.0f) << c + 1;
}

TEST(SolverRetreig, SameInputSameBitsWhateverRanBefore) {
  const named_rows ref = oracle("retreig 3 50 12 2.0 1 0.4 5");
  solve a = oracle_case(ref, 50, 12, 2.0f, 1);
  solve first = a;
  first.run();
  solve other = diagonal_case(0.5f, 1);   // different sizes and values in between
  other.run();
  solve big = oracle_case(oracle("retreig 4 200 25 1.0 0 0.4 5"), 200, 25, 1.0f, 0);
  big.run();
  solve again = a;
  again.run();
  const std::vector<float> x = first.outputs(), y = again.outputs();
  ASSERT_EQ(x.size(), y.size());
  EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(float)), 0);
}

}  // namespace
