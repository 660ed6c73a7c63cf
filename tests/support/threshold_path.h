// How a call reached its outputs, printed by name in test failures.
#pragma once

#include <ostream>

#include "clip_outcome.h"

namespace drav::kernel {

inline const char* nameOf(ThresholdPath path) {
    switch (path) {
        case ThresholdPath::fastCheck:
            return "fastCheck";
        case ThresholdPath::exactCheck:
            return "exactCheck";
        case ThresholdPath::exactThreshold:
            return "exactThreshold";
    }
    return "?";
}

inline void PrintTo(ThresholdPath path, std::ostream* os) { *os << nameOf(path); }

}  // namespace drav::kernel
