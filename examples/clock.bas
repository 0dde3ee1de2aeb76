10 rem A clock that lives over your shell. It goes resident at once; then F1 shows it,
20 rem and it shows itself every ten seconds. A key puts the shell back; q stays at the
30 rem prompt, where quit removes the clock and suspend goes back to the shell.
40 print "The clock is resident: press F1 to see it."
50 suspend 1, 59, 0, 182, 0, why
60 foreground 14
70 if why = 1 then print "Ten seconds on:" else print "You asked:"
80 print date(); "  "; time()
90 foreground 7
100 print "Any key: back to the shell.  q: the prompt."
110 k = getkey()
120 if k mod 256 = asc("q") then end
130 goto 50
run
