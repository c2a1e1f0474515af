// Floating-point exception counting: every trapping operation counts once and the
// computation goes on with the default result. Built at the programs' optimisation level;
// the operands are volatile so each operation happens where it is written.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cfenv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <limits>

#include "fpe.h"
#include "test_pcf.h"

namespace {

volatile double zero = 0.0, one = 1.0, big = 1e308, tiny = 1e-308, four = 4.0;
volatile float fbig = 3e38f, fzero = 0.0f;
volatile long double lzero = 0.0L;
volatile double sink;

struct counts {
  int32_t invalid, division, overflow;
};

class FpeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pcf.install();
    testing::internal::CaptureStdout();
    vesk_exception_handler();
    banner = testing::internal::GetCapturedStdout();
    read();   // start from zero
  }
  void TearDown() override {
    // Leave the process as it was for the tests that follow.
    std::fesetenv(FE_DFL_ENV);
    signal(SIGFPE, SIG_DFL);
    signal(SIGTRAP, SIG_DFL);
  }
  counts read(int32_t* total = nullptr) {
    counts c{-1, -1, -1};
    const int32_t t = vesk_return_fpe_count(&c.invalid, &c.division, &c.overflow);
    if (total) *total = t;
    return c;
  }
  test_pcf pcf;
  std::string banner;
};

TEST_F(FpeTest, BannerOnStandardOutput) {
  EXPECT_EQ(banner,
            "\nVESK_EXCEPTION_HANDLER:\n"
            "  This program will detect on division by zero,overflow and invalid operations.\n\n");
}

TEST_F(FpeTest, TwoDivisionsAndOneInvalidThenZero) {
  volatile double a = one / zero;
  volatile double b = -one / zero;
  volatile double c = zero / zero;
  int32_t total = -1;
  const counts got = read(&total);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(got.invalid, 1);
  EXPECT_EQ(got.division, 2);
  EXPECT_EQ(got.overflow, 0);
  // The operations completed with their default results.
  EXPECT_EQ(a, std::numeric_limits<double>::infinity());
  EXPECT_EQ(b, -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(c));
  // A new interval starts at zero.
  const counts again = read(&total);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(again.invalid, 0);
  EXPECT_EQ(again.division, 0);
  EXPECT_EQ(again.overflow, 0);
}

TEST_F(FpeTest, EachKindCountsOncePerOperation) {
  struct row {
    const char* what;
    std::function<double()> op;
    counts want;
    double result;   // NaN: expect NaN
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const row rows[] = {
      {"double overflow", [] { return big * 10.0; }, {0, 0, 1}, inf},
      {"float overflow", [] { return static_cast<double>(fbig * 10.0f); }, {0, 0, 1}, inf},
      {"float division by zero", [] { return static_cast<double>(1.0f / fzero); }, {0, 1, 0}, inf},
      {"infinity minus infinity", [] {
         volatile double i = big * 10.0;
         return i - i;
       }, {1, 0, 1}, nan},
      {"underflow only", [] { return tiny * 1e-10; }, {0, 0, 0}, tiny * 1e-10},
      {"log of zero (library)", [] { return std::log(zero); }, {0, 1, 0}, -inf},
      {"exp overflow (library)", [] { return std::exp(big); }, {0, 0, 1}, inf},
      {"long double division by zero", [] { return static_cast<double>(1.0L / lzero); }, {0, 1, 0}, inf},
      {"ordinary arithmetic", [] { return one / four; }, {0, 0, 0}, 0.25},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const double v = r.op();
    const counts got = read();
    EXPECT_EQ(got.invalid, r.want.invalid);
    EXPECT_EQ(got.division, r.want.division);
    EXPECT_EQ(got.overflow, r.want.overflow);
    if (std::isnan(r.result))
      EXPECT_TRUE(std::isnan(v));
    else
      EXPECT_EQ(v, r.result);
  }
}

TEST_F(FpeTest, ManyOccurrencesCountOneEach) {
  // The traps re-arm after every occurrence.
  double sum = 0.0;
  for (int i = 0; i < 1000; ++i) {
    volatile double q = one / zero;
    sum += (q > 0.0) ? 1.0 : 0.0;
    if (i % 10 == 0) sink = zero / zero;
  }
  const counts got = read();
  EXPECT_EQ(got.division, 1000);
  EXPECT_EQ(got.invalid, 100);
  EXPECT_EQ(got.overflow, 0);
  EXPECT_EQ(sum, 1000.0);
}

TEST_F(FpeTest, PackedInstructionCountsOncePerKind) {
  // One vector instruction dividing two lanes by zero is one trapping instruction.
  volatile double z = 0.0;
  __m128d num = _mm_set_pd(1.0, 2.0);
  __m128d den = _mm_set1_pd(z);
  __m128d q = _mm_div_pd(num, den);
  double out[2];
  _mm_storeu_pd(out, q);
  const counts got = read();
  EXPECT_EQ(got.division, 1);
  EXPECT_TRUE(std::isinf(out[0]) && std::isinf(out[1]));
}

TEST_F(FpeTest, TrapsStayArmedAfterEnvironmentQueries) {
  // The masks survive a save and restore of the environment.
  std::fenv_t env;
  std::fegetenv(&env);
  std::fesetenv(&env);
  sink = one / zero;
  EXPECT_EQ(read().division, 1);
}

TEST(FpeDeathTest, OtherSignalsKeepTheirDefaultCourse) {
  // Only floating-point exceptions are counted: an integer division by zero must not be
  // retried for ever, and a SIGFPE sent by another process still ends this one.
  struct row {
    const char* what;
    void (*cause)();
    bool integer_division;
  };
  const row rows[] = {
      {"integer division by zero",
       [] {
         volatile int n = 1;
         volatile int d = 0;
         volatile int q = n / d;
         (void)q;
       },
       true},
      {"signal sent", [] { raise(SIGFPE); }, false},
  };
  for (const row& r : rows) {
#ifdef SOUNDER_SANITIZERS
    // The undefined-behaviour sanitizer stops an integer division by zero itself.
    if (r.integer_division) {
      continue;
    }
#endif
    SCOPED_TRACE(r.what);
    test_pcf pcf;
    pcf.install();
    EXPECT_EXIT(
        {
          vesk_exception_handler();
          r.cause();
          std::_Exit(0);
        },
        testing::KilledBySignal(SIGFPE), "");
  }
}

}  // namespace
