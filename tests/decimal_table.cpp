// Reading and writing the decimal table.

#include "decimal_table.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace drav::test {
namespace {

// Splits on runs of whitespace, so a field of only spaces gives an empty vector; that is how an
// empty p or q is read.
std::vector<std::string> words(const std::string& field) {
    std::istringstream in(field);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) {
        out.push_back(w);
    }
    return out;
}

// Appends to out as it goes and stops at the first word with a character left over after the hex
// digits, so on false out may be partly filled and the caller drops the case.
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
        // Zero is the short "0" of the table, while -0.0 has its sign bit set and prints as
        // 8000000000000000, so the two stay distinct in a failure message.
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

// Fields come in the order readDecimalTable expects, and the space after the last semicolon stays
// even when y is empty.
std::string formatCase(const DecimalCase& c) {
    return join(c.p) + " ; " + join(c.q) + " ; " + joinBits(c.x) + " ; " + joinBits(c.y);
}

// On success error is left as it was, so pass it in empty to tell the outcomes apart. One bad line
// discards the cases already read.
std::vector<DecimalCase> readDecimalTable(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return {};
    }
    std::vector<DecimalCase> cases;
    std::string line;
    // Skipped lines count too, so the number in a message is the line's place in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string f;
        // getline yields no field after a final ';' with nothing behind it: "1 ; ; 0 ;" gives
        // three fields and is rejected, but with a trailing space it gives four.
        while (std::getline(parts, f, ';')) {
            fields.push_back(f);
        }
        DecimalCase c;
        if (fields.size() != 4 || !parseBits(words(fields[2]), c.x) ||
            !parseBits(words(fields[3]), c.y)) {
            error = path + ":" + std::to_string(number) + ": not a case";
            return {};
        }
        c.p = words(fields[0]);
        c.q = words(fields[1]);
        // Each input has one output, so the test can index computed and stored bits alike.
        if (c.p.size() != c.x.size() || c.q.size() != c.y.size()) {
            error = path + ":" + std::to_string(number) + ": outputs do not match the inputs";
            return {};
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

}  // namespace drav::test
