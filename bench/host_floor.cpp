// The simplest projection-shaped module a host can call: x = max(p - c, 0) and
// y = max(q + c, 0) for a given c, written into two new outputs. What it costs
// beyond Octave's own max(p - c, 0), max(q + c, 0) is what the host charges a
// module's call that returns two new arrays: drav can take no less.
// drav_bench.m builds it with mkoctfile (host_floor.mex) and times it beside
// drav; it is not part of drav.

#include <cstddef>

#include "mex.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 3 || nlhs > 2) {
        mexErrMsgIdAndTxt("host_floor:usage", "use [x, y] = host_floor(p, q, c)");
    }
    const std::size_t m = mxGetNumberOfElements(prhs[0]);
    const std::size_t n = mxGetNumberOfElements(prhs[1]);
    const double c = mxGetScalar(prhs[2]);
    const double* p = mxGetPr(prhs[0]);
    const double* q = mxGetPr(prhs[1]);
    plhs[0] = mxCreateDoubleMatrix(m, 1, mxREAL);
    mxArray* yArray = mxCreateDoubleMatrix(n, 1, mxREAL);
    double* x = mxGetPr(plhs[0]);
    double* y = mxGetPr(yArray);
    for (std::size_t i = 0; i < m; ++i) {
        const double d = p[i] - c;
        x[i] = d > 0.0 ? d : 0.0;
    }
    for (std::size_t j = 0; j < n; ++j) {
        const double d = q[j] + c;
        y[j] = d > 0.0 ? d : 0.0;
    }
    if (nlhs > 1) {
        plhs[1] = yArray;
    } else {
        mxDestroyArray(yArray);
    }
}
