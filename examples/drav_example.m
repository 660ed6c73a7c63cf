## drav on a few vectors: prints p, q, x, y and both sums.
## Run from the project's root after building: octave-cli --path build examples/drav_example.m

examples = {[3; 1; 2],                [-1; -2.5];
            [1; 2; 3; 4],             [-0.5];
            [0.9; -0.3; 2.4; 1.1; 0], [0.7; -1.8; 0.2]};
for k = 1:rows (examples)
  p = examples{k, 1};
  q = examples{k, 2};
  [x, y] = drav (p, q);
  printf ("p = [%s]\n", num2str (p', "%g "));
  printf ("q = [%s]\n", num2str (q', "%g "));
  printf ("x = [%s]\n", num2str (x', "%.17g "));
  printf ("y = [%s]\n", num2str (y', "%.17g "));
  printf ("sum(x) = %.17g, sum(y) = %.17g\n\n", sum (x), sum (y));
endfor
