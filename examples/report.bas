10 rem Write a small sales file, then read it back and total it
20 open #1, "w", "sales.txt"
30 for i = 1 to 5
40 read region$, amount
50 print #1, region$; ","; amount
60 next i
70 close #1
80 data "north", 120, "south", 75.5, "east", 210, "west", 42, "centre", 99
90 open #2, "r", "sales.txt"
100 total = 0
110 print "Region", "Amount"
120 if eof(2) then goto 170
130 line input #2, l$
140 r$ = parse(l$)
150 print r$, l$: total = total + l$
160 goto 120
170 close #2
180 print "Total", total
run
