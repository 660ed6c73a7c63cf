// The vectorized output pass against the reference one: the same outputs and the
// same balance, bit for bit, on every kind of value and threshold.

#include "output_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "processor.h"
#include "same_bits.h"

namespace {

using drav::kernel::Count;
using drav::kernel::SideBalance;
using drav::test::bits;
using drav::test::sameBits;
using Vec = std::vector<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

::testing::AssertionResult sameBalance(const SideBalance& a, const SideBalance& b) {
    // The doubles are compared by their bits because == would reject two equal NaN sums and accept
    // +0.0 for -0.0.
    if (bits(a.sum) == bits(b.sum) && a.positives == b.positives &&
        bits(a.largest) == bits(b.largest) && bits(a.smallest) == bits(b.smallest) &&
        a.finite == b.finite) {
        return ::testing::AssertionSuccess();
    }
    // Streams print six significant digits by default, so two values that differ only in their
    // last bits can look equal in this message.
    return ::testing::AssertionFailure()
           << "sum " << a.sum << " / " << b.sum << ", positives " << a.positives << " / "
           << b.positives << ", largest " << a.largest << " / " << b.largest << ", smallest "
           << a.smallest << " / " << b.smallest << ", finite " << a.finite << " / " << b.finite;
}

// The shapes of the vectorized pass this processor runs: two values per
// instruction, and four where it has AVX2.
std::vector<bool> shapes() {
    return drav::kernel::processorHasAvx2() ? std::vector<bool>{false, true}
                                            : std::vector<bool>{false};
}

// Runs one input through both sides at each shape. The reference call rewrites plain each time, so
// each sameBits check must come before the next reference call.
void expectSamePass(const Vec& in, double tau) {
    // The fills differ, -1.0 here and -2.0 in fast, so a place that neither pass writes shows up
    // as a mismatch instead of passing unnoticed.
    Vec plain(in.size(), -1.0);
    for (const bool avx2 : shapes()) {
        SCOPED_TRACE(avx2 ? "four values at a time" : "two values at a time");
        Vec fast(in.size(), -2.0);
        EXPECT_TRUE(sameBalance(
            drav::kernel::clipFirstReference(in.data(), plain.data(), in.size(), tau),
            drav::kernel::clipFirstVectorized(in.data(), fast.data(), in.size(), tau, avx2)))
            << "first side";
        EXPECT_TRUE(sameBits(plain, fast)) << "x";
        // Filled again so that a place the second side leaves unwritten cannot keep its value from
        // the first side.
        fast.assign(in.size(), -2.0);
        EXPECT_TRUE(sameBalance(
            drav::kernel::clipSecondReference(in.data(), plain.data(), in.size(), tau),
            drav::kernel::clipSecondVectorized(in.data(), fast.data(), in.size(), tau, avx2)))
            << "second side";
        EXPECT_TRUE(sameBits(plain, fast)) << "y";
    }
    // Here fast only takes the outputs and is not compared; the check is on the returned balances.
    Vec fast(in.size(), -2.0);
    // The balance alone, no output written.
    EXPECT_TRUE(
        sameBalance(drav::kernel::clipFirstVectorized(in.data(), fast.data(), in.size(), tau),
                    drav::kernel::balanceFirst(in.data(), in.size(), tau)))
        << "first side's balance";
    EXPECT_TRUE(
        sameBalance(drav::kernel::clipSecondVectorized(in.data(), fast.data(), in.size(), tau),
                    drav::kernel::balanceSecond(in.data(), in.size(), tau)))
        << "second side's balance";
}

TEST(OutputPass, VectorizedAndBalanceAloneSameAsReference) {
    // The fixed seed makes a failing trial number repeatable with the same standard library.
    std::mt19937_64 rng(31);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> exponent(-300.0, 300.0);
    const double specials[] = {
        kNaN,   -kNaN,   kInf, -kInf, 0.0, -0.0, std::numeric_limits<double>::max(),
        5e-324, -5e-324, 1.0};
    const double taus[] = {0.0, -0.0, 0.3, -0.7, 1e300, -1e300, kNaN, kInf, -kInf, 5e-324};
    // Trials 0 to 139 go through lengths 0 to 13 ten times, so trial 17 has length 3 and trial 14
    // is empty; later ones draw a length from 0 to 2999.
    for (int trial = 0; trial < 400; ++trial) {
        // Every length up to 13 (each remainder after the groups of four), some longer.
        const Count len = trial < 140 ? trial % 14 : rng() % 3000;
        Vec in(len);
        for (double& v : in) {
            const unsigned pick = rng() % 16;
            // About one value in 16 is a special and one in 16 has a magnitude between 1e-300 and
            // 1e300; the rest are near zero, where signs and the comparison with tau vary.
            v = pick == 0   ? specials[rng() % std::size(specials)]
                : pick == 1 ? (rng() & 1 ? 1.0 : -1.0) * std::pow(10.0, exponent(rng))
                            : gauss(rng);
            if (trial % 3 == 0 && std::isnan(v)) {
                v = 0.5;  // some inputs without NaN, so that sums stay numbers
            }
        }
        // Odd trials take a listed threshold and even ones a random one. The NaN-free inputs come
        // every third trial, so they meet both: trial 3 a listed tau, trial 6 a random one.
        const double tau = trial % 2 ? taus[rng() % std::size(taus)] : gauss(rng);
        // std::to_string keeps six decimals, so a tau of 5e-324 reads 0.000000; the trial number
        // is what identifies the case.
        SCOPED_TRACE("trial " + std::to_string(trial) + ", length " + std::to_string(len) +
                     ", tau " + std::to_string(tau));
        expectSamePass(in, tau);
    }
}

}  // namespace
