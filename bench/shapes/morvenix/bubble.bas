10 rem bubble sort of 200 pseudo-random numbers
20 dim a(200)
30 for r = 1 to 550
40 x = 1
50 for i = 1 to 200
60 x = (x * 13 + 7) mod 2048
70 a(i) = x
80 next i
90 for i = 1 to 199
100 for j = 1 to 200 - i
110 if a(j) > a(j + 1) then t = a(j): a(j) = a(j + 1): a(j + 1) = t
120 next j
130 next i
140 next r
150 c = 0
160 for i = 1 to 200
170 c = (c * 3 + a(i)) mod 10007
180 next i
190 print "E "; c; " "; a(1); " "; a(200)
200 end
run
quit
