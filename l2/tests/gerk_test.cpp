// The Runge-Kutta-Fehlberg integrator with global error estimation against analytic
// solutions, its error returns and the pass-through of the caller's data record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "l2_kernels.h"

namespace {

struct decay_data {
  float rate;
  int calls;
};
// y' = -rate y
void decay(const float& t, const float* y, float* yp, void* user) {
  auto* d = static_cast<decay_data*>(user);
  ++d->calls;
  yp[0] = -d->rate * y[0];
}

struct oscillator_data {
  float omega;
  int calls;
};
// y1' = y2, y2' = -omega^2 y1
void oscillator(const float& t, const float* y, float* yp, void* user) {
  auto* d = static_cast<oscillator_data*>(user);
  ++d->calls;
  yp[0] = y[1];
  yp[1] = -d->omega * d->omega * y[0];
}

// y' = y^2, blowing up at t = 1 from y(0) = 1.
void blow_up(const float& t, const float* y, float* yp, void*) { yp[0] = y[0] * y[0]; }
// y' = 0
void still(const float& t, const float* y, float* yp, void*) { yp[0] = 0.0f; }

struct run {
  std::vector<float> work, gerror;
  int32_t iwork[GERK_IWORK_SIZE] = {};
  explicit run(int32_t neqn) : work(gerk_work_size(neqn), 0.0f), gerror(neqn, 0.0f) {}
};

TEST(Gerk, ExponentialDecayWithinItsErrorControl) {
  struct decay_case {
    float rate, tout, relerr, abserr;
  };
  const decay_case cases[] = {
      {1.0f, 5.0f, 1e-5f, 1e-7f},
      {1.0f, 5.0f, 1e-3f, 1e-6f},
      {3.0f, 2.0f, 1e-4f, 0.0f},
      {0.5f, -4.0f, 1e-5f, 1e-8f},  // backwards in time: growth
  };
  for (const decay_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << c.rate << " tout " << c.tout << " relerr " << c.relerr);
    decay_data d{c.rate, 0};
    run r(1);
    const int32_t neqn = 1;
    float y[1] = {1.0f};
    float t = 0.0f, relerr = c.relerr;
    int32_t iflag = 1;
    gerk(decay, neqn, y, t, c.tout, relerr, c.abserr, iflag, r.gerror.data(), r.work.data(), r.iwork, &d);
    ASSERT_EQ(iflag, 2);
    EXPECT_EQ(t, c.tout);
    const double exact = std::exp(-static_cast<double>(c.rate) * c.tout);
    const double err = y[0] - exact;
    // Local control per step; the global error stays within a few tolerances over the run.
    EXPECT_LE(std::fabs(err), 5.0 * (c.relerr * std::fabs(exact) + c.abserr) + 4e-7 * std::fabs(exact));
    EXPECT_GT(d.calls, 0);
    EXPECT_EQ(d.calls, r.iwork[0]);  // every evaluation is counted
  }
}

TEST(Gerk, HarmonicOscillatorThroughTheDataRecordAtSuccessiveOutputPoints) {
  oscillator_data d{2.0f, 0};
  run r(2);
  const int32_t neqn = 2;
  float y[2] = {1.0f, 0.0f};  // y1 = cos(omega t)
  float t = 0.0f, relerr = 1e-5f;
  const float abserr = 1e-6f;
  int32_t iflag = 1;
  for (int k = 1; k <= 10; ++k) {
    const float tout = 0.5f * k;
    gerk(oscillator, neqn, y, t, tout, relerr, abserr, iflag, r.gerror.data(), r.work.data(), r.iwork, &d);
    ASSERT_EQ(iflag, 2) << "tout " << tout;
    ASSERT_EQ(t, tout);
    const double w = d.omega;
    EXPECT_NEAR(y[0], std::cos(w * tout), 2e-4) << "tout " << tout;
    EXPECT_NEAR(y[1], -w * std::sin(w * tout), 4e-4) << "tout " << tout;
  }
  EXPECT_GT(d.calls, 0);
}

TEST(Gerk, GlobalErrorEstimateFollowsTheActualError) {
  // Loose tolerances make the truncation error dominate rounding.
  oscillator_data d{1.0f, 0};
  run r(2);
  const int32_t neqn = 2;
  float y[2] = {0.0f, 1.0f};  // y1 = sin t
  float t = 0.0f, relerr = 1e-3f;
  const float abserr = 1e-3f;
  int32_t iflag = 1;
  const float tout = 20.0f;
  gerk(oscillator, neqn, y, t, tout, relerr, abserr, iflag, r.gerror.data(), r.work.data(), r.iwork, &d);
  ASSERT_EQ(iflag, 2);
  const double e1 = y[0] - std::sin(20.0), e2 = y[1] - std::cos(20.0);
  const double actual = std::hypot(e1, e2), estimate = std::hypot(r.gerror[0], r.gerror[1]);
  ASSERT_GT(actual, 1e-5);
  EXPECT_GT(estimate, 0.3 * actual);
  EXPECT_LT(estimate, 3.0 * actual);
  // Component by component, the estimate has the sign of the error where the error is large.
  if (std::fabs(e1) > 0.3 * actual) {
    EXPECT_GT(r.gerror[0] * e1, 0.0);
  }
  if (std::fabs(e2) > 0.3 * actual) {
    EXPECT_GT(r.gerror[1] * e2, 0.0);
  }
}

TEST(Gerk, OneStepModeReturnsAfterEachStep) {
  decay_data d{1.0f, 0};
  run r(1);
  const int32_t neqn = 1;
  float y[1] = {1.0f};
  float t = 0.0f, relerr = 1e-5f;
  const float abserr = 1e-7f, tout = 3.0f;
  int32_t iflag = -1;
  int steps = 0;
  float last = t;
  while (iflag != 2 && steps < 1000) {
    gerk(decay, neqn, y, t, tout, relerr, abserr, iflag, r.gerror.data(), r.work.data(), r.iwork, &d);
    ASSERT_TRUE(iflag == -2 || iflag == 2) << iflag;
    EXPECT_GT(t, last);
    last = t;
    EXPECT_NEAR(y[0], std::exp(-static_cast<double>(t)), 2e-5);
    ++steps;
  }
  EXPECT_EQ(t, tout);
  EXPECT_GT(steps, 3);
}

TEST(Gerk, WarningsAndInvalidInput) {
  const int32_t one = 1;
  // Invalid input: no equations, negative tolerances, an unknown flag, going on without a start.
  {
    decay_data d{1.0f, 0};
    run r(1);
    float y[1] = {1.0f};
    struct invalid_case {
      int32_t neqn;
      float relerr, abserr;
      int32_t iflag;
    };
    const invalid_case cases[] = {{0, 1e-4f, 0.0f, 1}, {1, -1e-4f, 0.0f, 1}, {1, 1e-4f, -1.0f, 1},
                                  {1, 1e-4f, 0.0f, 0}, {1, 1e-4f, 0.0f, 9}, {1, 1e-4f, 0.0f, 2}};
    for (const invalid_case& c : cases) {
      float t = 0.0f, relerr = c.relerr;
      int32_t iflag = c.iflag;
      gerk(decay, c.neqn, y, t, 1.0f, relerr, c.abserr, iflag, r.gerror.data(), r.work.data(), r.iwork, &d);
      EXPECT_EQ(iflag, 7) << "neqn " << c.neqn << " relerr " << c.relerr << " abserr " << c.abserr << " iflag "
                          << c.iflag;
    }
    EXPECT_EQ(d.calls, 0);
    EXPECT_EQ(y[0], 1.0f);
  }
  // relerr too small: raised and reported; the next call integrates.
  {
    decay_data d{1.0f, 0};
    run r(1);
    float y[1] = {1.0f};
    float t = 0.0f, relerr = 0.0f;
    int32_t iflag = 1;
    gerk(decay, one, y, t, 1.0f, relerr, 1e-6f, iflag, r.gerror.data(), r.work.data(), r.iwork, &d);
    EXPECT_EQ(iflag, 3);
    EXPECT_GT(relerr, 3.0e-6f);
    EXPECT_LT(relerr, 5.0e-6f);
    EXPECT_EQ(t, 0.0f);
    gerk(decay, one, y, t, 1.0f, relerr, 1e-6f, iflag, r.gerror.data(), r.work.data(), r.iwork, &d);
    EXPECT_EQ(iflag, 2);
    EXPECT_NEAR(y[0], std::exp(-1.0), 1e-5);
  }
  // Too many derivative evaluations; going on restarts the count.
  {
    oscillator_data d{1.0f, 0};
    run r(2);
    const int32_t two = 2;
    float y[2] = {1.0f, 0.0f};
    float t = 0.0f, relerr = 1e-5f;
    int32_t iflag = 1;
    const float tout = 1.0e4f;  // a long interval at a tight tolerance
    gerk(oscillator, two, y, t, tout, relerr, 1e-6f, iflag, r.gerror.data(), r.work.data(), r.iwork, &d);
    EXPECT_EQ(iflag, 4);
    EXPECT_GT(t, 0.0f);
    EXPECT_LT(t, tout);
    EXPECT_GT(d.calls, 9000);
    EXPECT_LE(d.calls, 9000 + 18);
    const float t_stop = t;
    gerk(oscillator, two, y, t, tout, relerr, 1e-6f, iflag, r.gerror.data(), r.work.data(), r.iwork, &d);
    EXPECT_EQ(iflag, 4);
    EXPECT_GT(t, t_stop);
    EXPECT_GT(d.calls, 18000);
    EXPECT_NEAR(y[0], std::cos(static_cast<double>(t)), 1e-3);
  }
  // A vanishing solution with a pure relative test; going on without abserr > 0 is invalid.
  {
    run r(1);
    float y[1] = {0.0f};
    float t = 0.0f, relerr = 1e-4f;
    int32_t iflag = 1;
    gerk(still, one, y, t, 1.0f, relerr, 0.0f, iflag, r.gerror.data(), r.work.data(), r.iwork, nullptr);
    EXPECT_EQ(iflag, 5);
    gerk(still, one, y, t, 1.0f, relerr, 0.0f, iflag, r.gerror.data(), r.work.data(), r.iwork, nullptr);
    EXPECT_EQ(iflag, 7);
    iflag = 5;
    gerk(still, one, y, t, 1.0f, relerr, 1e-6f, iflag, r.gerror.data(), r.work.data(), r.iwork, nullptr);
    EXPECT_EQ(iflag, 2);
    EXPECT_EQ(y[0], 0.0f);
  }
  // A singularity: the step falls below the smallest allowed; the same call again is invalid.
  {
    run r(1);
    float y[1] = {1.0f};
    float t = 0.0f, relerr = 1e-4f;
    int32_t iflag = 1;
    gerk(blow_up, one, y, t, 2.0f, relerr, 1e-6f, iflag, r.gerror.data(), r.work.data(), r.iwork, nullptr);
    EXPECT_EQ(iflag, 6);
    EXPECT_GT(t, 0.99f);
    EXPECT_LT(t, 1.0f);
    EXPECT_GT(y[0], 1000.0f);  // close to the pole (the error near it grows without bound)
    gerk(blow_up, one, y, t, 2.0f, relerr, 1e-6f, iflag, r.gerror.data(), r.work.data(), r.iwork, nullptr);
    EXPECT_EQ(iflag, 7);
  }
  // Start at the end point: nothing to integrate.
  {
    decay_data d{1.0f, 0};
    run r(1);
    float y[1] = {2.0f};
    float t = 1.5f, relerr = 1e-4f;
    int32_t iflag = 1;
    gerk(decay, one, y, t, 1.5f, relerr, 1e-6f, iflag, r.gerror.data(), r.work.data(), r.iwork, &d);
    EXPECT_EQ(iflag, 2);
    EXPECT_EQ(y[0], 2.0f);
    EXPECT_EQ(r.gerror[0], 0.0f);
  }
}

}  // namespace
