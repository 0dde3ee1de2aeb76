#!/usr/bin/env python3
"""Times Morvenix, brandy and yabasic run after run, in turn, on the same programs, and
prints the best time of each and the ratios: on a shared machine another tenant can slow a
whole run by half, and the best of runs made side by side is the figure that repeats.

Usage: bench/best_of.py [-n RUNS] [-s classic|shapes] [--mvx PATH] [NAME...]
Outputs are not checked here: each set's run-morvenix.sh does that.
"""
import argparse
import os
import re
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def commands(set_name, name, mvx):
    if set_name == "shapes":
        base = os.path.join(root, "bench", "shapes")
        return {"morvenix": [mvx, f"{base}/morvenix/{name}.bas"],
                "brandy": ["brandy", "-quit", f"{base}/brandy/{name}.bbc"],
                "yabasic": ["yabasic", f"{base}/yabasic/{name}.yab"]}
    base = os.path.join(root, "bench", "classic", "progs")
    return {"morvenix": [mvx, os.path.join(root, "bench", "classic", "morvenix", name + ".bas")],
            "brandy": ["brandy", "-quit", f"{base}/brandy/{name}.bbc"],
            "yabasic": ["yabasic", f"{base}/yabasic/{name}.yab"]}


def set_programs(set_name):
    """The set's programs, in the order of its table: as its run-morvenix.sh lists them,
    without the empty program (start-up has its own figure)."""
    with open(os.path.join(root, "bench", set_name, "run-morvenix.sh")) as script:
        listed = re.search(r'^(?:PROGS|BENCHES)="([^"]*)"', script.read(), re.M)
    return [name for name in listed.group(1).split() if name != "empty"]


def run_once(command):
    start = time.perf_counter()
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-n", type=int, default=5)
    parser.add_argument("-s", default="classic", choices=["classic", "shapes"])
    parser.add_argument("--mvx", default=os.path.join(root, "build", "morvenix"))
    parser.add_argument("names", nargs="*")
    options = parser.parse_args()
    names = options.names or set_programs(options.s)
    os.environ["SDL_VIDEODRIVER"] = "dummy"  # brandy's SDL build draws into no window
    print(f"best of {options.n} runs made in turn, seconds (whole process)")
    print("%-10s %9s %9s %9s %10s" % ("program", "morvenix", "brandy", "yabasic", "mvx/faster"))
    for name in names:
        cmds = commands(options.s, name, os.path.abspath(options.mvx))
        best = {who: float("inf") for who in cmds}
        for _ in range(options.n):
            for who, command in cmds.items():
                best[who] = min(best[who], run_once(command))
        faster = min(best["brandy"], best["yabasic"])
        print("%-10s %9.3f %9.3f %9.3f %10.2f" % (name, best["morvenix"], best["brandy"],
                                                  best["yabasic"], best["morvenix"] / faster))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
