function build_drav()
%BUILD_DRAV  Compile drav in place, in MATLAB with mex or in Octave with mkoctfile.
%   BUILD_DRAV compiles the module from the sources beside this file into
%   this file's folder, as drav.mexa64, drav.mexw64 or drav.mexmaci64 in
%   MATLAB and as drav.mex in Octave, and writes its help text drav.m beside
%   it. Then add the folder to the path:
%
%       run('/path/to/drav/build_drav.m')   % or: cd /path/to/drav; build_drav
%       addpath('/path/to/drav')
%       [x, y] = drav([3; 1; 2], [-1; -2.5])
%
%   The kernel's floating-point operations must happen as written for its
%   results to be exact to the bit, so every compiler gets its strict
%   setting: -ffp-contract=off -fno-fast-math for GCC and Clang, /fp:precise
%   for Microsoft's compiler. MATLAB builds with the R2017b interface
%   (64-bit array dimensions). The module exports mexFunction alone.

root = fileparts(mfilename('fullpath'));
kernel = fullfile(root, 'kernel');
% Every kernel source, found by pattern, so that a new one needs no edit here.
found = dir(fullfile(kernel, '*.cpp'));
sources = sort(fullfile(kernel, {found.name}));
sources = [{fullfile(root, 'gateway', 'drav.cpp')}, sources];

writeHelp(root);
if exist('OCTAVE_VERSION', 'builtin')
    buildForOctave(root, kernel, sources);
else
    buildForMatlab(root, kernel, sources);
end
fprintf('drav built in %s\n', root);
end

function writeHelp(root)
% drav.m, the help text, with the version that CMakeLists.txt declares and the
% accuracy bound that kernel/accuracy_bound.h defines.
version = regexp(fileread(fullfile(root, 'CMakeLists.txt')), ...
                 'project\(drav\s+VERSION\s+([0-9.]+)', 'tokens', 'once');
if isempty(version)
    error('build_drav:version', 'no project version in %s', fullfile(root, 'CMakeLists.txt'));
end
bound = regexp(fileread(fullfile(root, 'kernel', 'accuracy_bound.h')), ...
               'kBoundText = "([^"]*)"', 'tokens', 'once');
if isempty(bound)
    error('build_drav:bound', 'no kBoundText in %s', fullfile(root, 'kernel', 'accuracy_bound.h'));
end
text = strrep(fileread(fullfile(root, 'gateway', 'drav.m.in')), '@PROJECT_VERSION@', version{1});
text = strrep(text, '@DRAV_ACCURACY_BOUND@', bound{1});
fid = fopen(fullfile(root, 'drav.m'), 'w');
if fid < 0
    error('build_drav:help', 'cannot write %s', fullfile(root, 'drav.m'));
end
fwrite(fid, text);
fclose(fid);
end

function buildForOctave(root, kernel, sources)
% mkoctfile takes its compiler flags from CXXFLAGS; they are set for this
% build only.
previous = getenv('CXXFLAGS');
restore = onCleanup(@() setenv('CXXFLAGS', previous));
setenv('CXXFLAGS', '-O2 -std=c++20 -ffp-contract=off -fno-fast-math');
% --verbose shows each compiler command, so that the flags can be seen.
args = [{'--mex', '--verbose', ['-I' kernel]}, exportFlags(root), sources, {'-o', fullfile(root, 'drav.mex')}];
[output, status] = mkoctfile(args{:});
fprintf('%s', output);
if status ~= 0
    error('build_drav:compile', 'mkoctfile failed with status %d\n%s', status, output);
end
end

function flags = exportFlags(root)
% For mkoctfile: a Windows module exports what the source marks dllexport,
% mexFunction alone; elsewhere the linker is told to hide everything else.
if ispc()
    flags = {};
elseif ismac()
    flags = {'-Wl,-exported_symbol,_mexFunction'};
else
    flags = {['-Wl,--version-script=' fullfile(root, 'gateway', 'exports.map')]};
end
end

function buildForMatlab(root, kernel, sources)
% mex restricts the exports to mexFunction itself on every platform.
compiler = mex.getCompilerConfigurations('C++', 'Selected');
if isempty(compiler)
    error('build_drav:compiler', 'no C++ compiler is set up for mex: run mex -setup C++');
end
if ~isempty(strfind(compiler.ShortName, 'MSVC'))
    flags = {'COMPFLAGS=$COMPFLAGS /std:c++20 /fp:precise'};
else
    flags = {'CXXFLAGS=$CXXFLAGS -std=c++20 -ffp-contract=off -fno-fast-math'};
end
mex('-R2017b', flags{:}, ['-I' kernel], '-outdir', root, '-output', 'drav', sources{:});
end
