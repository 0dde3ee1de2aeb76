10 rem For each line typed: its words counted and its text reversed; an empty line ends
20 line input t$
30 if t$ = "" then end
40 r$ = ""
50 for i = len(t$) to 1 step -1: r$ = cat(r$, mid(t$, i, 1)): next i
60 n = 0
70 w$ = parse(t$, "", "", " ", " ")
80 if w$ = "" then goto 110
90 n = n + 1
100 goto 70
110 print n; " words: "; r$
120 goto 20
run
