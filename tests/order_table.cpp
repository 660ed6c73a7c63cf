// Making the order table's inputs, digesting outputs, reading and writing the
// table. Integer arithmetic only, up to the one division that makes each value.

#include "order_table.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "bit_cast.h"
#include "input_orders.h"
#include "table_file.h"

namespace drav::test {
namespace {

using Ints = std::vector<std::int64_t>;

// The least m and n of a case (makeInputs needs room for its tied values).
constexpr std::uint64_t kLeast = 200;

// Knuth's MMIX LCG; the top 31 bits of each state.
struct Lcg {
    std::uint64_t state;
    std::int64_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::int64_t>(state >> 33);
    }
    // Uniform enough in [lo, hi] for the small ranges here.
    std::int64_t between(std::int64_t lo, std::int64_t hi) { return lo + next() % (hi - lo + 1); }
};

void arrange(Lcg& g, Ints& v, InputOrder order) {
    if (order == InputOrder::random) {
        for (std::size_t i = v.size(); i > 1; --i) {
            const auto j = g.between(0, static_cast<std::int64_t>(i) - 1);
            std::swap(v[i - 1], v[static_cast<std::size_t>(j)]);
        }
        return;
    }
    std::sort(v.begin(), v.end());
    shapeSorted(v, order == InputOrder::descending  ? Order::descending
                   : order == InputOrder::organPipe ? Order::organPipe
                   : order == InputOrder::zigZag    ? Order::zigZag
                                                    : Order::ascending);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && a < 0); }

std::int64_t gcd(std::int64_t a, std::int64_t b) {
    return b == 0 ? (a < 0 ? -a : a) : gcd(b, a % b);
}

// The tied kind, in units of 1 / unit: integers but for t0, a decimal of 50
// to 150 in magnitude that is not a multiple of 1/4 (so that a count times t0
// rounds), once on the first side. F(t0) = 0 exactly: the first side's K
// integers above t0 and the second side's L integers below it, all within 20
// of t0, sum to (K + L) t0 (K + L is chosen so that this is an integer). Every
// other value lies up to 400 below t0 on the first side and up to 400 above
// it on the second, where it adds to neither. So the decision at t0 is zero
// but for rounding: its sums of integers are exact, w rounds where t0 joins
// it, and the products c1 t0 and c2 t0 are about as large as the sums, so
// that how each of them is rounded can decide the branch.
void makeTied(Lcg& g, std::int64_t unit, Ints& a, Ints& b) {
    constexpr std::int64_t kNear = 20;
    constexpr std::int64_t kFar = 400;
    std::int64_t t0 = 0;
    do {
        t0 = g.between(50 * unit, 150 * unit) * (g.between(0, 1) == 0 ? 1 : -1);
    } while (unit / gcd(t0, unit) % 5 != 0);
    const std::int64_t f = floorDiv(t0, unit);  // the integers below t0 are <= f
    const std::int64_t step = unit / gcd(t0, unit);
    const auto m = static_cast<std::int64_t>(a.size());
    const auto n = static_cast<std::int64_t>(b.size());
    std::int64_t k = 0, l = 0, target = 0;
    for (;;) {
        k = g.between(1, (m - 1) / 2);
        l = g.between(1, n / 2);
        l += (step - (k + l) % step) % step;
        target = (k + l) * t0 / unit;  // the sum of the K + L integers
        if (l < n && k * (f + 1) + l * (f + 1 - kNear) <= target &&
            target <= k * (f + kNear) + l * f)
            break;
    }
    Ints above(static_cast<std::size_t>(k)), below(static_cast<std::size_t>(l));
    std::int64_t sum = 0;
    for (std::int64_t& v : above)
        sum += v = g.between(f + 1, f + kNear);
    for (std::int64_t& v : below)
        sum += v = g.between(f + 1 - kNear, f);
    // Moves values within their ranges until the sum is the target.
    std::int64_t left = target - sum;
    for (std::int64_t& v : above) {
        const std::int64_t move =
            left > 0 ? std::min(left, f + kNear - v) : std::max(left, f + 1 - v);
        v += move;
        left -= move;
    }
    for (std::int64_t& v : below) {
        const std::int64_t move =
            left > 0 ? std::min(left, f - v) : std::max(left, f + 1 - kNear - v);
        v += move;
        left -= move;
    }
    std::size_t i = 0, j = 0;
    a[i++] = t0;
    for (const std::int64_t v : above)
        a[i++] = v * unit;
    while (i < a.size())
        a[i++] = g.between(f + 1 - kFar, f) * unit;
    for (const std::int64_t v : below)
        b[j++] = v * unit;
    while (j < b.size())
        b[j++] = g.between(f + 1, f + kFar) * unit;
}

std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

const InputOrder kOrders[] = {InputOrder::ascending, InputOrder::descending, InputOrder::organPipe,
                              InputOrder::zigZag, InputOrder::random};

bool parseOrder(const std::string& word, InputOrder& order) {
    for (const InputOrder o : kOrders) {
        if (word == orderName(o)) {
            order = o;
            return true;
        }
    }
    return false;
}

bool parseUnsigned(const std::string& w, int base, std::uint64_t& out) {
    char* end = nullptr;
    out = std::strtoull(w.c_str(), &end, base);
    return !w.empty() && w[0] != '-' && *end == '\0';
}

bool parseIndex(const std::string& w, std::int64_t& out) {
    char* end = nullptr;
    out = std::strtoll(w.c_str(), &end, 10);
    return !w.empty() && *end == '\0' && out >= -1;
}

bool parseLine(const std::string& line, OrderCase& c) {
    std::vector<std::vector<std::string>> fields;
    for (const std::string& f : drav::test::fields(line)) {
        fields.push_back(words(f));
    }
    if (fields.size() != 4 || fields[0].size() != 6 || fields[1].size() != 2 ||
        fields[2].size() != 1 || fields[3].size() != 4) {
        return false;
    }
    const std::vector<std::string>& in = fields[0];
    std::uint64_t unit = 0;
    if (!parseOrder(in[0], c.order) || !parseUnsigned(in[1], 10, unit) ||
        (unit != 10 && unit != 100) || (in[2] != "tied" && in[2] != "free") ||
        !parseUnsigned(in[3], 10, c.m) || !parseUnsigned(in[4], 10, c.n) || c.m < kLeast ||
        c.n < kLeast || !parseUnsigned(in[5], 10, c.seed)) {
        return false;
    }
    c.unit = static_cast<int>(unit);
    c.tied = in[2] == "tied";
    OutputDigest& d = c.expected;
    return parseUnsigned(fields[1][0], 10, d.positiveX) &&
           parseUnsigned(fields[1][1], 10, d.positiveY) &&
           parseUnsigned(fields[2][0], 16, d.digest) && parseIndex(fields[3][0], d.firstX) &&
           parseUnsigned(fields[3][1], 16, d.firstXBits) && parseIndex(fields[3][2], d.firstY) &&
           parseUnsigned(fields[3][3], 16, d.firstYBits);
}

}  // namespace

const char* orderName(InputOrder order) {
    switch (order) {
        case InputOrder::ascending:
            return "ascending";
        case InputOrder::descending:
            return "descending";
        case InputOrder::organPipe:
            return "organ-pipe";
        case InputOrder::zigZag:
            return "zig-zag";
        case InputOrder::random:
            return "random";
    }
    return "?";
}

void makeInputs(const OrderCase& c, std::vector<double>& p, std::vector<double>& q) {
    Lcg g{c.seed};
    const auto m = static_cast<std::size_t>(c.m);
    const auto n = static_cast<std::size_t>(c.n);
    Ints a(m);  // the first side, p, in units of 1 / unit
    Ints b(n);  // the second side, -q
    if (c.tied) {
        makeTied(g, c.unit, a, b);
    } else {
        // Decimals k / unit from -20.0 to 20.0: 401 distinct tenths or 4001
        // hundredths, so that values repeat and pivots meet ties, and yet an
        // iteration on sorted values removes less than 1/256 of them.
        const std::int64_t range = 20 * c.unit;
        for (std::int64_t& v : a)
            v = g.between(-range, range);
        for (std::int64_t& v : b)
            v = g.between(-range, range);
    }
    for (std::int64_t& v : b)
        v = -v;  // now q
    arrange(g, a, c.order);
    arrange(g, b, c.order);
    const auto unit = static_cast<double>(c.unit);
    p.resize(m);
    q.resize(n);
    for (std::size_t i = 0; i < m; ++i)
        p[i] = static_cast<double>(a[i]) / unit;
    for (std::size_t j = 0; j < n; ++j)
        q[j] = static_cast<double>(b[j]) / unit;
}

OutputDigest digestOutputs(const std::vector<double>& x, const std::vector<double>& y) {
    OutputDigest d;
    const auto side = [&d](const std::vector<double>& v, std::uint64_t& positive,
                           std::int64_t& first, std::uint64_t& firstBits) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::uint64_t bits = drav::kernel::bitCast<std::uint64_t>(v[i]);
            d.digest = mix(d.digest ^ bits);
            if (v[i] > 0.0 && positive++ == 0) {
                first = static_cast<std::int64_t>(i);
                firstBits = bits;
            }
        }
    };
    side(x, d.positiveX, d.firstX, d.firstXBits);
    side(y, d.positiveY, d.firstY, d.firstYBits);
    return d;
}

std::string formatDigest(const OutputDigest& d) {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "%" PRIu64 " %" PRIu64 " ; %016" PRIx64 " ; %" PRId64 " %016" PRIx64 " %" PRId64
                  " %016" PRIx64,
                  d.positiveX, d.positiveY, d.digest, d.firstX, d.firstXBits, d.firstY,
                  d.firstYBits);
    return buf;
}

std::string formatCase(const OrderCase& c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s %d %s %" PRIu64 " %" PRIu64 " %" PRIu64 " ; ",
                  orderName(c.order), c.unit, c.tied ? "tied" : "free", c.m, c.n, c.seed);
    return buf + formatDigest(c.expected);
}

std::vector<OrderCase> readOrderTable(const std::string& path, std::string& error) {
    std::vector<OrderCase> cases;
    const bool read = readTableLines(path, error, [&](const std::string& line, std::string&) {
        OrderCase c;
        if (!parseLine(line, c)) {
            return false;
        }
        cases.push_back(c);
        return true;
    });
    return read ? cases : std::vector<OrderCase>{};
}

}  // namespace drav::test
