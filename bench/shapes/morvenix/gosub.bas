10 rem a small subroutine called many times
20 for r = 1 to 25000
30 s = 0
40 for i = 1 to 1000
50 a = i
60 gosub 200
70 next i
80 next r
90 print "E "; s; " "; b
100 end
200 rem b = a little hash of a, s = running sum of b - 50
210 b = (a * 7 + 3) mod 101
220 s = s + b - 50
230 return
run
quit
