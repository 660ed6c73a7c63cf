// Turns a fuzzer's bytes into the inputs drav finds hardest: sizes, and values
// biased towards NaN, +-Inf, signed zeros, subnormals, the ends of the double
// range, sentinels far from any answer, ties, runs in sorted and zig-zag order
// and clusters within a few ulps of one another; and users' sorted data with
// masked entries, offsets, near-converged iterates and huge values.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "bit_cast.h"
#include "bits.h"
#include "input_orders.h"
#include "splitmix.h"

namespace drav::fuzz {

using Vec = std::vector<double>;

using drav::test::bits;

// The fuzzer's bytes, read front to back. Once they run out, a generator seeded
// by them goes on, so that a short input can still describe a long vector and
// the same bytes always describe the same one.
class FuzzInput {
   public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
        std::uint64_t state = 0x9e3779b97f4a7c15ULL ^ size;
        for (std::size_t i = 0; i < size; ++i) {
            state = (state ^ data[i]) * 0x100000001b3ULL;
        }
        rest_.state = state;
    }

    std::uint8_t byte() {
        if (pos_ < size_) {
            return data_[pos_++];
        }
        return static_cast<std::uint8_t>(rest_.next() >> 56);
    }

    std::uint64_t word() {
        std::uint64_t w = 0;
        for (int k = 0; k < 8; ++k) {
            w = (w << 8) | byte();
        }
        return w;
    }

   private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    drav::test::SplitMix64 rest_;
};

// Mostly the small sizes where the search's corner cases live; now and then up
// to about a thousand values.
inline std::size_t drawSize(FuzzInput& in) {
    const std::uint8_t s = in.byte();
    if (s < 224) {
        return s % 17;
    }
    return 17 + ((static_cast<std::size_t>(s & 31) << 5) | (in.byte() & 31));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kMinNormal = std::numeric_limits<double>::min();
constexpr double kEps = std::numeric_limits<double>::epsilon();

// Values that end, overflow or cancel the search's sums.
inline constexpr double kSpecials[] = {kNaN,       -kNaN,       kInf,
                                       -kInf,      0.0,         -0.0,
                                       kTiny,      -kTiny,      0x1.ffffffffffffep-1023,
                                       kMinNormal, -kMinNormal, 1e-300,
                                       -1e-300,    1e300,       -1e300,
                                       kMax,       -kMax,       kMax / 2,
                                       -1e15,      1e15,        -1e17,
                                       1e17,       1.0,         -1.0,
                                       0.5,        2.0,         3.0,
                                       0.1,        0.2,         0.3,
                                       1e-16,      1.0 + kEps,  1.0 - kEps / 2,
                                       -2.0,       1e154,       -1e154,
                                       1e-154,     4.0};
inline constexpr std::size_t kSpecialCount = sizeof(kSpecials) / sizeof(kSpecials[0]);

// Ascending in the order of the bit patterns (input_orders.h: sortByBits),
// which needs no order of NaNs.
inline void sortAscending(Vec& v) { drav::test::sortByBits(v); }

inline Vec zigZag(Vec v) {
    sortAscending(v);
    return drav::test::zigZag(v);
}

inline Vec organPipe(Vec v) {
    sortAscending(v);
    return drav::test::organPipe(v);
}

inline double stepUlps(double v, int steps) {
    for (int k = 0; k < steps; ++k) {
        v = std::nextafter(v, kInf);
    }
    for (int k = 0; k > steps; --k) {
        v = std::nextafter(v, -kInf);
    }
    return v;
}

// Draws values on one scale: the first side's values a = p, or the second
// side's b = -q, so that a pool shared by both sides makes ties across them.
class ValueSource {
   public:
    explicit ValueSource(FuzzInput& in) : in_(in) {}

    double draw() {
        const std::uint8_t k = in_.byte();
        double v;
        if (k < 72) {
            v = kSpecials[k % kSpecialCount];
        } else if (k < 136) {
            // Small decimals: the inputs where rounding decides the branches.
            static constexpr double kScale[] = {1.0, 10.0, 100.0, 1000.0};
            v = static_cast<double>(static_cast<std::int8_t>(in_.byte())) / kScale[k % 4];
        } else if (k < 168 && !pool_.empty()) {
            v = pick();  // a tie
        } else if (k < 216 && !pool_.empty()) {
            v = stepUlps(pick(), static_cast<int>(in_.byte() % 9) - 4);  // a few ulps away
        } else if (k < 232) {
            v = static_cast<double>(static_cast<std::int16_t>(in_.word() >> 48)) *
                std::ldexp(1.0, static_cast<int>(in_.byte() % 64) - 32);
        } else {
            v = drav::kernel::bitCast<double>(in_.word());  // any pattern, NaN payloads included
        }
        pool_.push_back(v);
        return v;
    }

    // A vector of `size` values in the order the next byte chooses.
    Vec drawVector(std::size_t size) { return drawVector(size, in_.byte()); }

    // The same with the order byte already read.
    Vec drawVector(std::size_t size, std::uint8_t order) {
        Vec v(size);
        for (double& e : v) {
            e = draw();
        }
        switch (order % 8) {
            case 1:
                sortAscending(v);
                break;
            case 2:
                sortAscending(v);
                std::reverse(v.begin(), v.end());
                break;
            case 3:
                v = zigZag(std::move(v));
                break;
            case 4:
                v = organPipe(std::move(v));
                break;
            default:
                break;  // as drawn
        }
        return v;
    }

   private:
    double pick() { return pool_[in_.byte() % pool_.size()]; }

    FuzzInput& in_;
    Vec pool_;
};

// b = -q on the second side, q = -0.0 - b: exact, zeros and NaNs included.
inline Vec negated(const Vec& b) {
    Vec q(b.size());
    for (std::size_t j = 0; j < b.size(); ++j) {
        q[j] = -0.0 - b[j];
    }
    return q;
}

// The kernel's inputs p and q from a fuzzer's bytes: m, n, then p's values
// and b = -q's values, each vector in an order of its own.
struct KernelInput {
    Vec p;
    Vec q;
};

// Users' data in sorted order, the shapes whose decisions the accelerated
// search's bound proves least often: Gaussian-like values (multiples of 2^-13
// in [-4, 4), b = -q moved up by 0.3) or one of
//   an offset: p + C and b + C, C = 1e6, 1e9 or 1e12, as time stamps are;
//   a near-converged iterate: x >= 0, y >= 0 with sum x = sum y (y's positive
//     entries are x's), about half of each side 0, plus 1e-12 times the noise;
//   huge values: times 2^E, E from 1000 to 1020;
//   clustered values: 1 + k 2^-52, k < 2^20 (or a few ulps apart),
//   dense values, neighbours an ulp or two apart: base + k ulp with k below
//     2 (m + n), the base 1, 1.7e9 (time stamps), 2^52 or 2^53 (downwards),
// each side then sorted ascending, descending, zig-zag or organ-pipe, and
// masked entries (q = -1e15 or -1e17, p the same) put at random positions of
// p, of q or of both after sorting, where the user's data had them. The bytes:
// kind, order of p, order of b, mask, then what each needs.
inline KernelInput drawShapedInput(FuzzInput& in, std::size_t m, std::size_t n) {
    const std::uint8_t kind = in.byte() % 6;
    const std::uint8_t orderP = in.byte();
    const std::uint8_t orderB = in.byte();
    const std::uint8_t mask = in.byte();
    const auto gaussianLike = [&] {
        return static_cast<double>(static_cast<std::int16_t>(in.word() >> 48)) * 0x1p-13;
    };
    Vec p(m);
    Vec b(n);
    if (kind == 3) {  // near-converged
        const std::size_t positives = std::min(m, n) / 2;
        for (std::size_t i = 0; i < positives; ++i) {
            p[i] = std::fabs(gaussianLike()) + 0x1p-13;
        }
        // y's positive entries are x's, rotated; b = -y.
        for (std::size_t j = 0; j < positives; ++j) {
            b[j] = -p[(j + in.byte()) % positives];
        }
        for (double& v : p) {
            v += 1e-12 * gaussianLike();
        }
        for (double& v : b) {
            v += 1e-12 * gaussianLike();
        }
    } else if (kind == 5) {  // dense
        static constexpr double kBases[] = {1.0, 1.7e9, 0x1p52, 0x1p53};
        static constexpr double kUlps[] = {kEps, 0x1p-22, 1.0, -1.0};
        const std::uint8_t which = in.byte() % 4;
        const std::uint64_t range = 2 * (m + n) + 1;
        const auto dense = [&] {
            return kBases[which] + static_cast<double>(in.word() % range + 1) * kUlps[which];
        };
        for (double& v : p) {
            v = dense();
        }
        for (double& v : b) {
            v = dense();
        }
    } else if (kind == 4) {  // clustered
        const bool wide = in.byte() % 2 == 0;
        const auto clustered = [&] {
            const std::uint64_t k = wide ? in.word() % (1u << 20) : in.byte() % 9;
            return 1.0 + static_cast<double>(k) * kEps;
        };
        for (double& v : p) {
            v = clustered();
        }
        for (double& v : b) {
            v = clustered();
        }
    } else {
        static constexpr double kOffsets[] = {1e6, 1e9, 1e12};
        const double offset = kind == 1 ? kOffsets[in.byte() % 3] : 0.0;
        const double scale = kind == 2 ? std::ldexp(1.0, 1000 + in.byte() % 21) : 1.0;
        for (double& v : p) {
            v = (gaussianLike() + offset) * scale;
        }
        for (double& v : b) {
            v = (gaussianLike() + 0.3 + offset) * scale;
        }
    }
    const auto arrange = [](Vec& v, std::uint8_t order) {
        sortAscending(v);
        switch (order % 4) {
            case 1:
                std::reverse(v.begin(), v.end());
                break;
            case 2:
                v = zigZag(std::move(v));
                break;
            case 3:
                v = organPipe(std::move(v));
                break;
            default:
                break;
        }
    };
    arrange(p, orderP);
    arrange(b, orderB);
    // Masks: none, p, q or both; one entry, or a few in every hundred.
    const auto maskSome = [&](Vec& v, double masked) {
        if (v.empty()) {
            return;
        }
        const std::size_t count = 1 + in.byte() % (1 + v.size() / 50);
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t at = ((static_cast<std::size_t>(in.byte()) << 8) | in.byte());
            v[at % v.size()] = masked;
        }
    };
    const double sentinel = mask & 4 ? 1e17 : 1e15;
    if (mask & 1) {
        maskSome(p, -sentinel);
    }
    if (mask & 2) {
        maskSome(b, sentinel);  // q = -b = -sentinel
    }
    return {p, negated(b)};
}

// The kernel's inputs from a fuzzer's bytes: m, n, then p's values and b =
// -q's values, each vector in an order of its own. With shapes, an order byte
// of p of 5, 6 or 7 (which would leave p as drawn, as 0 does) draws users'
// sorted data of drawShapedInput instead; those three alone, so that the
// inputs grown so far read as they did.
inline KernelInput drawKernelInput(const std::uint8_t* data, std::size_t size,
                                   bool shapes = false) {
    FuzzInput in(data, size);
    const std::size_t m = drawSize(in);
    const std::size_t n = drawSize(in);
    const std::uint8_t orderP = in.byte();
    if (shapes && orderP >= 5 && orderP <= 7) {
        return drawShapedInput(in, m, n);
    }
    ValueSource values(in);
    KernelInput k;
    k.p = values.drawVector(m, orderP);
    k.q = negated(values.drawVector(n));
    return k;
}

inline void printVector(const char* name, const Vec& v) {
    std::fprintf(stderr, "%s (%zu) =", name, v.size());
    for (const double e : v) {
        std::fprintf(stderr, " %a", e);
    }
    std::fprintf(stderr, "\n");
}

}  // namespace drav::fuzz
