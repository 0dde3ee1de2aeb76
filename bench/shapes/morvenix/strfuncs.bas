10 rem string built-ins: build a word, search it, cut it up, join the pieces
20 for r = 1 to 4500
30 c = 0
40 for i = 1 to 200
50 w = ""
60 for k = 1 to 8: w = cat(w, chr(65 + (i * k) mod 26)): next k
70 p = instr(w, chr(65 + i mod 26))
80 m = mid(w, 3, 4)
90 s = cat(left(w, 2), "-", right(w, 3), m)
100 c = c + len(s) + asc(m) - asc(right(s, 1)) + p
110 next i
120 next r
130 print "E "; c
140 end
run
quit
