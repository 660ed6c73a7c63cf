// The differential harness of the searches' tests: the kernel's search run
// under a tuning from scratch of garbage, its result held to the plain
// search's to the bit and its path (the bounds and the values scanned) to a
// reference run's, with failures that print both; and the table of users'
// sorted data both test programs run. search_differential_test.cpp holds the
// fast search to the plain one under every tuning, accelerated_search_test.cpp
// the accelerated search.
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "accelerated_search.h"
#include "same_bits.h"
#include "same_search.h"
#include "search.h"
#include "search_rule.h"
#include "value_families.h"

namespace drav::test {

inline constexpr kernel::Count kAll = std::numeric_limits<kernel::Count>::max();

// A tuning of the kernel's search with its name; with work, the scratch has
// work arrays, as thresholdClip's has.
struct NamedTuning {
    const char* name;
    kernel::SearchTuning tuning;
    bool work = false;
};

struct Searched {
    kernel::SearchResult r;
    kernel::SearchProgress progress;
};

inline Searched searchWith(const Vec& p, const Vec& q, const kernel::SearchTuning& tuning,
                           bool work = false, kernel::AcceleratedStats* stats = nullptr) {
    GarbageScratch scratch(p.size(), q.size());
    Searched s;
    s.r = kernel::thresholdSearch(p.data(), q.data(), p.size(), q.size(), scratch.view(work),
                                  tuning, &s.progress, stats);
    return s;
}

// Every field of the results the same (same_search.h), or both printed.
inline ::testing::AssertionResult sameSearch(const kernel::SearchResult& plain,
                                             const kernel::SearchResult& other) {
    if (sameSearchResult(plain, other)) {
        return ::testing::AssertionSuccess();
    }
    const auto line = [](const kernel::SearchResult& r) {
        return "sq " + show({r.sq}) + " k1 " + std::to_string(r.committed.k1) + " s1 " +
               show({r.committed.s1}) + " k2 " + std::to_string(r.committed.k2) + " s2 " +
               show({r.committed.s2}) + " last lower pivot " + show({r.lowerPivot});
    };
    return ::testing::AssertionFailure()
           << "plain: " << line(plain) << "\n  other: " << line(other);
}

inline ::testing::AssertionResult sameProgress(const kernel::SearchProgress& a,
                                               const kernel::SearchProgress& b) {
    if (bits(a.lo) == bits(b.lo) && bits(a.hi) == bits(b.hi) && a.scanned == b.scanned) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "lo " << a.lo << " / " << b.lo << ", hi " << a.hi << " / " << b.hi << ", scanned "
           << a.scanned << " / " << b.scanned;
}

// Users' sorted data (value_families.h: masked entries at random positions,
// offsets, a near-converged iterate, huge and clustered values): one case of
// the tables of both test programs.
struct ShapeCase {
    Shape shape;
    Order order;
    kernel::Count m, n;
};

inline std::string caseName(const ShapeCase& c) {
    return std::string(name(c.shape)) + "_" + name(c.order) + "_" + std::to_string(c.m) + "_" +
           std::to_string(c.n);
}

inline void PrintTo(const ShapeCase& c, std::ostream* os) { *os << caseName(c); }

}  // namespace drav::test
