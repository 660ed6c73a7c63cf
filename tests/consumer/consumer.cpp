// Calls the installed kernel on worked examples and checks every bit of the
// results, and checks the version the header gives against the library's and,
// where the build names it (DRAV_EXPECTED_VERSION), against the one asked for.
// Exits with status 0 only when all of them match.

#include <drav/threshold_clip.h>
#include <drav/version.h>

#include <cstdio>
#include <cstring>

// The version macros are numbers the preprocessor can compare, and the string
// is made of them (checked in main).
#if !defined(DRAV_VERSION_MAJOR) || !defined(DRAV_VERSION_MINOR) || \
    !defined(DRAV_VERSION_PATCH) || !defined(DRAV_VERSION_STRING)
#error "<drav/version.h> does not define DRAV_VERSION_MAJOR, _MINOR, _PATCH and _STRING"
#elif DRAV_VERSION_MAJOR < 0 || DRAV_VERSION_MINOR < 0 || DRAV_VERSION_PATCH < 0
#error "<drav/version.h> gives a negative version number"
#endif
#define CONSUMER_TEXT(x) #x
#define CONSUMER_NUMBER(x) CONSUMER_TEXT(x)
#define CONSUMER_VERSION                \
    CONSUMER_NUMBER(DRAV_VERSION_MAJOR) \
    "." CONSUMER_NUMBER(DRAV_VERSION_MINOR) "." CONSUMER_NUMBER(DRAV_VERSION_PATCH)

// The package must leave the language mode to its users: this program asked
// for C++11 without GNU extensions and must get exactly that.
#if defined(__GNUC__) && (__cplusplus != 201103L || !defined(__STRICT_ANSI__))
#error "the drav package changed the language mode; expected -std=c++11"
#endif

namespace {

bool sameBits(const double* expected, const double* actual, std::size_t count) {
    return std::memcmp(expected, actual, count * sizeof(double)) == 0;
}

bool report(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    return ok;
}

bool check(const char* name, const double* p, std::size_t m, const double* q, std::size_t n,
           const double* x_expected, const double* y_expected) {
    double x[8];
    double y[8];
    thresholdClip(p, q, x, y, m, n);
    return report(sameBits(x_expected, x, m) && sameBits(y_expected, y, n), name);
}

}  // namespace

int main() {
    const double p1[] = {3.0, 1.0, 2.0};
    const double q1[] = {-1.0, -2.5};
    const double x1[] = {1.0, 0.0, 0.0};
    const double y1[] = {1.0, 0.0};
    const double p2[] = {1.0, 2.0, 3.0, 4.0};
    const double q2[] = {-0.5};
    const double x2[] = {0.0, 0.0, 0.5, 1.5};
    const double y2[] = {2.0};
    int failed = 0;
    int checks = 0;
    failed += !check("p = (3, 1, 2), q = (-1, -2.5)", p1, 3, q1, 2, x1, y1);
    failed += !check("p = (1, 2, 3, 4), q = (-0.5)", p2, 4, q2, 1, x2, y2);
    checks += 2;

    const char* library = dravVersion();
    failed += !report(std::strcmp(DRAV_VERSION_STRING, CONSUMER_VERSION) == 0,
                      "DRAV_VERSION_STRING is " CONSUMER_VERSION ", the version macros");
    failed += !report(
        library != nullptr && std::strcmp(library, DRAV_VERSION_STRING) == 0,
        "dravVersion() of the library is DRAV_VERSION_STRING of the header, " DRAV_VERSION_STRING);
    checks += 2;
#ifdef DRAV_EXPECTED_VERSION
    failed += !report(std::strcmp(DRAV_VERSION_STRING, DRAV_EXPECTED_VERSION) == 0,
                      "the header's version is " DRAV_EXPECTED_VERSION ", the one asked for");
    checks += 1;
#endif
    std::printf("%d passed, %d failed\n", checks - failed, failed);
    return failed == 0 ? 0 : 1;
}
