% drav_bench (timer, out, quick): times drav.mex in Octave.
%
%   octave-cli --path build --path bench --eval \
%     "drav_bench('build/bench/drav_kernel_timer', 'bench/results/octave.txt', false)"
%
% Compares drav at m + n = 1e6 with the kernel alone on the same values (the
% program `timer`, which reads them from a file) and with a vectorized sort-based
% projection written in Octave; compares it with Octave's qp at small sizes, in
% time and accuracy; and times one call at m = n = 10 against one call of
% max(p - 1, 0); times drav from 1e4 to 1e7 values against the clip a user
% would write and against that clip as a module (host_floor.cpp); and times 1e5
% projections of 10 + 10 values as one call on matrices against a loop of calls. Prints the figures and writes them to `out` as well. Times are
% medians of repeated wall-clock timings.
function drav_bench(timer, out, quick)
  if nargin < 3
    quick = false;
  end
  randn("state", 42);
  lines = {};
  say = @(varargin) sprintf(varargin{:});

  % --- m + n = 1e6: the module against the kernel and against Octave code.
  m = 500000;
  n = 500000;
  p = randn(m, 1);
  q = randn(n, 1);
  calls = ifelse(quick, 5, 21);
  [tDrav, faults] = medianTime(@() drav(p, q), calls);
  [tKernel, kernelFaults] = kernelTime(timer, p, q, calls);
  tSort = medianTime(@() sortProjection(p, q), ifelse(quick, 3, 7));
  tMax = medianTime(@() outputPass(p, q), calls);
  [x, y] = drav(p, q);
  [xs, ys] = sortProjection(p, q);
  lines{end+1} = say("m = n = 5e5, random Gaussian, median of %d calls:", calls);
  lines{end+1} = say("  drav                        %9.3f ms  (%.0f page faults per call)", ...
                     1e3 * tDrav, faults);
  lines{end+1} = say("  kernel alone (C++ timer)    %9.3f ms  (%.0f page faults per call)", ...
                     1e3 * tKernel, kernelFaults);
  lines{end+1} = say("  drav / kernel alone = %.2f", tDrav / tKernel);
  lines{end+1} = say("  sort-based projection in M  %9.3f ms  M / drav = %.1f", ...
                     1e3 * tSort, tSort / tDrav);
  lines{end+1} = say("  max(p - c, 0), max(q + c, 0) %8.3f ms  drav / that = %.1f", ...
                     1e3 * tMax, tDrav / tMax);
  lines{end+1} = say("  largest difference, drav against the M projection: %.3g", ...
                     max(abs([x - xs; y - ys])));

  % --- Sizes from 1e4 up, as a loop calls them: drav against the clip an
  % Octave user would write with c at hand, and against the same clip as a
  % module (host_floor.mex), which shows what the host charges a module's
  % call. The old outputs are freed before each call.
  floorDir = tempname();
  mkdir(floorDir);
  here = fileparts(mfilename("fullpath"));
  [status, output] = system(sprintf("mkoctfile --mex -O2 -o %s/host_floor.mex %s/host_floor.cpp", ...
                                    floorDir, here));
  if status != 0
    error("drav_bench: building host_floor.mex failed: %s", output);
  end
  addpath(floorDir);
  lines{end+1} = "m = n, in a loop with the old outputs freed, best of 7 rounds, ns per value:";
  lines{end+1} = "       m + n    drav  max(p - c, 0), max(q + c, 0)  as a module   drav / max  module / max";
  for N = ifelse(quick, [1e4 1e5], [1e4 1e5 1e6 1e7])
    p = randn(N / 2, 1);
    q = randn(N / 2, 1);
    [x, y] = drav(p, q);
    c = max(p) - max(x);  % the threshold drav found, as near as it matters here
    reps = max(5, round(ifelse(quick, 2e6, 2e7) / N));
    % Written out, not through function handles, whose calls cost more than
    % the smaller calls here.
    best = inf(1, 3);
    for r = 1:7
      t = zeros(1, 3);
      for k = 1:reps
        clear x y;
        tic;
        [x, y] = drav(p, q);
        t(1) += toc;
      end
      for k = 1:reps
        clear x y;
        tic;
        x = max(p - c, 0);
        y = max(q + c, 0);
        t(2) += toc;
      end
      for k = 1:reps
        clear x y;
        tic;
        [x, y] = host_floor(p, q, c);
        t(3) += toc;
      end
      best = min(best, t / reps);
    end
    best = 1e9 * best / N;
    lines{end+1} = say("  %10d  %6.2f  %28.2f  %11.2f  %11.2f  %12.2f", N, best(1), best(2), ...
                       best(3), best(1) / best(2), best(3) / best(2));
  end
  rmpath(floorDir);
  confirm_recursive_rmdir(false, "local");
  rmdir(floorDir, "s");

  % --- Octave's qp at small sizes.
  lines{end+1} = "qp against drav, m = n:";
  for k = ifelse(quick, [10 30], [10 30 100])
    p = randn(k, 1);
    q = randn(k, 1);
    [x, y] = drav(p, q);
    tQp = medianTime(@() qpProjection(p, q), ifelse(k > 30, 1, 5));
    tD = loopTime(@() drav(p, q), 1000, 5);
    [xq, yq, info] = qpProjection(p, q);
    lines{end+1} = say(["  m = n = %3d: qp %9.3f ms, drav %7.2f us, qp / drav = %.0f;" ...
                        " largest difference %.2g (qp info %d%s)"], ...
                       k, 1e3 * tQp, 1e6 * tD, tQp / tD, max(abs([x - xq; y - yq])), info.info, ...
                       ifelse(info.info == 3, ": iteration limit reached", ""));
  end

  % --- One small call against one builtin call.
  p = randn(10, 1);
  q = randn(10, 1);
  reps = ifelse(quick, 2e4, 2e5);
  rounds = ifelse(quick, 3, 7);
  tSmall = zeros(rounds, 1);
  tBuiltin = zeros(rounds, 1);
  tEmpty = zeros(rounds, 1);
  for r = 1:rounds
    tic;
    for k = 1:reps
      [x, y] = drav(p, q);
    end
    tSmall(r) = toc / reps;
    tic;
    for k = 1:reps
      x = max(p - 1, 0);
    end
    tBuiltin(r) = toc / reps;
    tic;
    for k = 1:reps
    end
    tEmpty(r) = toc / reps;
  end
  lines{end+1} = say("m = n = 10, median of %d rounds of %d calls in a loop:", rounds, reps);
  lines{end+1} = say("  [x, y] = drav(p, q)   %6.3f us per call", 1e6 * median(tSmall));
  lines{end+1} = say("  x = max(p - 1, 0)     %6.3f us per call  drav / max = %.2f", ...
                     1e6 * median(tBuiltin), median(tSmall) / median(tBuiltin));
  lines{end+1} = say("  the empty loop        %6.3f us per turn", 1e6 * median(tEmpty));

  % --- Many small projections: one call on matrices against a loop of calls.
  columns = ifelse(quick, 1e4, 1e5);
  P = randn(10, columns);
  Q = randn(10, columns);
  tBatch = medianTime(@() drav(P, Q), ifelse(quick, 3, 7));
  tLoop = medianTime(@() loopColumns(P, Q), ifelse(quick, 1, 3));
  lines{end+1} = say("%d projections of 10 + 10 values:", columns);
  lines{end+1} = say("  [X, Y] = drav(P, Q), 10-by-%d    %9.3f ms  (%.3f us a projection)", ...
                     columns, 1e3 * tBatch, 1e6 * tBatch / columns);
  lines{end+1} = say("  a loop of drav(P(:, l), Q(:, l)) %9.3f ms  loop / one call = %.0f", ...
                     1e3 * tLoop, tLoop / tBatch);

  text = strjoin(lines, "\n");
  printf("%s\n", text);
  if nargin >= 2 && ! isempty(out)
    f = fopen(out, "w");
    fprintf(f, "%s\n", text);
    fclose(f);
  end
end

% Median wall-clock seconds of `calls` calls of f, and minor page faults per call.
function [t, faults] = medianTime(f, calls)
  f();  % the first call loads and warms up
  t = zeros(calls, 1);
  before = getrusage();
  for k = 1:calls
    tic;
    f();
    t(k) = toc;
  end
  after = getrusage();
  faults = (after.minflt - before.minflt) / calls;
  t = median(t);
end

% The kernel alone on the same values, timed by the C++ program.
function [t, faults] = kernelTime(timer, p, q, calls)
  file = [tempname() ".bin"];
  f = fopen(file, "w");
  fwrite(f, [p; q], "double");
  fclose(f);
  [status, output] = system(sprintf("%s %s %d %d %d", timer, file, numel(p), numel(q), calls));
  delete(file);
  if status != 0
    error("drav_bench: %s failed: %s", timer, output);
  end
  fields = sscanf(output, "%f");
  t = fields(1);
  faults = fields(3);
end

% The projections of the columns of P and Q, one call each, as a loop writes them.
function [X, Y] = loopColumns(P, Q)
  X = zeros(size(P));
  Y = zeros(size(Q));
  for l = 1:columns(P)
    [X(:, l), Y(:, l)] = drav(P(:, l), Q(:, l));
  end
end

% Median over `rounds` of the seconds per call of f in a loop of `reps` calls.
function t = loopTime(f, reps, rounds)
  t = zeros(rounds, 1);
  for r = 1:rounds
    tic;
    for k = 1:reps
      f();
    end
    t(r) = toc / reps;
  end
  t = median(t);
end

function [x, y] = outputPass(p, q)
  x = max(p - 0.1, 0);
  y = max(q + 0.1, 0);
end

% The projection as an Octave user writes it: sort the breakpoints of
% F(t) = sum(max(p - t, 0)) - sum(max(q + t, 0)), evaluate F at each of them with
% cumulative sums, and solve F = 0 on the piece where it changes sign.
function [x, y] = sortProjection(p, q)
  m = numel(p);
  n = numel(q);
  b = -q;
  [v, order] = sort([p; b], "descend");
  isA = [true(m, 1); false(n, 1)](order);
  ka = cumsum(isA);                     % values of p at or above v
  sa = cumsum(v .* isA);
  kb = n - cumsum(! isA);               % values of b below v (or equal, adding 0)
  sb = sum(b) - cumsum(v .* ! isA);
  F = (sa - ka .* v) - (kb .* v - sb);  % rises as v falls
  k = find(F >= 0, 1);
  ka = [0; ka];
  sa = [0; sa];
  kb = [n; kb];
  sb = [sum(b); sb];
  tau = (sa(k) + sb(k)) / (ka(k) + kb(k));
  x = max(p - tau, 0);
  y = max(q + tau, 0);
end

% min |x - p|^2 + |y - q|^2 over x, y >= 0 with sum(x) = sum(y), by qp.
function [x, y, info] = qpProjection(p, q)
  m = numel(p);
  n = numel(q);
  [z, ~, info] = qp(zeros(m + n, 1), eye(m + n), -[p; q], [ones(1, m), -ones(1, n)], 0, ...
                    zeros(m + n, 1), []);
  x = z(1:m);
  y = z(m + 1:end);
end
