## Runs the test blocks of FILE and exits with status 0 only when all of them pass.
function run_tests (file)
  [n, nmax] = test (file, "quiet", stdout);
  printf ("%d passed, %d failed\n", n, nmax - n);
  exit (double (nmax == 0 || n != nmax));
endfunction
