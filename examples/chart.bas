10 rem A bar chart with labels in a 640 x 480 graphics mode, saved as map1.png
20 mode lookup("vres16")
30 rem Console text goes into the picture: 80 columns of 8 x 16 cells
40 type lookup("graphics")
50 cls
60 foreground 14: locate 1, 24: print "Rainfall in Morvenix, in millimetres"
70 rem The axes: one cell is 8 pixels wide and 16 high; the baseline is row 21's foot
80 color 7, 0
90 moveto 64, 64: lineto 64, 351: lineto 600, 351
100 for v = 0 to 100 step 25
110 y = 351 - v * 2.5
120 moveto 60, y: lineto 64, y
130 foreground 7: locate y / 16, 4: print right(cat("  ", v), 3)
140 next v
150 rem One bar per month: its colour, its height, its value above and its name below
160 for i = 0 to 5
170 read month, rain
180 x = 96 + i * 80
190 color 9 + i, 0
200 box x, 351 - rain * 2.5, x + 47, 350, 3
210 foreground 15: locate (351 - rain * 2.5) / 16 - 1, x / 8 + 2: print rain
220 foreground 9 + i: locate 22, x / 8 + 2: print month
230 next i
240 data "Jan", 78, "Feb", 52, "Mar", 61, "Apr", 43, "May", 30, "Jun", 96
250 mapsave 1
260 rem On the last row a new line would scroll the chart up; the text ends where it is
265 foreground 7: locate 24, 24: print "Saved as map1.png. Press a key.";
270 k = getkey()
280 type lookup("bios"): mode lookup("default")
run
