# Turns tools/bench's ratio table (table.md, or the same table in bench/README.md)
# into the plot's data: one line per family and size, the family's name (with
# _ for a space) and the size followed by every method's median CPU time per
# value in ns. The table gives the kernel's ns per value and each
# other method's time as a ratio to the kernel's, so a method's time is the
# ratio times the kernel's; a cell without a time (—) becomes NaN.
#   awk -f bench/table_to_plot.awk table.md > time_per_value.dat
BEGIN { FS = "|"; blocks = 0; inside = 0 }
/^\| *family *\| *m \+ n *\| *kernel ns\/value/ { inside = 1; next }
!/^\|/ { inside = 0 }
/^\|---/ { next }
inside && /^\| / {
  family = $2; gsub(/^ +| +$/, "", family)
  size = $3; gsub(/ /, "", size)
  if (blocks++ == 0) {
    print "# family m+n kernel output_pass copy plain_search sort condat quickselect (ns per value)"
  }
  gsub(/ /, "_", family)
  kernel = $4 + 0
  line = sprintf("%s %s %.4g", family, size + 0, kernel)
  for (i = 6; i <= 11; i++) {
    cell = $i; gsub(/ /, "", cell)
    if (cell ~ /^[0-9.eE+-]+$/) line = line sprintf(" %.4g", cell * kernel)
    else line = line " NaN"
  }
  print line
}
