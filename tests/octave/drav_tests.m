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
%! ## Empty inputs give 0-by-1 outputs.
%! [x, y] = drav (zeros (0, 0), zeros (0, 1));
%! assert (size (x), [0, 1]);
%! assert (size (y), [0, 1]);
%! [x, y] = drav (zeros (0, 1), [-1; -3]);
%! assert (size (x), [0, 1]);
%! assert (same_bits (y, [0; 0]));
%! [x, y] = drav ([1; 2], zeros (0, 0));
%! assert (same_bits (x, [0; 0]));
%! assert (size (y), [0, 1]);

%!test
%! ## Rows but no columns: no values, the same answer as a 0-by-1 input. The
%! ## host's data for such an array must not be read (it holds nothing).
%! [x, y] = drav (zeros (3, 0), [1; 2]);
%! [x0, y0] = drav (zeros (0, 1), [1; 2]);
%! assert (same_bits (x, x0) && same_bits (y, y0));
%! assert (size (x), [0, 1]);
%! [x, y] = drav ([1; 2; 3], zeros (4, 0));
%! [x0, y0] = drav ([1; 2; 3], zeros (0, 1));
%! assert (same_bits (x, x0) && same_bits (y, y0));
%! assert (size (y), [0, 1]);
%! [x, y] = drav (zeros (200000, 0), zeros (200000, 0));
%! assert (size (x), [0, 1]);
%! assert (size (y), [0, 1]);
%! lastwarn ("");
%! drav (zeros (3, 0, 2), [1; 2]);
%! assert (lastwarn (), "");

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
%! ## Only the first column takes part, with a warning that can be silenced.
%! ## evalc keeps the warning's text out of the test log; lastwarn still
%! ## records it.
%! lastwarn ("");
%! evalc ("[x, y] = drav ([3, 9, 9], [-1; -2.5]);");
%! [msg, id] = lastwarn ();
%! assert (id, "drav:notColumn");
%! assert (msg, "drav: p is 1x3; only its first column is used");
%! assert (same_bits (x, drav (3, [-1; -2.5])));
%! state = warning ("off", "drav:notColumn");
%! unwind_protect
%!   lastwarn ("");
%!   drav ([3; 1; 2], [-1, 5; -2.5, 5]);
%!   assert (lastwarn (), "");
%! unwind_protect_cleanup
%!   warning (state);
%! end_unwind_protect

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
%!          "drav (1, sparse ([1; 2]))", "drav:sparse"};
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
%! assert (! isempty (strfind (text, "drav:notColumn")));
