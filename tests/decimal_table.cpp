// Reading and writing the decimal table.

#include "decimal_table.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "table_file.h"

namespace drav::test {
namespace {

// Appends to out without clearing it, so callers pass an empty vector. A word counts only if
// strtoull stops at its terminator; on failure out keeps what was appended so far. An empty list
// succeeds.
bool parseBits(const std::vector<std::string>& text, std::vector<std::uint64_t>& out) {
    for (const std::string& w : text) {
        char* end = nullptr;
        out.push_back(std::strtoull(w.c_str(), &end, 16));
        if (*end != '\0') {
            return false;
        }
    }
    return true;
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& w : v) {
        s += s.empty() ? "" : " ";
        s += w;
    }
    return s;
}

std::string joinBits(const std::vector<std::uint64_t>& v) {
    std::string s;
    for (const std::uint64_t b : v) {
        char buf[24];
        // Zero is written as a bare 0; -0.0 has its sign bit set, so it still prints as
        // 8000000000000000.
        std::snprintf(buf, sizeof buf, b == 0 ? "0" : "%016llx",
                      static_cast<unsigned long long>(b));
        s += s.empty() ? "" : " ";
        s += buf;
    }
    return s;
}

}  // namespace

std::vector<double> parseValues(const std::vector<std::string>& text) {
    std::vector<double> v;
    for (const std::string& w : text) {
        v.push_back(std::strtod(w.c_str(), nullptr));
    }
    return v;
}

// Uses the table's own line layout, so a computed case can be compared with its stored line field
// by field.
std::string formatCase(const DecimalCase& c) {
    return join(c.p) + " ; " + join(c.q) + " ; " + joinBits(c.x) + " ; " + joinBits(c.y);
}

std::vector<DecimalCase> readDecimalTable(const std::string& path, std::string& error) {
    std::vector<DecimalCase> cases;
    const bool read = readTableLines(path, error, [&](const std::string& line, std::string& what) {
        const std::vector<std::string> f = fields(line);
        DecimalCase c;
        // The field count is tested first, which keeps f[2] and f[3] in range.
        if (f.size() != 4 || !parseBits(words(f[2]), c.x) || !parseBits(words(f[3]), c.y)) {
            return false;
        }
        c.p = words(f[0]);
        c.q = words(f[1]);
        // Callers index x by positions in p, and y by positions in q, so the lengths must agree.
        if (c.p.size() != c.x.size() || c.q.size() != c.y.size()) {
            what = "outputs do not match the inputs";
            return false;
        }
        cases.push_back(std::move(c));
        return true;
    });
    // Cases gathered before a failing line are dropped too.
    return read ? cases : std::vector<DecimalCase>{};
}

}  // namespace drav::test
