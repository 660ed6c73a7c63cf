// A table of small decimal inputs with the exact bits of their outputs, stored
// as text: one case a line,
//
//   p values ; q values ; x bits ; y bits
//
// values as short decimals (read with strtod, which rounds correctly, so every
// build reads the same doubles) and outputs as 16 hex digits, 0 for +0.0.
// Products such as c1 * t with a decimal t are inexact, so a build that fuses
// a multiply and an add changes some of these outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drav::test {

struct DecimalCase {
    std::vector<std::string> p;  // as written in the table
    std::vector<std::string> q;
    std::vector<std::uint64_t> x;
    std::vector<std::uint64_t> y;
};

std::vector<double> parseValues(const std::vector<std::string>& text);
std::string formatCase(const DecimalCase& c);
// Reads the table; an unreadable file or line yields no cases and a message.
std::vector<DecimalCase> readDecimalTable(const std::string& path, std::string& error);

}  // namespace drav::test
