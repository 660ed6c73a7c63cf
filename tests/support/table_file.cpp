/*
 * Splits table text with string streams and hands a file's lines to a callback one by one,
 * stopping at the first it refuses.
 */
#include "table_file.h"

#include <fstream>
#include <sstream>

namespace drav::test {

std::vector<std::string> words(const std::string& field) {
    std::istringstream in(field);
    std::vector<std::string> out;
    std::string w;
    // Runs of blanks count as one, so a blank field gives no words.
    while (in >> w) {
        out.push_back(w);
    }
    return out;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream parts(line);
    std::string f;
    // Empty fields between separators are kept, but a final ';' adds none: "a;;b;" gives "a", ""
    // and "b".
    while (std::getline(parts, f, ';')) {
        out.push_back(f);
    }
    return out;
}

bool readTableLines(const std::string& path, std::string& error,
                    const std::function<bool(const std::string& line, std::string& what)>& take) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    // Skipped lines are counted too, so the number matches the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Stands where take refuses a line without setting a reason.
        std::string what = "not a case";
        if (!take(line, what)) {
            error = path + ":" + std::to_string(number) + ": " + what;
            return false;
        }
    }
    return true;
}

}  // namespace drav::test
