%DRAV  Project a pair of vectors onto balanced nonnegative vectors.
%   [X, Y] = DRAV(P, Q) finds one threshold TAU and returns
%
%       X = max(P - TAU, 0)      Y = max(Q + TAU, 0)
%
%   with TAU chosen so that sum(X) = sum(Y). (X, Y) is the Euclidean
%   projection of (P, Q) onto the set {X >= 0, Y >= 0, sum(X) = sum(Y)}.
%   The result is exact to the bit and the same on every run; P and Q are
%   only read.
%
%   X = DRAV(P, Q) returns X alone, the same X as the two-output call.
%
%   Shapes: P and Q are column vectors. Only the first column of each takes
%   part: X is rows(P)-by-1 and Y is rows(Q)-by-1. A 1-by-K row vector
%   therefore contributes its first value only; pass P(:) for all of them.
%   An input with rows and more than one column raises the warning
%   drav:notColumn, which warning('off', 'drav:notColumn') silences.
%   Empty inputs are allowed: X is 0-by-1 when P has no rows. An input with
%   rows but no columns (zeros(3, 0), say) holds no values and counts as an
%   empty column: X is then 0-by-1, as for a 0-by-1 P, without a warning.
%
%   Accuracy: for finite P and Q every output lies within 16*(K+2)*eps*M
%   of the exact projection, K being the number of positive outputs and M
%   the largest of |TAU| and the magnitudes of the values whose output is
%   positive, even with masked entries such as -1e15 or values near realmax.
%   When Q is empty, X is zero.
%
%   NaN and Inf: every output is +0 or positive, never -0 or NaN. Inputs
%   holding NaN give a result that is not a projection: a NaN in Q makes X
%   and Y all zeros; a NaN in P gives 0 at its place and also spoils the
%   search for the others (drav([NaN; 100], 0) returns X = [0; 100], Y = 0).
%   The result is deterministic all the same.
%
%   Errors, by identifier:
%     drav:nargin     the call does not have exactly two inputs
%     drav:nargout    the call asks for more than two outputs
%     drav:notDouble  P or Q is not a double array (single, integer, logical, ...)
%     drav:complex    P or Q is complex
%     drav:sparse     P or Q is sparse
%
%   When the host cannot create an output array, drav writes
%   "drav: Out of Memory!" to the standard error stream and returns.
%
%   Example:
%       [x, y] = drav([3; 1; 2], [-1; -2.5])   % x = [1; 0; 0], y = [1; 0]
%
%   This file holds the help text only. If you see an error that drav is
%   undefined or that this file cannot run, the compiled module is missing:
%   build it as the README beside the sources says.

% The compiled module (drav.mex, drav.mexa64, drav.mexw64, ...) takes
% precedence over this file wherever both are on the path.
error('drav:notBuilt', 'drav is not built: compile gateway/drav.cpp as the README says');
