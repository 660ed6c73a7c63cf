// The stand-in host's MEX interface: the host operations drav's entry point
// uses, declared as a host with 64-bit array dimensions declares them.
#pragma once

#include <cstddef>

extern "C" {

typedef struct mxArray_tag mxArray;
typedef std::size_t mwSize;
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

std::size_t mxGetM(const mxArray* a);
std::size_t mxGetN(const mxArray* a);
// With 64-bit dimensions these are the _730 ones too.
mwSize mxGetNumberOfDimensions_730(const mxArray* a);
const mwSize* mxGetDimensions_730(const mxArray* a);
#define mxGetNumberOfDimensions mxGetNumberOfDimensions_730
#define mxGetDimensions mxGetDimensions_730
double* mxGetPr(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsComplex(const mxArray* a);
bool mxIsSparse(const mxArray* a);
const char* mxGetClassName(const mxArray* a);

// With 64-bit dimensions the host's creation function is the _730 one.
mxArray* mxCreateDoubleMatrix_730(mwSize rows, mwSize cols, mxComplexity flag);
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_730
void mxDestroyArray(mxArray* a);

void* mxMalloc(std::size_t bytes);
void mxFree(void* ptr);

// Throws drav::testhost::MexError, as a host unwinds the call.
void mexErrMsgIdAndTxt(const char* id, const char* format, ...);
// Records the warning.
void mexWarnMsgIdAndTxt(const char* id, const char* format, ...);

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
}
