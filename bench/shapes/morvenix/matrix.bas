10 rem matrix product c = a * b of two 12 x 12 matrices
20 dim a(12, 12), b(12, 12), c(12, 12)
30 for i = 1 to 12
40 for j = 1 to 12
50 a(i, j) = (i + 2 * j) mod 7 - 3
60 b(i, j) = (3 * i + j) mod 5 - 2
70 next j
80 next i
90 for r = 1 to 5000
100 for i = 1 to 12
110 for j = 1 to 12
120 s = 0
130 for k = 1 to 12
140 s = s + a(i, k) * b(k, j)
150 next k
160 c(i, j) = s
170 next j
180 next i
190 next r
200 t = 0
210 for i = 1 to 12
220 for j = 1 to 12
230 t = t + c(i, j) * (i + j)
240 next j
250 next i
260 print "E "; t; " "; c(1, 1); " "; c(12, 12)
270 end
run
quit
