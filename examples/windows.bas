10 rem A framed window in colour over a patterned screen, then the screen as it was
20 savescreen saved
30 rem No cursor jumping about while the screen is drawn
40 csroff
50 background lookup("blue"): foreground lookup("cyan"): intensity lookup("low")
60 for r = 1 to 23: display r, 0, copy(chr(177), 80): next r
70 background lookup("cyan"): foreground lookup("black")
80 display 24, 0, cat(" Morvenix: windows and colours", space(50))
90 for c = 0 to 7: background c: display 16, 20 + 5 * c, space(5): next c
100 wintop 5: winleft 20: winbottom 14: winright 59
110 background lookup("blue"): foreground lookup("white"): intensity lookup("high")
120 cls: border
130 foreground lookup("yellow"): display 5, 36, " Notes "
140 for i = 1 to 9
150 foreground 2 + i mod 5
160 print "Note "; i; ": a long line wraps at the frame";
170 print " and the window scrolls"
180 next i
190 foreground lookup("white"): locate 7, 1: print "Press a key";
200 csron
210 k = getkey()
220 restorescreen saved
230 print "Back to the plain screen"
run
