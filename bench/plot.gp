# Time per value against size for the kernel and its peers: random Gaussian
# input beside the ordered families (where the kernel hands over to its
# accelerated search and the peers are faster), with the machine and the date
# of the run under the panels. The data come from the ratio table
# (bench/table_to_plot.awk).
#   gnuplot -e "data='time_per_value.dat'; out='time_per_value.png'; machine='...'" bench/plot.gp
set terminal pngcairo size 1260,820 font ",10"
set output out
set multiplot layout 2,3 title "Median CPU time per value (ns) against m + n, m = n, log scales" \
    margins 0.06, 0.98, 0.12, 0.92 spacing 0.06, 0.1
set logscale xy
set format x "10^{%L}"
set xrange [700:1.4e7]
set yrange [0.1:6000]
set grid xtics ytics mytics
set style data linespoints
set key off

# Column c of the lines of one family, NaN (no point) elsewhere.
of(c) = strcol(1) eq family ? column(c) : NaN
do for [family in "gaussian ascending descending organ-pipe zig-zag nearly_sorted"] {
  set title (family eq "gaussian" ? "random Gaussian" : family eq "nearly_sorted" ? "nearly sorted" : family)
  if (family eq "nearly_sorted") {
    set key at screen 0.98, screen 0.015 horizontal right bottom
    set label 1 machine at screen 0.06, screen 0.025 left
  }
  plot data using 2:(of(3)) title "kernel" lw 3 pt 7 lc rgb "#000000", \
       '' using 2:(of(6)) title "plain search" lw 2 pt 6 lc rgb "#1b9e77", \
       '' using 2:(of(7)) title "sort" lw 2 pt 4 lc rgb "#3060c0", \
       '' using 2:(of(8)) title "Condat-kind" lw 2 pt 8 lc rgb "#d95f02", \
       '' using 2:(of(9)) title "quickselect" lw 2 pt 10 lc rgb "#c0143c", \
       '' using 2:(of(4)) title "output pass" lw 2 dt 2 pt 1 lc rgb "#808080"
  set key off
}
unset multiplot
