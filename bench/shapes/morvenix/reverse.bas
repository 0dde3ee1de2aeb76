10 rem reverse many words, one character at a time
20 for r = 1 to 2400
30 c = 0
40 for i = 1 to 300
50 s = ""
60 for k = 1 to 5 + i mod 11
70 s = cat(s, chr(97 + (i + k * 3) mod 26))
80 next k
90 t = ""
100 for k = len(s) to 1 step -1
110 t = cat(t, mid(s, k, 1))
120 next k
130 if t = s then c = c + 100
140 c = c + asc(t) - asc(s) + len(t)
150 next i
160 next r
170 print "E "; c
180 end
run
quit
