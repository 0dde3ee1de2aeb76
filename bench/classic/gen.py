#!/usr/bin/env python3
"""Generate the benchmark programs for every peer dialect and for Morvenix.

Usage: python3 gen.py                  writes progs/<peer>/ and morvenix/
       python3 gen.py --print          shows N (passes per run) for every peer
       python3 gen.py --n PEER BENCH   prints that one N (used by the scripts)
       python3 gen.py --small N DIR    writes every dialect with every N set to
                                       the same small value into DIR (DIR/<peer>/
                                       and DIR/morvenix/), to check that all
                                       dialects print the same check line

Every benchmark is the original program, unchanged inside (Rugg/Feldman
BM1..BM8: the 1977 listings with their loop limit 1000; BYTE sieve: one pass
over the 8191 flags; string benchmark: its 2000-pass loop), wrapped in an
outer loop FOR J=1 TO N that repeats it N times.  Every counter (K, C, ...) is
reset at the top of each pass, as the original does at its start; DIM
statements stand before the outer loop (a second DIM of the same array is an
error in Morvenix).  No variable ever holds a whole number above 32759: in
Morvenix an integer sum is exact only while both operands are small integers
(at most 32759); beyond that it is a double written back with %g (six
significant digits), so K=K+1 would stop growing at 1e+006.  J itself ends at
N + 1, hence N <= 32758.  The check line printed after the loops does not
depend on N.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

BENCHES = ["empty", "bm1", "bm2", "bm3", "bm4", "bm5", "bm6", "bm7", "bm8",
           "sieve", "strings"]
C_BENCHES = ["bm7", "sieve"]          # the C reference (c/*.c)

# N = passes of the original-size program in one run.  The full N is used by
# brandy, yabasic, Morvenix and C and was chosen so that one run takes roughly
# 0.5 to 5 s on brandy and on yabasic (bm1 cannot reach 0.5 s on brandy: N is
# capped at 32758).  bwbasic and pcbasic are 40 to 11000 times slower and run
# fewer passes (about 5 to 12 s a run for bwbasic, 1.7 to 3.4 s for pcbasic, or
# one pass where one pass already takes longer); every figure is also taken
# per pass, so that all columns compare.  "empty" prints the
# check line only (start-up and exit); its N is not used.
N_FULL = {"empty": 1, "bm1": 30000, "bm2": 10000, "bm3": 10000, "bm4": 10000,
          "bm5": 10000, "bm6": 5000, "bm7": 5000, "bm8": 10000,
          "sieve": 1000, "strings": 300}
N_BWBASIC = {"empty": 1, "bm1": 10000, "bm2": 1000, "bm3": 500, "bm4": 500,
             "bm5": 500, "bm6": 500, "bm7": 200, "bm8": 400,
             "sieve": 30, "strings": 20}
N_PCBASIC = {"empty": 1, "bm1": 10, "bm2": 5, "bm3": 3, "bm4": 3,
             "bm5": 2, "bm6": 1, "bm7": 1, "bm8": 2,
             "sieve": 1, "strings": 1}
N_PEER = {
    "brandy": N_FULL,
    "yabasic": N_FULL,
    "morvenix": N_FULL,
    "c": N_FULL,
    "bwbasic": N_BWBASIC,
    "pcbasic": N_PCBASIC,
}
N_MAX = 32758      # the outer FOR variable J ends at N + 1 <= 32759
for _peer, _ns in N_PEER.items():
    assert all(1 <= v <= N_MAX for v in _ns.values()), _peer


# ---------------------------------------------------------------------------
# MS-BASIC style (bwbasic, pcbasic), the source of every other dialect.  The
# benchmark's own lines keep the 1977 numbering; the outer loop is line 150
# (FOR J) and line 600 (NEXT J); DIM M(5) moves from 250 to 120, before it.
# Line 700 prints the check line "E" followed by values that are the same for
# every N (the counters and results after the last pass).
def ms(bench, n):
    end = "800 END\n"
    loop = "150 FOR J=1 TO %d\n" % n
    nxt = "600 NEXT J\n"
    if bench == "empty":
        return "100 PRINT \"S\"\n200 K=0\n700 PRINT \"E\";K\n" + end
    if bench == "bm1":
        return ("100 PRINT \"S\"\n" + loop + "300 FOR K=1 TO 1000\n400 NEXT K\n"
                + nxt + "700 PRINT \"E\";K\n" + end)
    if bench == "bm2":
        return ("100 PRINT \"S\"\n" + loop + "200 K=0\n300 K=K+1\n"
                "500 IF K<1000 THEN 300\n" + nxt + "700 PRINT \"E\";K\n" + end)
    if bench == "bm3":
        return ("100 PRINT \"S\"\n" + loop + "200 K=0\n300 K=K+1\n"
                "400 A=K/K*K+K-K\n500 IF K<1000 THEN 300\n" + nxt
                + "700 PRINT \"E\";K;A\n" + end)
    if bench == "bm4":
        return ("100 PRINT \"S\"\n" + loop + "200 K=0\n300 K=K+1\n"
                "400 A=K/2*3+4-5\n500 IF K<1000 THEN 300\n" + nxt
                + "700 PRINT \"E\";K;A\n" + end)
    if bench == "bm5":
        return ("100 PRINT \"S\"\n" + loop + "200 K=0\n300 K=K+1\n"
                "400 A=K/2*3+4-5\n450 GOSUB 820\n500 IF K<1000 THEN 300\n" + nxt
                + "700 PRINT \"E\";K;A\n" + end + "820 RETURN\n")
    if bench == "bm6":
        return ("100 PRINT \"S\"\n120 DIM M(5)\n" + loop + "200 K=0\n300 K=K+1\n"
                "400 A=K/2*3+4-5\n450 GOSUB 820\n460 FOR L=1 TO 5\n480 NEXT L\n"
                "500 IF K<1000 THEN 300\n" + nxt
                + "700 PRINT \"E\";K;A;L\n" + end + "820 RETURN\n")
    if bench == "bm7":
        return ("100 PRINT \"S\"\n120 DIM M(5)\n" + loop + "200 K=0\n300 K=K+1\n"
                "400 A=K/2*3+4-5\n450 GOSUB 820\n460 FOR L=1 TO 5\n470 M(L)=A\n"
                "480 NEXT L\n500 IF K<1000 THEN 300\n" + nxt
                + "700 PRINT \"E\";K;A;M(5)\n" + end + "820 RETURN\n")
    if bench == "bm8":
        return ("100 PRINT \"S\"\n" + loop + "200 K=0\n300 K=K+1\n400 A=K^2\n"
                "410 B=LOG(K)\n420 C=SIN(K)\n500 IF K<1000 THEN 300\n" + nxt
                + "700 PRINT \"E\";K;INT(A/K+.5);INT(B*1000+.5);INT(C*1000+1000.5)\n"
                + end)
    if bench == "sieve":
        # Gilbreath's BASIC listing; its single pass is the body of FOR J.
        return ("100 REM BYTE SIEVE (GILBREATH 1981), 8191 FLAGS\n"
                "110 PRINT \"S\"\n120 S=8190\n130 DIM F(8191)\n"
                "140 FOR J=1 TO %d\n150 C=0\n160 FOR I=0 TO S\n170 F(I)=1\n"
                "180 NEXT I\n190 FOR I=0 TO S\n200 IF F(I)=0 THEN 280\n"
                "210 P=I+I+3\n220 K=I+P\n230 IF K>S THEN 270\n240 F(K)=0\n"
                "250 K=K+P\n260 GOTO 230\n270 C=C+1\n280 NEXT I\n290 NEXT J\n"
                "300 PRINT \"E\";C\n310 END\n" % n)
    if bench == "strings":
        # One pass is the 2000-pass loop over I; the letter loop uses H
        # because J is the outer loop.  The checksum subtracts 110 a pass so
        # that it stays small (it ends at 20000 instead of 240000).
        return ("100 REM STRING BENCHMARK - CONCATENATE, THEN TAKE SUBSTRINGS\n"
                "110 PRINT \"S\"\n120 FOR J=1 TO %d\n130 C=0\n"
                "140 FOR I=1 TO 2000\n150 S$=\"A\"\n160 FOR H=2 TO 26\n"
                "170 S$=S$+CHR$(64+H)\n180 NEXT H\n"
                "190 L$=LEFT$(S$,(I MOD 26)+1)\n200 R$=RIGHT$(S$,5)\n"
                "210 M$=MID$(S$,(I MOD 20)+1,5)\n220 T$=L$+M$+R$\n"
                "230 C=C+LEN(T$)+ASC(M$)+INSTR(S$,R$)-110\n240 NEXT I\n"
                "250 NEXT J\n260 PRINT \"E\";C\n270 END\n" % n)
    raise KeyError(bench)


def check_items(rest):
    """The items of a check line 'PRINT "E";a;b;...'."""
    return rest[len('PRINT "E";'):].split(";")


# ---------------------------------------------------------------------------
# BBC BASIC (Matrix Brandy).  The Debian build of brandy draws its text in an
# SDL window, so the check line is also written to the terminal (stderr) with
# the Matrix Brandy extension SYS "OS_Write0",s$,42,42.  LN is the natural
# log in BBC BASIC (LOG is base 10).
def bbc_out(expr):
    return 'SYS "OS_Write0","E"+%s+CHR$10,42,42' % expr


def bbc(bench, n):
    m = ms(bench, n)
    m = m.replace("LOG(K)", "LN(K)")
    lines = []
    for line in m.splitlines():
        num, _, rest = line.partition(" ")
        if rest.startswith('PRINT "E";'):
            items = check_items(rest)
            expr = "+".join('" "+STR$(%s)' % it for it in items)
            rest = 'PRINT "E";' + ";".join('" ";' + it for it in items) + ":" + bbc_out(expr)
        lines.append(num + " " + rest)
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------
# yabasic: accepts line numbers; IF ... GOTO; string functions with $.
def lower_code(s):
    parts = s.split('"')
    return '"'.join(p if i % 2 else p.lower() for i, p in enumerate(parts))


def yab(bench, n):
    m = ms(bench, n)
    out = []
    for line in m.splitlines():
        num, _, rest = line.partition(" ")
        if rest.startswith("REM"):
            out.append(num + " rem " + rest[4:].lower())
            continue
        r = rest
        if r.startswith("IF ") and " THEN " in r:
            cond, _, target = r[3:].partition(" THEN ")
            r = "IF %s GOTO %s" % (cond, target)
        if r.startswith('PRINT "E";'):
            r = 'PRINT "E"' + "".join(', " ", ' + it for it in check_items(r))
        r = r.replace("(I MOD 26)", "mod(I,26)").replace("(I MOD 20)", "mod(I,20)")
        out.append(num + " " + lower_code(r))
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------------
# Morvenix: functions without $, lower case; THEN GOTO n; the check line puts
# its own blanks between the values (PRINT "E";K prints E1000: values are
# texts and are printed as they are); the file ends with the unnumbered lines
# run and quit, so that `morvenix prog.bas` runs the program and exits.
def mvx(bench, n):
    m = ms(bench, n)
    out = []
    for line in m.splitlines():
        num, _, rest = line.partition(" ")
        r = rest
        if r.startswith("IF ") and " THEN " in r:
            cond, _, target = r[3:].partition(" THEN ")
            r = "IF %s THEN GOTO %s" % (cond, target)
        if r.startswith('PRINT "E";'):
            r = 'PRINT "E ";' + ';" ";'.join(check_items(r))
        for a, b in (("LOG(", "log("), ("SIN(", "sin("), ("INT(", "int("),
                     ("CHR$(", "chr("), ("LEFT$(", "left("), ("RIGHT$(", "right("),
                     ("MID$(", "mid("), ("LEN(", "len("), ("ASC(", "asc("),
                     ("INSTR(", "instr("), ("+.5)", "+0.5)")):
            r = r.replace(a, b)
        out.append(num + " " + r)
    return "\n".join(out) + "\nrun\nquit\n"


PEERS = {
    "bwbasic": (ms, "bas"),
    "pcbasic": (ms, "bas"),
    "brandy": (bbc, "bbc"),
    "yabasic": (yab, "yab"),
}


def expected(bench):
    """The check line every peer prints (blanks normalised); the same for
    every N."""
    k = 1000                    # the original loop limit
    a = k // 2 * 3 + 4 - 5      # K/2*3+4-5 at K=1000: 1499
    v = {
        "empty": [0],
        "bm1": [k + 1],         # a FOR variable is one step past its limit
        "bm2": [k],
        "bm3": [k, k],
        "bm4": [k, a],
        "bm5": [k, a],
        "bm6": [k, a, 6],
        "bm7": [k, a, a],
        "bm8": [k, k, math.floor(math.log(k) * 1000 + .5),
                math.floor(math.sin(k) * 1000 + 1000.5)],
        "sieve": [1899],
        "strings": [sum((i % 26 + 1) + 10 + (65 + i % 20) + 22 - 110
                        for i in range(1, 2001))],
    }[bench]
    return "E " + " ".join(str(x) for x in v)


# The exact line Morvenix prints, derived by hand from the value rules (every
# value a text; an add or sub of two small integers (|x| <= 32759) is an
# integer sum written with %ld; any other arithmetic is a double written back
# with %g, six significant digits, exponent with at least three digits;
# add/sub/compare read a non-small-integer number through the single-precision
# numeric_text rule; int() is the floor kept to 16 bits).  All values are
# those after the last pass, so they do not depend on N:
#   bm1    K after FOR K=1 TO 1000 is 1000+1 (integer path): 1001
#   bm3    K/K = 1 (%g), 1*K = 1000 (%g), +K = 2000 (integer), -K = 1000
#   bm4-7  K/2 = 500 (%g), *3 = 1500 (%g), +4 = 1504, -5 = 1499 (integer);
#          bm6 L = 5+1 = 6; bm7 M(5) holds the text 1499
#   bm8    A = 1000^2 = 1e+006 (%g), B = log(1000) = 6.90776, C = sin(1000)
#          = 0.82688 (all %g); A/K = 1e6/1000 = 1000, +0.5 -> 1000.5, int 1000;
#          B*1000 = 6907.76, +0.5 -> 6908.26 (numeric_text reads 6907.76 as
#          6907.75985, 0.5 as 0.50000001), int 6908; C*1000 = 826.88,
#          +1000.5 -> 1827.38, int 1827.  The arguments of int stay at least
#          0.26 away from a whole number, and one unit more or less in the
#          sixth digit of B or C (log(1000) = 6.9077553 is near the midpoint
#          6.907755) would not change the line.
#   sieve  C counts 1899 primes (integer path); the largest value any
#          variable takes is K = I+P+P... <= 8190+16383 = 24573
#   strings C = sum over I=1..2000 of (I MOD 26 + 1 + 10) + (65 + I MOD 20)
#          + 22 - 110 = 20000; its running value stays between -30 and 20000
#          (20110 before the -110)
MVX_EXPECTED = {
    "empty": "E 0",
    "bm1": "E 1001",
    "bm2": "E 1000",
    "bm3": "E 1000 1000",
    "bm4": "E 1000 1499",
    "bm5": "E 1000 1499",
    "bm6": "E 1000 1499 6",
    "bm7": "E 1000 1499 1499",
    "bm8": "E 1000 1000 6908 1827",
    "sieve": "E 1899",
    "strings": "E 20000",
}
for _b in BENCHES:
    assert MVX_EXPECTED[_b] == expected(_b), _b


def write(path, text):
    """Write only if the content changed (a running benchmark may read it)."""
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w") as f:
        f.write(text)


def write_all(root, count):
    """count(bench, peer) -> N.  Writes root/progs-like folders."""
    for peer, (fn, ext) in PEERS.items():
        d = os.path.join(root, "progs", peer) if root == HERE else os.path.join(root, peer)
        os.makedirs(d, exist_ok=True)
        for b in BENCHES:
            write(os.path.join(d, "%s.%s" % (b, ext)), fn(b, count(b, peer)))
        write(os.path.join(d, "expected.txt"),
              "".join("%s %s\n" % (b, expected(b)) for b in BENCHES))
    d = os.path.join(root, "morvenix")
    os.makedirs(d, exist_ok=True)
    for b in BENCHES:
        write(os.path.join(d, b + ".bas"), mvx(b, count(b, "morvenix")))
    write(os.path.join(d, "expected.txt"),
          "".join("%s %s\n" % (b, MVX_EXPECTED[b]) for b in BENCHES))


def main():
    args = sys.argv[1:]
    if args[:1] == ["--print"]:
        peers = ["brandy", "yabasic", "morvenix", "c", "bwbasic", "pcbasic"]
        print("%-8s " % "N" + " ".join("%9s" % p for p in peers))
        for b in BENCHES[1:]:
            print("%-8s " % b + " ".join(
                "%9s" % (N_PEER[p][b] if p != "c" or b in C_BENCHES else "")
                for p in peers))
        return
    if args[:1] == ["--n"] and len(args) == 3:
        print(N_PEER[args[1]][args[2]])
        return
    if args[:1] == ["--small"] and len(args) == 3:
        n = int(args[1])
        assert 1 <= n <= N_MAX
        write_all(os.path.abspath(args[2]), lambda b, p: n)
        return
    if args:
        sys.exit(__doc__)
    write_all(HERE, lambda b, p: N_PEER[p][b])


if __name__ == "__main__":
    main()
