// The global generator: recurrence, derived values and ranges.

#include <gtest/gtest.h>

#include "math/kmath.h"

using namespace kx;

namespace {

// Every test sets the state it needs; this puts the global back afterwards so
// test order does not matter.
class RandomTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = RandomState; }
  void TearDown() override { RandomState = saved_; }

 private:
  uint32_t saved_ = 0;
};

TEST_F(RandomTest, FirstValuesFromZero) {
  RandomState = 0;
  EXPECT_EQ(RandomFloat(), 0x1p-32f);
  EXPECT_EQ(RandomState, 1u);
  EXPECT_EQ(RandomFloat(), static_cast<float>(134775814 * 0x1p-32));
  EXPECT_EQ(RandomState, 134775814u);
  RandomFloat();
  EXPECT_EQ(RandomState, 3698175007u);  // 134775814 * 134775813 + 1 mod 2^32
}

TEST_F(RandomTest, ValueAfterSettingTheSeed) {
  RandomState = 7;
  EXPECT_EQ(RandomFloat(), static_cast<float>(943430692 * 0x1p-32));  // 7 * 134775813 + 1
}

TEST_F(RandomTest, FloatStaysBelowOne) {
  RandomState = 0x4D60AE66u;  // the next state is 0xFFFFFFFF
  const float r = RandomFloat();
  EXPECT_EQ(RandomState, 0xFFFFFFFFu);
  EXPECT_LT(r, 1.0f);
  EXPECT_GT(r, 0.9999999f);
}

TEST_F(RandomTest, IntTakesHighWordOfProduct) {
  // State 0xDEADBEEF advances to 1599076012 (about 0.3723 of 2^32).
  struct Case { int32_t n, expected; };
  const Case cases[] = {{1, 0}, {3, 1}, {1000, 372}, {2147483647, 799538005}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    RandomState = 0xDEADBEEFu;
    EXPECT_EQ(RandomInt(c.n), c.expected);
    EXPECT_EQ(RandomState, 1599076012u);
  }
}

TEST_F(RandomTest, IntSharesTheSequenceWithFloat) {
  RandomState = 0;
  RandomInt(5);
  RandomInt(5);
  EXPECT_EQ(RandomState, 134775814u);
  EXPECT_EQ(RandomFloat(), static_cast<float>(3698175007u * 0x1p-32));
}

TEST_F(RandomTest, IntStaysInRange) {
  RandomState = 12345;
  for (int32_t n : {1, 2, 7, 100, 65536}) {
    for (int i = 0; i < 2000; ++i) {
      const int32_t r = RandomInt(n);
      ASSERT_GE(r, 0);
      ASSERT_LT(r, n);
    }
  }
}

TEST_F(RandomTest, Around) {
  RandomState = 0xA6B05733u;  // next state 0x80000000: RandomFloat() = 0.5
  EXPECT_EQ(RandomAround(5, 2), 5.0f);
  RandomState = 0;  // RandomFloat() = 2^-32: the low end
  EXPECT_NEAR(RandomAround(5, 2), 3.0f, 1e-6f);

  RandomState = 99;
  for (int i = 0; i < 2000; ++i) {
    const float r = RandomAround(-1, 0.25f);
    ASSERT_GE(r, -1.25f);
    ASSERT_LE(r, -0.75f);
  }
}

}  // namespace

// The jump ahead lands where the steps one at a time do.
TEST_F(RandomTest, AdvanceAgreesWithTheStepsOneAtATime) {
  const uint64_t counts[] = {0, 1, 2, 3, 4, 7, 64, 1000, 87380, 65537 * 3};
  for (uint32_t start : {0u, 1u, 4242u, 0xFFFFFFFFu})
    for (uint64_t steps : counts)
      EXPECT_EQ(AdvanceRandom(start, steps), AdvanceRandomPlain(start, steps)) << start << " " << steps;
  RandomState = 0;
  RandomFloat();
  RandomFloat();
  EXPECT_EQ(AdvanceRandom(0, 2), RandomState);
  EXPECT_EQ(AdvanceRandom(0, uint64_t(1) << 32), 0u) << "the sequence has the full period";
}
