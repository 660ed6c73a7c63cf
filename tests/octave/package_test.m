## Installs the Octave package TARBALL into an empty prefix under WORKDIR, with
## package lists of its own there, the way a user does and checks that every one of KERNEL_SOURCES (file names) was
## compiled with the strict floating-point flags; then checks what the user
## sees: the package's version, the module's bits, its help, an error
## identifier, `pkg describe drav`, `news drav`, `citation drav`, `test drav`
## without stray warnings, `pkg test drav` and a clean uninstall. Exits with status 0 only
## when every check passes.
function package_test (tarball, version, workdir, kernel_sources)
  confirm_recursive_rmdir (false);
  if (isfolder (workdir))
    rmdir (workdir, "s");
  endif
  mkdir (workdir);
  ## `pkg test` writes its log into the current folder.
  cd (workdir);
  ## A prefix and package lists of the test's own, local and global, so that
  ## packages installed on the machine (a global drav among them) neither show
  ## in pkg list nor take part in the uninstall; the caller's are put back.
  prefix = fullfile (workdir, "prefix");
  list = fullfile (workdir, "octave_packages");
  global_list = fullfile (workdir, "global_octave_packages");
  [old_prefix, old_archprefix] = pkg ("prefix");
  old_local = pkg ("local_list");
  old_global = pkg ("global_list");
  restore = onCleanup (@() restore_pkg (old_prefix, old_archprefix, old_local, old_global));
  pkg ("prefix", prefix, prefix);
  pkg ("local_list", list);
  pkg ("global_list", global_list);
  results = [];

  ## The install runs in an Octave of its own so that the compiler commands
  ## that the package's Makefile runs (shown by -verbose) can be read back.
  install = sprintf (["pkg ('prefix', '%s', '%s'); pkg ('local_list', '%s'); " ...
                      "pkg ('global_list', '%s'); pkg ('install', '-local', '-verbose', '%s')"],
                     prefix, prefix, list, global_list, tarball);
  ## A flag of the user's in CXXFLAGS must stay, with drav's strict flags after it.
  [status, log] = system (sprintf ('CXXFLAGS=-DDRAV_USER_FLAG "%s" --no-gui --norc --no-history --eval "%s" 2>&1',
                                   fullfile (OCTAVE_HOME (), "bin", "octave-cli"), install));
  if (status != 0)
    disp (log);
  endif
  results(end+1) = check (status == 0, "pkg install -local succeeds");
  results(end+1) = check (compiled_strictly (log, kernel_sources),
                          sprintf (["pkg compiled every kernel source (%s) with -O2, the user's " ...
                                    "CXXFLAGS and -ffp-contract=off"],
                                   strjoin (kernel_sources, ", ")));

  installed = pkg ("list");
  results(end+1) = check (numel (installed) == 1 && strcmp (installed{1}.name, "drav")
                          && strcmp (installed{1}.version, version),
                          sprintf ("pkg list shows drav %s", version));

  pkg load drav
  module = which ("drav");
  results(end+1) = check (strncmp (module, prefix, numel (prefix)) && numel (module) > 4
                          && strcmp (module(end-3:end), ".mex"),
                          sprintf ("drav is the installed module (%s)", module));

  ## The worked example of the help text, to the bit: every zero is +0.
  [x, y] = drav ([3; 1; 2], [-1; -2.5]);
  results(end+1) = check (isequal (typecast (x, "uint64"), typecast ([1; 0; 0], "uint64"))
                          && isequal (typecast (y, "uint64"), typecast ([1; 0], "uint64")),
                          "drav([3; 1; 2], [-1; -2.5]) gives x = [1; 0; 0], y = [1; 0]");

  text = evalc ("help drav");
  results(end+1) = check (! isempty (strfind (text, "[X, Y] = DRAV(P, Q)"))
                          && ! isempty (strfind (text, ["drav " version ","]))
                          && isempty (strfind (text, "%!")),
                          sprintf ("help drav shows version %s and no test block", version));

  id = "";
  try
    drav (int32 (1), 2);
  catch err
    id = err.identifier;
  end_try_catch
  results(end+1) = check (strcmp (id, "drav:notDouble"), "drav(int32(1), 2) raises drav:notDouble");

  ## What pkg tells about the package, its news and how to cite it.
  description = "";
  try
    description = evalc ("pkg describe drav");
  catch err
    disp (err.message);
  end_try_catch
  results(end+1) = check (! isempty (strfind (description, "Package name:"))
                          && ! isempty (strfind (description, "drav")),
                          "pkg describe drav describes the package");
  [desc, flag] = pkg ("describe", "-verbose", "drav");
  results(end+1) = check (strcmp (flag{1}, "Loaded") && ! isempty (desc)
                          && ! isempty (desc{1}.depends),
                          "pkg describe -verbose drav shows it loaded, with its dependency on Octave");
  news_text = "";
  try
    news_text = evalc ("news drav");
  catch err
    disp (err.message);
  end_try_catch
  results(end+1) = check (! isempty (strfind (news_text, ["drav " version])),
                          sprintf ("news drav shows the changes of drav %s", version));
  citation_text = "";
  try
    citation_text = evalc ("citation drav");
  catch err
    disp (err.message);
  end_try_catch
  results(end+1) = check (! isempty (strfind (citation_text, ["version " version]))
                          && ! isempty (strfind (citation_text, "@Misc{drav")),
                          "citation drav says how to cite this version");

  ## test drav runs the tests that the help file carries, and prints no
  ## warning of its own (the tests capture the one they provoke).
  test_log = evalc ("ok = test ('drav');");
  results(end+1) = check (ok && isempty (strfind (test_log, "warning")),
                          "test drav passes and prints no stray warning");
  if (! ok || ! isempty (strfind (test_log, "warning")))
    disp (test_log);
  endif

  report = evalc ("pkg test drav");
  passed = regexp (report, 'PASS\s+(\d+)', "tokens", "once");
  failed = regexp (report, 'FAIL\s+(\d+)', "tokens", "once");
  results(end+1) = check (! isempty (passed) && str2double (passed{1}) > 0
                          && ! isempty (failed) && str2double (failed{1}) == 0,
                          "pkg test drav runs the package's tests and all of them pass");
  if (isempty (failed) || str2double (failed{1}) != 0)
    disp (report);
  endif

  pkg ("uninstall", "-local", "drav");
  results(end+1) = check (isempty (pkg ("list")) && ! isfolder (fullfile (prefix, ["drav-" version])),
                          "pkg uninstall -local drav removes it");

  printf ("%d passed, %d failed\n", sum (results), sum (! results));
  clear restore;  # the caller's prefix and lists back before exit
  exit (double (! all (results)));
endfunction

## Puts back the prefix and package lists the test found.
function restore_pkg (prefix, archprefix, local_list, global_list)
  pkg ("prefix", prefix, archprefix);
  pkg ("local_list", local_list);
  pkg ("global_list", global_list);
endfunction

## True when LOG has a compiler command with -O2, the user's flag (which names
## no -O level) and -ffp-contract=off, in that order, for each of SOURCES, and
## -ffast-math nowhere.
function ok = compiled_strictly (log, sources)
  lines = strsplit (log, "\n");
  compiles = lines(! cellfun (@isempty, regexp (lines, '\s-c\s.*-O2\s.*-DDRAV_USER_FLAG\s.*-ffp-contract=off')));
  ok = isempty (strfind (log, "-ffast-math"));
  for k = 1:numel (sources)
    ok = ok && any (! cellfun (@isempty, strfind (compiles, ["kernel/" sources{k}])));
  endfor
endfunction

## Prints one check's outcome and returns it.
function ok = check (ok, what)
  if (ok)
    printf ("ok: %s\n", what);
  else
    printf ("FAILED: %s\n", what);
  endif
endfunction
