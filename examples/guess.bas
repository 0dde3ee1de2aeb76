10 rem Guess the number from 1 to 100
20 r = rnd(2026)
30 n = fix(rnd() * 100) + 1
40 tries = 0
50 print "Your guess? ";
60 input g
70 tries = tries + 1
80 if g < n then print "Higher": goto 50
90 if g > n then print "Lower": goto 50
100 print "Right! You took "; tries; " tries."
run
