10 rem towers of Hanoi, recursive by gosub, arguments kept on array stacks
20 dim n(20), f(20), t(20), v(20)
30 for r = 1 to 2000
40 p = 1: n(1) = 10: f(1) = 1: t(1) = 3: v(1) = 2
50 m = 0: c = 0
60 gosub 200
70 next r
80 print "E "; m; " "; c
90 end
200 rem move n(p) discs from peg f(p) to peg t(p), by way of peg v(p)
210 if n(p) = 0 then return
220 n(p + 1) = n(p) - 1: f(p + 1) = f(p): t(p + 1) = v(p): v(p + 1) = t(p)
230 p = p + 1: gosub 200: p = p - 1
240 m = m + 1: c = (c * 3 + f(p) * 4 + t(p)) mod 9973
250 n(p + 1) = n(p) - 1: f(p + 1) = v(p): t(p + 1) = t(p): v(p + 1) = f(p)
260 p = p + 1: gosub 200: p = p - 1
270 return
run
quit
