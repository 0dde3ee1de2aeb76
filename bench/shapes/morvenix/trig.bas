10 rem a table of the sines and cosines of every degree from 0 to 90, summed
20 dim s(90), c(90)
30 p = 3.14159265 / 180
40 for r = 1 to 20000
50 for d = 0 to 90
60 s(d) = sin(d * p)
70 c(d) = cos(d * p)
80 next d
90 t = 0: u = 0: w = 0
100 for d = 0 to 90
110 t = t + int(s(d) * 1000 + 0.5)
120 u = u + int(s(d) * c(d) * 1000 + 0.5)
130 w = w + s(d)
140 next d
150 next r
160 print "E "; t; " "; u; " "; int(w * 100 + 0.5)
170 end
run
quit
