// Stands in for the rational oracle in builds without GMP (the MinGW-w64 cross
// build: Debian has no GMP for it). Every test that needs the oracle skips
// itself first with DRAV_SKIP_WITHOUT_RATIONAL_ORACLE, so this fails only a
// test that forgot to.

#include "rational_projection.h"

namespace drav::test {

::testing::AssertionResult withinProjectionBound(const std::vector<double>&,
                                                 const std::vector<double>&,
                                                 const std::vector<double>&,
                                                 const std::vector<double>&) {
    return ::testing::AssertionFailure()
           << "the exact rational oracle needs GMP, which this build lacks";
}

}  // namespace drav::test
