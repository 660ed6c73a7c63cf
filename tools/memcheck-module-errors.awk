# Counts the errors of a valgrind memcheck XML report (--xml=yes) whose stack
# has a frame in drav.mex; with -v show=1 it prints their kinds and frames.
/<error>/ { inside = 1; hit = 0; text = "" }
inside {
  if ($0 ~ /<obj>.*\/drav\.mex<\/obj>/) hit = 1
  if ($0 ~ /<(kind|fn|file|line)>/) { line = $0; gsub(/^ +/, "", line); text = text "  " line "\n" }
}
/<\/error>/ {
  if (hit) { count++; if (show) printf "error through drav.mex:\n%s", text }
  inside = 0
}
END { if (!show) print count + 0 }
