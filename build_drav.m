function build_drav(varargin)
%BUILD_DRAV  Compile drav in place, in MATLAB with mex or in Octave with mkoctfile.
%   BUILD_DRAV compiles the module from the sources beside this file into
%   this file's folder, as drav.mexa64 (Linux), drav.mexw64 (Windows),
%   drav.mexmaci64 (macOS on Intel) or drav.mexmaca64 (macOS on Apple
%   silicon) in MATLAB and as drav.mex in Octave, and writes its help text
%   drav.m beside it. Then add the folder to the path:
%
%       run('/path/to/drav/build_drav.m')   % or: cd /path/to/drav; build_drav
%       addpath('/path/to/drav')
%       [x, y] = drav([3; 1; 2], [-1; -2.5])
%
%   BUILD_DRAV('-verbose') also shows every compiler command and its output.
%
%   drav needs a C++17 compiler: GCC 8 or later (MathWorks' MinGW-w64 8.1
%   among them), Clang 7 or later, Apple clang 11 (Xcode 11) or later, or
%   Microsoft Visual C++ 2017 15.7 or later. BUILD_DRAV first compiles a small test
%   source with the selected compiler and, where that fails, says which
%   compiler it found and what it needs (in MATLAB, choose another with
%   mex -setup C++). Intel's compilers are refused: their default
%   floating-point model contracts and reorders operations.
%
%   The kernel's floating-point operations must happen as written for its
%   results to keep their bits, so every compiler gets its strict
%   setting, read from cmake/strict_fp_flags.cmake (the one place drav's
%   builds take them from), after any flags of the user's own. MATLAB builds
%   with the R2017b interface (64-bit array dimensions). The module exports
%   mexFunction alone. A drav module already loaded is cleared first, so
%   that it can be rebuilt (Windows does not let a loaded module be
%   overwritten).

verbose = any(strcmp(varargin, '-verbose'));
root = fileparts(mfilename('fullpath'));
kernel = fullfile(root, 'kernel');
% Every kernel source, found by pattern, so that a new one needs no edit here.
found = dir(fullfile(kernel, '*.cpp'));
sources = sort(fullfile(kernel, {found.name}));
sources = [{fullfile(root, 'gateway', 'drav.cpp')}, sources];
flags = strictFlags(root);

% A loaded module stays in use (and, on Windows, locked) until cleared.
clear('drav');
writeHelp(root);
if exist('OCTAVE_VERSION', 'builtin')
    module = buildForOctave(root, kernel, sources, flags, verbose);
else
    module = buildForMatlab(root, kernel, sources, flags, verbose);
end
[~, name, ext] = fileparts(module);
fprintf('drav built in %s: %s%s\n', root, name, ext);
end

function flags = strictFlags(root)
% The strict floating-point flags, as cmake/strict_fp_flags.cmake sets them.
file = fullfile(root, 'cmake', 'strict_fp_flags.cmake');
text = fileread(file);
gnu = regexp(text, 'set\(DRAV_FP_FLAGS_GNU\s+([^)\n]*)\)', 'tokens', 'once');
msvc = regexp(text, 'set\(DRAV_FP_FLAGS_MSVC\s+([^)\n]*)\)', 'tokens', 'once');
if isempty(gnu) || isempty(msvc)
    error('build_drav:flags', 'no DRAV_FP_FLAGS_GNU or DRAV_FP_FLAGS_MSVC in %s', file);
end
flags = struct('gnu', strtrim(gnu{1}), 'msvc', strtrim(msvc{1}));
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

function text = needed()
text = ['drav needs a C++17 compiler: GCC 8 or later (MathWorks'' MinGW-w64 8.1 among ' ...
        'them), Clang 7 or later, Apple clang 11 (Xcode 11) or later, or Microsoft Visual ' ...
        'C++ 2017 15.7 or later'];
end

function file = writeProbe()
% A source that compiles only where the kernel's language needs are met.
file = [tempname() '.cpp'];
fid = fopen(file, 'w');
if fid < 0
    error('build_drav:probe', 'cannot write %s', file);
end
fprintf(fid, '%s\n', '#include <cstdint>', '#include <cstring>', '#include <type_traits>', ...
        '#if !(__cplusplus >= 201703L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201703L))', ...
        '#error "C++17 is missing"', '#endif', ...
        'namespace drav::probe { template <typename T> constexpr bool copyable = std::is_trivially_copyable_v<T>; }', ...
        'std::uint64_t drav_probe(double v) {', ...
        '    static_assert(drav::probe::copyable<double>);', ...
        '    std::uint64_t u = 0;', ...
        '    if constexpr (sizeof u == sizeof v) { std::memcpy(&u, &v, sizeof u); }', ...
        '    return u;', '}');
fclose(fid);
end

function module = buildForOctave(root, kernel, sources, flags, verbose)
compiler = strtrim(mkoctfile('-p', 'CXX'));
[~, about] = system([compiler ' --version']);
about = strtrim(strtok(about, sprintf('\n')));
if ~isempty(regexp(compiler, '(^|[\\/])(icpx|icx|icpc|icc)', 'once'))
    error('build_drav:compiler', ['mkoctfile uses Intel''s compiler (%s), whose default ' ...
          'floating-point model breaks drav''s exact results; %s. Set CXX to one of them.'], ...
          about, needed());
end
% mkoctfile takes its compiler flags from CXXFLAGS: the user's (or Octave's
% own, where the user sets none) followed by drav's, for this build only. -O2
% comes first, so that the kernel is optimized where the user's CXXFLAGS name
% no -O level, and a level they do name wins over it.
previous = getenv('CXXFLAGS');
restore = onCleanup(@() setenv('CXXFLAGS', previous));
setenv('CXXFLAGS', ['-O2 ' strtrim(mkoctfile('-p', 'CXXFLAGS')) ' -std=c++17 ' flags.gnu]);
common = {'--mex'};
if verbose
    common{end+1} = '--verbose';
end

probe = writeProbe();
object = [probe(1:end-4) '.o'];
cleanProbe = onCleanup(@() deleteFiles({probe, object}));
[output, status] = mkoctfile(common{:}, '-c', probe, '-o', object);
show(output, verbose);
if status ~= 0
    error('build_drav:compiler', '%s; mkoctfile uses %s (%s), which cannot compile it:\n%s', ...
          needed(), compiler, about, output);
end

module = fullfile(root, 'drav.mex');
args = [common, {['-I' kernel]}, exportFlags(root), sources, {'-o', module}];
[output, status] = mkoctfile(args{:});
show(output, verbose);
if status ~= 0
    error('build_drav:compile', 'mkoctfile failed with status %d\n%s', status, output);
end
end

function show(output, verbose)
if verbose && ~isempty(output)
    fprintf('%s', output);
    if output(end) ~= sprintf('\n')
        fprintf('\n');
    end
end
end

function deleteFiles(files)
for k = 1:numel(files)
    if exist(files{k}, 'file')
        delete(files{k});
    end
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

function module = buildForMatlab(root, kernel, sources, flags, verbose)
% mex restricts the exports to mexFunction itself on every platform, and
% optimizes with its own CXXOPTIMFLAGS (-O2) or OPTIMFLAGS (/O2) unless given -g.
compiler = mex.getCompilerConfigurations('C++', 'Selected');
if isempty(compiler)
    error('build_drav:compiler', 'no C++ compiler is set up for mex: run mex -setup C++. %s', ...
          needed());
end
about = sprintf('%s %s', compiler.Name, compiler.Version);
kind = upper([compiler.ShortName ' ' compiler.Manufacturer]);
if ~isempty(strfind(kind, 'INTEL'))
    error('build_drav:compiler', ['mex is set up with Intel''s compiler (%s), whose default ' ...
          'floating-point model breaks drav''s exact results; %s. Choose one with ' ...
          'mex -setup C++.'], about, needed());
elseif ~isempty(strfind(kind, 'MSVC')) || ~isempty(strfind(kind, 'MICROSOFT'))
    options = {['COMPFLAGS=$COMPFLAGS /std:c++17 ' flags.msvc]};
else
    options = {['CXXFLAGS=$CXXFLAGS -std=c++17 ' flags.gnu]};
end
if verbose
    options{end+1} = '-v';
else
    options{end+1} = '-silent';
end

probe = writeProbe();
probeDir = tempname();
mkdir(probeDir);
cleanProbe = onCleanup(@() rmdir(probeDir, 's'));
try
    mex('-R2017b', options{:}, '-c', '-outdir', probeDir, probe);
catch err
    delete(probe);
    error('build_drav:compiler', ['%s; mex is set up with %s, which cannot compile it ' ...
          '(choose another with mex -setup C++):\n%s'], needed(), about, err.message);
end
delete(probe);

mex('-R2017b', options{:}, ['-I' kernel], '-outdir', root, '-output', 'drav', sources{:});
module = fullfile(root, ['drav.' mexext()]);
end
