// drav: the host's entry point into the threshold kernel.
//
//   [x, y] = drav(p, q)
//
//   p, q   real, full double vectors, either way round, or matrices with the
//          same number of columns: one projection per column
//   x      p's shape, max(p - tau, 0)
//   y      q's shape, max(q + tau, 0), with sum(x) = sum(y) in every column
//
// The entry point checks the call and the two shapes, creates the outputs and
// hands plain pointers and counts to the kernel. It keeps no state between
// calls and never writes its inputs.

#include <cstdio>
#include <string>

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

// An input as the kernel sees it: `columns` columns of `length` values each.
// A 1-by-K or K-by-1 input is one column of K values, whichever way round; a
// K-by-L matrix with K, L > 1 is L columns of K values. An input with no
// elements has no values in any column, so it goes with any column count (its
// data pointer may be null and is never read).
struct Layout {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::size_t length = 0;
    std::size_t columns = 0;  // 0 for an input with no elements
};

// An input's dimensions as the host reports them (two or more), in the
// kernel's count type: the host's own is signed in Octave, unsigned in MATLAB.
struct Dimensions {
    explicit Dimensions(const mxArray* a)
        : count(static_cast<std::size_t>(mxGetNumberOfDimensions(a))), size(mxGetDimensions(a)) {}
    std::size_t operator[](std::size_t d) const { return static_cast<std::size_t>(size[d]); }
    std::size_t count;
    const mwSize* size;
};

// "2x3", or "2x2x2" for an input with more dimensions.
std::string shapeText(const mxArray* a) {
    const Dimensions dims(a);
    std::string text;
    for (std::size_t d = 0; d < dims.count; ++d) {
        if (d > 0) {
            text += 'x';
        }
        text += std::to_string(static_cast<unsigned long long>(dims[d]));
    }
    return text;
}

Layout layoutOf(const mxArray* a, int slot) {
    const Dimensions dims(a);
    Layout l;
    l.rows = dims[0];
    // An empty array of more dimensions makes an empty output of rows by the
    // rest, as mxGetN counts its columns.
    l.cols = 1;
    for (std::size_t d = 1; d < dims.count; ++d) {
        l.cols *= dims[d];
    }
    const std::size_t elements = l.rows * l.cols;
    if (dims.count > 2 && elements > 0) {
        mexErrMsgIdAndTxt("drav:notVector",
                          "%s is %s; pass a vector, or a matrix whose columns are separate "
                          "projections (for example %s(:) or reshape(%s, size(%s, 1), []))",
                          kInputName[slot], shapeText(a).c_str(), kInputName[slot],
                          kInputName[slot], kInputName[slot]);
    }
    if (elements == 0) {
        return l;
    }
    const bool vector = l.rows == 1 || l.cols == 1;
    l.length = vector ? elements : l.rows;
    l.columns = vector ? 1 : l.cols;
    return l;
}

// The number of projections: the column count both inputs share.
std::size_t sharedColumns(const Layout& p, const Layout& q, const mxArray* prhs[]) {
    if (p.columns != 0 && q.columns != 0 && p.columns != q.columns) {
        mexErrMsgIdAndTxt("drav:notVector",
                          "p is %s and q is %s; each column of a matrix is a projection of its "
                          "own, so give p and q the same number of columns, or pass vectors "
                          "(a row vector counts as one column)",
                          shapeText(prhs[IN_P]).c_str(), shapeText(prhs[IN_Q]).c_str());
    }
    return p.columns > q.columns ? p.columns : q.columns;
}

void reportOutOfMemory() { std::fprintf(stderr, "drav: Out of Memory!"); }

// An output of the input's shape, or null when the host cannot make one. The
// host counts in its own size type (signed in Octave, unsigned in MATLAB); a
// count it reported itself fits back into it.
mxArray* createLike(const Layout& input) {
    return mxCreateDoubleMatrix(static_cast<mwSize>(input.rows), static_cast<mwSize>(input.cols),
                                mxREAL);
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

    const Layout pLayout = layoutOf(prhs[IN_P], IN_P);
    const Layout qLayout = layoutOf(prhs[IN_Q], IN_Q);
    // Inputs with no elements on both sides still make one (empty) projection.
    std::size_t columns = sharedColumns(pLayout, qLayout, prhs);
    if (columns == 0) {
        columns = 1;
    }

    // Each handle goes into its slot before the test: from there the host owns it.
    plhs[OUT_X] = createLike(pLayout);
    if (plhs[OUT_X] == nullptr) {
        reportOutOfMemory();
        return;
    }
    // With fewer than two outputs the host has no slot for y. The kernel writes
    // y all the same, into an array that is released afterwards.
    mxArray* yArray = createLike(qLayout);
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
    thresholdClipColumns(p, q, x, y, pLayout.length, qLayout.length, columns);

    if (nlhs <= OUT_Y) {
        mxDestroyArray(yArray);
    }
}
