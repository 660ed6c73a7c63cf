## Tests of drav.mex in Octave: results, inputs left as they were, output
## counts, shapes, the warning, invalid calls and the help text.

%!function [x, y] = sorted_projection (p, q)
%!  ## The projection by sorting: F(t) = sum(max(p - t, 0)) - sum(max(t + q, 0))
%!  ## is piecewise linear and nonincreasing; solve F = 0 on its piece.
%!  b = -q;
%!  kinks = unique ([p; b]);
%!  F = @(t) sum (max (p - t, 0)) - sum (max (t - b, 0));
%!  lo = find (arrayfun (F, kinks) >= 0, 1, "last");
%!  t0 = kinks(lo);
%!  if (F (t0) == 0 || lo == numel (kinks))
%!    tau = t0;
%!  else
%!    above = p(p > t0);
%!    below = b(b <= t0);
%!    tau = (sum (above) + sum (below)) / (numel (above) + numel (below));
%!  endif
%!  x = max (p - tau, 0);
%!  y = max (q + tau, 0);
%!endfunction

%!function tf = same_bits (a, b)
%!  tf = isequal (size (a), size (b)) && isequal (typecast (a(:), "uint64"), typecast (b(:), "uint64"));
%!endfunction

%!test
%! ## Worked examples; every zero is +0.
%! cases = {[3; 1; 2],    [-1; -2.5], [1; 0; 0],       [1; 0];
%!          [4],          [-1; -3],   [1.5],           [1.5; 0];
%!          [1; 2; 3; 4], [-0.5],     [0; 0; 0.5; 1.5], [2];
%!          [5; NaN],     [-1],       [4; 0],           [0];
%!          [1; 7],       [NaN; -1],  [0; 0],           [0; 0];
%!          [NaN; 100],   [0],        [0; 100],         [0];
%!          [3],          [1; -1e17], [2],              [2; 0];
%!          [-2],         [1; -1e17], [0],              [0; 0]};
%! for k = 1:rows (cases)
%!   [x, y] = drav (cases{k, 1}, cases{k, 2});
%!   assert (same_bits (x, cases{k, 3}), "case %d: x", k);
%!   assert (same_bits (y, cases{k, 4}), "case %d: y", k);
%! endfor

%!test
%! ## Random cases against the sorted projection.
%! randn ("state", 42);
%! rand ("state", 42);
%! for trial = 1:200
%!   m = randi ([0, 40]);
%!   n = randi ([0, 40]);
%!   if (mod (trial, 2))
%!     p = randn (m, 1);
%!     q = randn (n, 1);
%!   else
%!     p = randi ([-3, 3], m, 1);
%!     q = randi ([-3, 3], n, 1);
%!   endif
%!   [x, y] = drav (p, q);
%!   assert (size (x), [m, 1]);
%!   assert (size (y), [n, 1]);
%!   tol = 64 * eps * max ([1; abs(p); abs(q)]) * (m + n + 1);
%!   if (m + n > 0)
%!     [xe, ye] = sorted_projection (p, q);
%!     assert (x, xe, tol);
%!     assert (y, ye, tol);
%!   endif
%!   assert (sum (x), sum (y), tol);
%!   assert (all (x >= 0 & 1 ./ x > 0) && all (y >= 0 & 1 ./ y > 0), "an output is -0 or NaN");
%! endfor

%!test
%! ## The inputs and a copy sharing their data keep every bit.
%! p = [0.5; -0; NaN; 2];
%! q = [-0; -1.5; 3; -Inf];
%! p_shared = p;
%! q_shared = q;
%! p_bits = typecast (p, "uint64");
%! q_bits = typecast (q, "uint64");
%! [x, y] = drav (p, q);
%! assert (typecast (p, "uint64"), p_bits);
%! assert (typecast (q, "uint64"), q_bits);
%! assert (typecast (p_shared, "uint64"), p_bits);
%! assert (typecast (q_shared, "uint64"), q_bits);

%!test
%! ## Empty inputs hold no values; outputs take the inputs' shapes.
%! [x, y] = drav (zeros (0, 0), zeros (0, 1));
%! assert (size (x), [0, 0]);
%! assert (size (y), [0, 1]);
%! [x, y] = drav (zeros (0, 1), [-1; -3]);
%! assert (size (x), [0, 1]);
%! assert (same_bits (y, [0; 0]));
%! [x, y] = drav ([1; 2], []);
%! assert (same_bits (x, [0; 0]));
%! assert (size (y), [0, 0]);
%! ## Rows but no columns: no values. The host's data for such an array must
%! ## not be read (it holds nothing).
%! [x, y] = drav (zeros (3, 0), [1; 2]);
%! assert (size (x), [3, 0]);
%! assert (same_bits (y, [0; 0]));
%! [x, y] = drav (zeros (200000, 0), zeros (200000, 0));
%! assert (size (x), [200000, 0]);
%! assert (size (y), [200000, 0]);
%! [x, y] = drav (zeros (3, 0, 2), [1; 2]);
%! assert (isempty (x));
%! assert (same_bits (y, [0; 0]));

%!test
%! ## A vector counts the same either way round, and x and y take the
%! ## orientations of p and q.
%! [x, y] = drav ([3; 1; 2], [-1; -2.5]);
%! [xr, yr] = drav ([3, 1, 2], [-1, -2.5]);
%! assert (same_bits (xr, x.'));
%! assert (same_bits (yr, y.'));
%! [xm, ym] = drav ([3, 1, 2], [-1; -2.5]);
%! assert (same_bits (xm, x.'));
%! assert (same_bits (ym, y));
%! assert (same_bits (drav (5, -1), 2));

%!test
%! ## A matrix is one projection per column, each with the bits of a call on
%! ## that column alone.
%! rand ("seed", 11);
%! P = rand (6, 40) - 0.5;
%! Q = rand (9, 40) - 0.7;
%! P(:, 3) = -1e15;                 # one column with a sentinel
%! Q(:, 7) = 0;                     # and one of zeros
%! [X, Y] = drav (P, Q);
%! assert (size (X), [6, 40]);
%! assert (size (Y), [9, 40]);
%! for l = 1:40
%!   [x, y] = drav (P(:, l), Q(:, l));
%!   assert (same_bits (X(:, l), x) && same_bits (Y(:, l), y), sprintf ("column %d", l));
%! endfor
%! ## An empty p goes with any number of q's columns.
%! [X, Y] = drav ([], Q);
%! assert (size (X), [0, 0]);
%! for l = 1:40
%!   [x, y] = drav ([], Q(:, l));
%!   assert (same_bits (Y(:, l), y), sprintf ("column %d", l));
%! endfor

%!test
%! ## Shapes no projection fits name themselves and the fix.
%! shapes = {"drav (ones (3, 4), ones (2, 5))", "p is 3x4 and q is 2x5";
%!           "drav (ones (1, 3), ones (2, 3))", "p is 1x3 and q is 2x3";
%!           "drav (ones (2, 2, 2), 1)",        "p is 2x2x2";
%!           "drav (1, ones (1, 3, 2))",        "q is 1x3x2"};
%! for k = 1:rows (shapes)
%!   try
%!     eval (shapes{k, 1});
%!     error ("no error for %s", shapes{k, 1});
%!   catch err
%!     assert (err.identifier, "drav:notVector", shapes{k, 1});
%!     assert (strncmp (err.message, ["drav: " shapes{k, 2}], numel (shapes{k, 2}) + 6),
%!             err.message);
%!   end_try_catch
%! endfor

%!test
%! ## One output, and none (ans), give the first output of the two-output call.
%! p = [0.3; -1.2; 2.5; 0.7];
%! q = [0.4; -0.8];
%! [x, y] = drav (p, q);
%! x1 = drav (p, q);
%! assert (same_bits (x1, x));
%! drav (p, q);
%! assert (same_bits (ans, x));

%!test
%! ## Each invalid call raises its identifier instead of crashing the host.
%! calls = {"drav ()",                   "drav:nargin";
%!          "drav ([1; 2])",             "drav:nargin";
%!          "drav (1, 2, 3)",            "drav:nargin";
%!          "[a, b, c] = drav (1, 2);",  "drav:nargout";
%!          "drav (int32 (1), 2)",       "drav:notDouble";
%!          "drav (1, single (2))",      "drav:notDouble";
%!          "drav (true, 2)",            "drav:notDouble";
%!          "drav ('ab', 2)",            "drav:notDouble";
%!          "drav ({1}, 2)",             "drav:notDouble";
%!          "drav (1, struct ('a', 1))", "drav:notDouble";
%!          "drav ([1i; 2], 2)",         "drav:complex";
%!          "drav (1, sparse ([1; 2]))", "drav:sparse";
%!          "drav (ones (2), ones (2, 3))", "drav:notVector"};
%! for k = 1:rows (calls)
%!   raised = "";
%!   message = "";
%!   try
%!     eval (calls{k, 1});
%!   catch err
%!     raised = err.identifier;
%!     message = err.message;
%!   end_try_catch
%!   assert (raised, calls{k, 2}, calls{k, 1});
%!   assert (isempty (strfind (message, "drav: drav:")), message);
%! endfor

%!test
%! ## help finds the help text beside the module.
%! text = evalc ("help drav");
%! assert (! isempty (strfind (text, "[X, Y] = DRAV(P, Q)")));
%! assert (! isempty (strfind (text, "drav:notVector")));
