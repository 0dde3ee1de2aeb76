10 rem count the primes below 3000 (2 and 3 known) by trial division up to the square root
20 for r = 1 to 1200
30 c = 2
40 for n = 5 to 2999 step 2
50 l = sqr(n)
60 for d = 3 to l step 2
70 if n mod d = 0 then goto 100
80 next d
90 c = c + 1
100 next n
110 next r
120 print "E "; c
130 end
run
quit
