# Time per value against size for the kernel and its peers, on Gaussian input.
#   gnuplot -e "data='time_per_value.dat'; out='time_per_value.png'" bench/plot.gp
set terminal pngcairo size 900,560 font ",11"
set output out
set title "Median CPU time per value, random Gaussian input, m = n"
set xlabel "m + n"
set ylabel "ns per value"
set logscale xy
set autoscale xfix
set offsets graph 0.03, graph 0.03, 0, 0
set format x "10^{%L}"
set grid xtics ytics mytics
set key outside right top
set style data linespoints
plot data using 1:2 title "kernel" lw 3 pt 7 lc rgb "#000000", \
     data using 1:5 title "plain search" lw 2 pt 6 lc rgb "#1b9e77", \
     data using 1:6 title "sort" lw 2 pt 4 lc rgb "#3060c0", \
     data using 1:7 title "Condat-kind" lw 2 pt 8 lc rgb "#d95f02", \
     data using 1:8 title "quickselect" lw 2 pt 10 lc rgb "#c0143c", \
     data using 1:3 title "output pass" lw 2 dt 2 pt 1 lc rgb "#808080", \
     data using 1:4 title "copy" lw 2 dt 3 pt 2 lc rgb "#808080"
