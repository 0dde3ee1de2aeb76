10 rem Mandelbrot escape times over a 32 x 24 grid, at most 24 steps a point
20 for r = 1 to 400
30 n = 0
40 for py = 0 to 23
50 ci = py / 10 - 1.2
60 for px = 0 to 31
70 cr = px / 10 - 2.2
80 zr = 0: zi = 0: k = 0
90 t = zr * zr - zi * zi + cr
100 zi = 2 * zr * zi + ci
110 zr = t
120 k = k + 1
130 if k < 24 and zr * zr + zi * zi < 4 then goto 90
140 n = n + k
150 next px
160 next py
170 next r
180 print "E "; n
190 end
run
quit
