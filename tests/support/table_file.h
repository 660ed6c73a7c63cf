// Reading the stored tables of tests/data: lines of fields split by ';', each
// field of words split by blanks, '#' lines and empty lines skipped.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace drav::test {

std::vector<std::string> words(const std::string& field);

// The fields of a line, split at each ';'.
std::vector<std::string> fields(const std::string& line);

// Calls take(line) for each line of the file that is not empty or a comment.
// Sets error (and returns false) where the file cannot be read or take
// refuses a line: "<path>:<line number>: <what take set>".
bool readTableLines(const std::string& path, std::string& error,
                    const std::function<bool(const std::string& line, std::string& what)>& take);

}  // namespace drav::test
