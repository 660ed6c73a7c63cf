## Soak test of drav.mex: many calls of varied sizes, shapes and output counts,
## mixed with invalid calls, must leave the resident memory of Octave flat.
##
##   octave-cli --path build --path tests/octave --eval soak
##
## After a warm-up of 2000 calls (Octave's own caches and pools fill up), the
## resident set may grow by at most BOUND_KB over the remaining calls. A leak
## of one output array of 100 doubles per call would add about 14 MB.
function soak (calls = 20000)
  bound_kb = 4096;
  warmup = 2000;
  rand ("state", 1);
  randn ("state", 1);
  bad = {@() drav(), @() drav(1), @() drav(1, 2, 3), @() drav(int8(1), 2), ...
         @() drav(1, single(2)), @() drav(true, 1), @() drav("ab", 1), @() drav({1}, 1), ...
         @() drav(1, struct("a", 1)), @() drav([1i; 2], 1), @() drav(1, sparse([1; 2])), ...
         @() drav(ones(2, 2, 2), 1), @() drav(ones(3, 2), ones(3, 4))};
  errors = 0;
  for k = 1:calls
    if (k == warmup)
      start_kb = resident_kb ();
    endif
    r = rand ();
    if (r < 0.15)
      try
        bad{randi(numel (bad))}();
      catch
        errors++;
      end_try_catch
      continue;
    elseif (r < 0.2)
      try
        [a, b, c] = drav (1, 2);
      catch
        errors++;
      end_try_catch
      continue;
    endif
    p = random_input ();
    q = random_input ();
    try
      switch (randi (3))
        case 1
          [x, y] = drav (p, q);
          assert (size (y), size (q));
        case 2
          x = drav (p, q);
        case 3
          drav (p, q);
          x = ans;
      endswitch
    catch err
      ## A matrix against a vector or a matrix of other column count.
      if (! strcmp (err.identifier, "drav:notVector"))
        rethrow (err);
      endif
      errors++;
      continue;
    end_try_catch
    assert (size (x), size (p));
  endfor
  growth = resident_kb () - start_kb;
  printf ("soak: %d calls (%d invalid), resident memory grew by %d kB after the warm-up (bound %d kB)\n",
          calls, errors, growth, bound_kb);
  if (growth > bound_kb)
    error ("soak: resident memory grew by %d kB, more than %d kB", growth, bound_kb);
  endif
endfunction

function a = random_input ()
  ## Mostly columns of up to a few thousand values; also empty, row, matrix
  ## (three columns) and rows-without-columns shapes.
  n = randi ([0, 10 ^ randi([1, 3])]);
  switch (randi (8))
    case 1
      a = zeros (0, randi ([0, 3]));
    case 2
      a = zeros (randi ([0, 5]), 0);
    case 3
      a = randn (1, n);
    case 4
      a = randn (max (floor (n / 10), 1), 3);
    otherwise
      a = randn (n, 1);
      if (rand () < 0.1)
        a(randi (numel (a) + 1)) = -1e15;  # a sentinel, which takes the exact path
      endif
  endswitch
endfunction

function kb = resident_kb ()
  text = fileread ("/proc/self/status");
  kb = str2double (regexp (text, 'VmRSS:\s*(\d+)', "tokens", "once"){1});
endfunction
