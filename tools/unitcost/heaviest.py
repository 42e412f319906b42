#!/usr/bin/env python3
"""Lists the heaviest translation units of a build.

The compile times come from the build folder's .ninja_log; CPU time and peak
memory from the log that tools/unitcost/launcher.sh writes when the build was
configured with -DCORVANE_UNIT_COST=ON (build/unit-cost.log). Measure a build
whose compiles really ran: an empty compiler cache (CCACHE_DIR=<new folder>)
or CCACHE_DISABLE=1.

  tools/unitcost/heaviest.py [--build build] [-n 20] [--by cpu|wall|memory] [--targets]

--targets sums the units per target instead (objects, CPU, wall, largest peak).
"""

import argparse
import collections
import os
import re
import subprocess
import sys

TARGET_DIR = re.compile(r"CMakeFiles/([^/]+)\.dir/")


def read_ninja_log(path):
    """Seconds of each object file's last compile, by output path."""
    wall = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 4 or not parts[3].endswith(".o"):
                continue
            wall[parts[3]] = (int(parts[1]) - int(parts[0])) / 1000.0
    return wall


def current_outputs(build):
    """The outputs of the build's present configuration, or None without ninja.

    .ninja_log keeps the entries of objects that a reconfiguration dropped
    (e.g. the single files of what is now compiled in batches)."""
    try:
        out = subprocess.run(["ninja", "-C", build, "-t", "targets", "all"], check=True,
                             capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    return {line.split(":", 1)[0] for line in out.splitlines()}


def read_cost_log(path):
    """(cpu seconds, peak MB) of each object file's last compile, by output path."""
    cost = {}
    if not os.path.exists(path):
        return cost
    with open(path, encoding="utf-8") as f:
        for line in f:
            # GNU time writes "Command exited with non-zero status N" before a
            # failed compile's line; only the format's own lines have 5 fields.
            parts = line.split(None, 4)
            if len(parts) != 5:
                continue
            try:
                _, kb, user, system = (float(p) for p in parts[:4])
            except ValueError:
                continue
            cost[parts[4].strip()] = (user + system, kb / 1024.0)
    return cost


def target_of(obj):
    m = TARGET_DIR.search(obj)
    return m.group(1) if m else "?"


def unit_name(obj):
    """The object's source, shortened: the part after the target's folder."""
    m = TARGET_DIR.search(obj)
    name = obj[m.end():] if m else obj
    name = name.replace("__/", "")
    return name[:-2] if name.endswith(".o") else name


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build", help="the build folder (default build)")
    ap.add_argument("-n", type=int, default=20, help="how many lines (default 20)")
    ap.add_argument("--by", choices=("cpu", "wall", "memory"), default="cpu",
                    help="the order (default cpu; wall where no cost log exists)")
    ap.add_argument("--targets", action="store_true", help="sum per target")
    ap.add_argument("--max-mb", type=float, default=800, help="memory bound counted in the summary")
    ap.add_argument("--max-seconds", type=float, default=15, help="time bound counted in the summary")
    args = ap.parse_args()

    ninja_log = os.path.join(args.build, ".ninja_log")
    if not os.path.exists(ninja_log):
        sys.exit(f"heaviest: {ninja_log}: no such file (build first)")
    wall = read_ninja_log(ninja_log)
    outputs = current_outputs(args.build)
    if outputs is not None:
        wall = {obj: secs for obj, secs in wall.items() if obj in outputs}
    cost = read_cost_log(os.path.join(args.build, "unit-cost.log"))
    by = args.by if cost or args.by == "wall" else "wall"

    rows = []
    for obj, secs in wall.items():
        cpu, mb = cost.get(obj, (None, None))
        rows.append((obj, secs, cpu, mb))

    def fmt(v, spec):
        return format(v, spec) if v is not None else "-".rjust(len(format(0, spec)))

    key = {"cpu": lambda r: (r[2] or 0, r[1]), "wall": lambda r: r[1],
           "memory": lambda r: (r[3] or 0, r[1])}[by]

    if args.targets:
        sums = collections.defaultdict(lambda: [0, 0.0, 0.0, 0.0])
        for obj, secs, cpu, mb in rows:
            s = sums[target_of(obj)]
            s[0] += 1
            s[1] += cpu or 0
            s[2] += secs
            s[3] = max(s[3], mb or 0)
        order = sorted(sums.items(), key=lambda kv: -{"cpu": kv[1][1], "wall": kv[1][2],
                                                      "memory": kv[1][3]}[by])
        print(f"{'units':>6} {'cpu s':>9} {'wall s':>9} {'peak MB':>8}  target")
        for name, (n, cpu, secs, mb) in order[:args.n]:
            print(f"{n:6d} {fmt(cpu if cost else None, '9.1f')} {secs:9.1f} "
                  f"{fmt(mb if cost else None, '8.0f')}  {name}")
    else:
        print(f"{'cpu s':>7} {'wall s':>7} {'peak MB':>8}  unit (target)")
        for obj, secs, cpu, mb in sorted(rows, key=key, reverse=True)[:args.n]:
            print(f"{fmt(cpu, '7.1f')} {secs:7.1f} {fmt(mb, '8.0f')}  {unit_name(obj)} ({target_of(obj)})")

    # The bounds are checked on CPU time where it was recorded: wall time
    # grows with the load of the machine.
    total_cpu = sum(r[2] or 0 for r in rows)
    total_wall = sum(r[1] for r in rows)
    over = [r for r in rows
            if (r[3] or 0) > args.max_mb or (r[2] if r[2] is not None else r[1]) > args.max_seconds]
    cpu_text = f"{total_cpu / 60:.1f} CPU-min, " if cost else ""
    print(f"{len(rows)} units, {cpu_text}{total_wall / 60:.1f} min of compile steps; "
          f"{len(over)} above {args.max_mb:.0f} MB or {args.max_seconds:.0f} s")
    if not cost:
        print(f"(no {args.build}/unit-cost.log: configure with -DCORVANE_UNIT_COST=ON for CPU time and memory)")


if __name__ == "__main__":
    main()
