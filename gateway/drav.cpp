// drav: the host's entry point into the threshold kernel.
//
//   [x, y] = drav(p, q)
//
//   p, q   real, full double arrays; their first columns are the vectors
//          (m = rows(p), n = rows(q) values; an array with no columns is empty)
//   x      m-by-1, max(p - tau, 0)
//   y      n-by-1, max(q + tau, 0), with sum(x) = sum(y)
//
// The entry point checks the call, reads the two row counts, creates the
// outputs and hands plain pointers and counts to thresholdClip. It keeps no
// state between calls and never writes its inputs.

#include <cstdio>

#include "mex.h"
#include "threshold_clip.h"

namespace {

enum { IN_P, IN_Q, IN_END };
enum { OUT_X, OUT_Y, OUT_END };

const char* const kInputName[IN_END] = {"p", "q"};

// The host prefixes the function's name to every message, so none starts with
// "drav:". A host's mexErrMsgIdAndTxt does not return; the false is for the
// reader and for a host that would.
bool callIsValid(int nlhs, int nrhs, const mxArray* prhs[]) {
    if (nrhs != IN_END) {
        mexErrMsgIdAndTxt("drav:nargin", "expected 2 inputs (p, q), got %d", nrhs);
        return false;
    }
    if (nlhs > OUT_END) {
        mexErrMsgIdAndTxt("drav:nargout", "expected at most 2 outputs (x, y), got %d", nlhs);
        return false;
    }
    for (int k = 0; k < IN_END; ++k) {
        const mxArray* a = prhs[k];
        if (!mxIsDouble(a)) {
            mexErrMsgIdAndTxt("drav:notDouble", "%s must be a double array, got %s", kInputName[k],
                              mxGetClassName(a));
            return false;
        }
        if (mxIsComplex(a)) {
            mexErrMsgIdAndTxt("drav:complex", "%s must be real, got a complex array",
                              kInputName[k]);
            return false;
        }
        if (mxIsSparse(a)) {
            mexErrMsgIdAndTxt("drav:sparse", "%s must be full, got a sparse array", kInputName[k]);
            return false;
        }
    }
    return true;
}

// The number of values an input holds for the kernel: the rows of its first
// column. An input with no columns holds no values at all (and its data pointer
// may be null), so it counts as an empty column whatever its row count. Only
// the first column takes part; say so when there are others.
std::size_t columnLength(const mxArray* a, int slot) {
    const std::size_t rows = mxGetM(a);
    if (rows == 0) {
        return 0;
    }
    const std::size_t cols = mxGetN(a);
    if (cols == 0) {
        return 0;
    }
    if (cols > 1) {
        mexWarnMsgIdAndTxt("drav:notColumn", "%s is %llux%llu; only its first column is used",
                           kInputName[slot], static_cast<unsigned long long>(rows),
                           static_cast<unsigned long long>(cols));
    }
    return rows;
}

void reportOutOfMemory() { std::fprintf(stderr, "drav: Out of Memory!"); }

// An m-by-1 real double array, or null when the host cannot make one. The host
// counts rows in its own size type (signed in Octave, unsigned in MATLAB); a
// count it reported itself fits back into it.
mxArray* createColumn(std::size_t rows) {
    return mxCreateDoubleMatrix(static_cast<mwSize>(rows), 1, mxREAL);
}

}  // namespace

// The module's one export. A Windows DLL exports what is marked dllexport and
// nothing else; elsewhere the module's export list (exports.map) hides the rest.
#if defined(_WIN32)
#define DRAV_MODULE_EXPORT __declspec(dllexport)
#else
#define DRAV_MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" DRAV_MODULE_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                               const mxArray* prhs[]) {
    if (!callIsValid(nlhs, nrhs, prhs)) {
        return;
    }

    const std::size_t m = columnLength(prhs[IN_P], IN_P);
    // Each handle goes into its slot before the test: from there the host owns it.
    plhs[OUT_X] = createColumn(m);
    if (plhs[OUT_X] == nullptr) {
        reportOutOfMemory();
        return;
    }

    const std::size_t n = columnLength(prhs[IN_Q], IN_Q);
    // With fewer than two outputs the host has no slot for y. The kernel writes
    // y all the same, into an array that is released afterwards.
    mxArray* yArray = createColumn(n);
    if (nlhs > OUT_Y) {
        plhs[OUT_Y] = yArray;
    }
    if (yArray == nullptr) {
        reportOutOfMemory();
        return;
    }

    // One statement each: the host sees the data pointers asked for in this order.
    const double* p = mxGetPr(prhs[IN_P]);
    const double* q = mxGetPr(prhs[IN_Q]);
    double* x = mxGetPr(plhs[OUT_X]);
    double* y = mxGetPr(yArray);
    thresholdClip(p, q, x, y, m, n);

    if (nlhs <= OUT_Y) {
        mxDestroyArray(yArray);
    }
}
