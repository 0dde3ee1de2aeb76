10 rem Draws with the arrow keys (or W A S D) in a 320 x 200 graphics mode
20 mode lookup("mres16")
30 type lookup("graphics")
40 cls
50 foreground 15: locate 0, 0: print "Arrows draw  C colour  Space pen  Q ends"
60 color 8, 0
70 box 0, 10, 319, 199, 2
80 rem Drawing stays inside the frame
90 clip 1, 11, 318, 198
100 x = 160: y = 105: c = 14: pen = 1: moveto x, y
110 color c, 0: pixel x, y
120 k = getkey()
130 a = k mod 256: s = k / 256
140 if a >= 97 then a = a - 32
150 if s = 72 or a = 87 then y = y - 2
160 if s = 80 or a = 83 then y = y + 2
170 if s = 75 or a = 65 then x = x - 2
180 if s = 77 or a = 68 then x = x + 2
190 if x < 1 then x = 1
200 if x > 318 then x = 318
210 if y < 11 then y = 11
220 if y > 198 then y = 198
230 if a = 67 then c = (c mod 15) + 1: color c, 0
240 if a = 32 then pen = 1 - pen
250 if pen then lineto x, y else moveto x, y
270 if a <> 81 and a <> 27 then goto 120
280 mapsave 2
290 type lookup("bios"): mode lookup("default")
300 print "The drawing is saved as map2.png"
run
