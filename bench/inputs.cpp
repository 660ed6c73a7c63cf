// The input families: random values in random order, and ordered values.

#include "inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

namespace drav::bench {
namespace {

using Engine = std::mt19937_64;

// How many of size values go to p.
std::size_t firstCount(Family f, std::size_t size) {
    switch (f) {
        case Family::fewFirst:
            return std::max<std::size_t>(1, size / 64);
        case Family::fewSecond:
            return size - std::max<std::size_t>(1, size / 64);
        default:
            return size / 2;
    }
}

std::function<double(Engine&)> valueDistribution(Family f) {
    switch (f) {
        case Family::uniform:
            return [d = std::uniform_real_distribution<double>(-1.0, 1.0)](Engine& e) mutable {
                return d(e);
            };
        case Family::ties:
            return [d = std::uniform_int_distribution<int>(-8, 8)](Engine& e) mutable {
                return static_cast<double>(d(e));
            };
        case Family::mixed:
            return [d = std::uniform_real_distribution<double>(-6.0, 6.0),
                    sign = std::bernoulli_distribution(0.5)](Engine& e) mutable {
                const double magnitude = std::pow(10.0, d(e));
                return sign(e) ? magnitude : -magnitude;
            };
        default:
            return [d = std::normal_distribution<double>(0.0, 1.0)](Engine& e) mutable {
                return d(e);
            };
    }
}

// Both sides of the search (p and -q) in the family's order.
void order(Family f, std::vector<double>& side, Engine& engine) {
    switch (f) {
        case Family::ascending:
            std::sort(side.begin(), side.end());
            break;
        case Family::descending:
            std::sort(side.begin(), side.end(), std::greater<>());
            break;
        case Family::organPipe: {
            std::sort(side.begin(), side.end());
            // Even ranks rise to the middle, odd ranks fall from it.
            std::vector<double> rise;
            std::vector<double> fall;
            for (std::size_t k = 0; k < side.size(); ++k) {
                (k % 2 == 0 ? rise : fall).push_back(side[k]);
            }
            std::vector<double> pipe = std::move(rise);
            pipe.insert(pipe.end(), fall.rbegin(), fall.rend());
            side = std::move(pipe);
            break;
        }
        case Family::zigZag: {
            std::sort(side.begin(), side.end());
            std::vector<double> zigzag;
            zigzag.reserve(side.size());
            for (std::size_t low = 0, high = side.size(); low < high;) {
                zigzag.push_back(side[low++]);
                if (low < high) {
                    zigzag.push_back(side[--high]);
                }
            }
            side = std::move(zigzag);
            break;
        }
        case Family::nearlySorted: {
            std::sort(side.begin(), side.end());
            if (side.size() < 2) {
                break;
            }
            std::uniform_int_distribution<std::size_t> at(0, side.size() - 1);
            for (std::size_t k = 0; k < std::max<std::size_t>(1, side.size() / 200); ++k) {
                std::swap(side[at(engine)], side[at(engine)]);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

const std::vector<Family>& allFamilies() {
    static const std::vector<Family> families = {
        Family::gaussian,  Family::uniform,   Family::ties,        Family::mixed,
        Family::fewFirst,  Family::fewSecond, Family::ascending,   Family::descending,
        Family::organPipe, Family::zigZag,    Family::nearlySorted};
    return families;
}

std::string name(Family f) {
    switch (f) {
        case Family::gaussian:
            return "gaussian";
        case Family::uniform:
            return "uniform";
        case Family::ties:
            return "ties";
        case Family::mixed:
            return "mixed";
        case Family::fewFirst:
            return "m<<n";
        case Family::fewSecond:
            return "m>>n";
        case Family::ascending:
            return "ascending";
        case Family::descending:
            return "descending";
        case Family::organPipe:
            return "organ-pipe";
        case Family::zigZag:
            return "zig-zag";
        case Family::nearlySorted:
            return "nearly sorted";
    }
    return "?";
}

bool isOrdered(Family f) {
    return f == Family::ascending || f == Family::descending || f == Family::organPipe ||
           f == Family::zigZag || f == Family::nearlySorted;
}

std::vector<Problem> makeProblems(Family f, std::size_t size, std::size_t count,
                                  std::uint64_t seed) {
    Engine engine(seed);
    auto draw = valueDistribution(f);
    const std::size_t m = firstCount(f, size);
    std::vector<Problem> problems(count);
    for (Problem& pr : problems) {
        pr.p.resize(m);
        pr.q.resize(size - m);
        for (double& v : pr.p) {
            v = draw(engine);
        }
        for (double& v : pr.q) {
            v = draw(engine);
        }
        order(f, pr.p, engine);
        // The second side is -q: order it, then negate back.
        for (double& v : pr.q) {
            v = -v;
        }
        order(f, pr.q, engine);
        for (double& v : pr.q) {
            v = -v;
        }
    }
    return problems;
}

std::string sizeLabel(std::size_t size) {
    const int e = static_cast<int>(std::floor(std::log10(static_cast<double>(size))));
    const double mantissa = static_cast<double>(size) / std::pow(10.0, e);
    char buf[32];
    if (mantissa == 1.0) {
        std::snprintf(buf, sizeof buf, "1e%d", e);
    } else {
        std::snprintf(buf, sizeof buf, "%ge%d", mantissa, e);
    }
    return buf;
}

}  // namespace drav::bench
