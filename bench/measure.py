"""Runs the measurements for bench/run on the display in $DISPLAY.

Whole runs: instructions under callgrind (exact and repeatable), the median
wall time from alternating hyperfine rounds, and peak resident memory, for
xramp, the plain C floor and xgamma. Then the ramp builder alone, per entry.
"""

import json
import os
import re
import statistics
import subprocess
import sys

build, work, cxx, cc = sys.argv[1:5]
xramp = os.path.join(build, "xramp")
floor = os.path.join(build, "bench", "floor")
builder_bench = os.path.join(build, "bench", "ramp_builder-bench")
xgamma = ["xgamma", "-quiet", "-gamma", "1.0"]

ROUNDS = 30  # alternating hyperfine rounds
RUNS_PER_ROUND = 5
OPERAND_SETS = [["65535"], ["40000", "2.2"]]


def instructions(command, out=None):
    out = out or os.path.join(work, "callgrind.out")
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + command,
                            capture_output=True, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", result.stderr).group(1))


def where_it_goes(command):
    """Inclusive shares of a run: start-up linking, lazy binding, XOpenDisplay, the builder."""
    out = os.path.join(work, "callgrind.profile")
    total = instructions(command, out)
    listing = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
                             capture_output=True, text=True, check=True).stdout
    shares = {}
    for label, pattern in (("loading and relocation (_dl_start)", r":_dl_start \["),
                           ("lazy symbol binding", r":_dl_runtime_resolve\w* \["),
                           ("XOpenDisplay", r":XOpenDisplay \["),
                           ("XCloseDisplay", r":XCloseDisplay \["),
                           ("build_ramp", r":build_ramp\(.*\) \[")):
        match = re.search(r"^\s*([\d,]+) .*" + pattern, listing, re.MULTILINE)
        shares[label] = int(match.group(1).replace(",", "")) / total if match else 0.0
    return shares


def peak_rss_kib(command):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, capture_output=True, text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1])


def wall_times(commands):
    """Median seconds per command, and each round's median per command.

    Each round is one hyperfine call over all the commands; the order turns
    by one place every round, so no command always runs first.
    """
    names = list(commands)
    samples = {name: [] for name in names}
    round_medians = {name: [] for name in names}
    export = os.path.join(work, "round.json")
    for number in range(ROUNDS):
        order = names[number % len(names):] + names[:number % len(names)]
        subprocess.run(["hyperfine", "-N", "--style", "none", "--warmup", "1", "--runs", str(RUNS_PER_ROUND),
                        "--export-json", export] + [" ".join(commands[name]) for name in order],
                       capture_output=True, check=True)
        with open(export) as f:
            results = json.load(f)["results"]
        for name, result in zip(order, results):
            samples[name] += result["times"]
            round_medians[name].append(statistics.median(result["times"]))
    return ({name: statistics.median(times) for name, times in samples.items()}, round_medians)


def ratio_spread(round_medians, top, bottom):
    ratios = [a / b for a, b in zip(round_medians[top], round_medians[bottom])]
    return min(ratios), statistics.median(ratios), max(ratios)


def linked_cxx_runtime(path):
    libraries = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
    return [name for name in ("libstdc++", "libgcc_s") if name in libraries]


def hardening(path):
    """What of Debian's hardening the binary shows: bind-now, relro, stack protector, fortify."""
    dynamic = subprocess.run(["readelf", "-W", "--dynamic", "--program-headers", "--dyn-syms", path], capture_output=True, text=True,
                             check=True).stdout
    marks = {"bind-now": "BIND_NOW" in dynamic or re.search(r"FLAGS_1.*\bNOW\b", dynamic) is not None,
             "relro": "GNU_RELRO" in dynamic,
             "stack-protector": "__stack_chk_fail" in dynamic,
             "fortify": re.search(r"__\w+_chk\b", dynamic.replace("__stack_chk_fail", "")) is not None}
    return ", ".join(name for name, present in marks.items() if present) or "none"


failures = []
def version(compiler):
    return subprocess.run([compiler, "--version"], capture_output=True, text=True, check=True).stdout.splitlines()[0]


print(f"machine: {os.uname().nodename}, {os.cpu_count()} cores, {os.uname().release}")
print(f"xramp built by {version(cxx)}; the floor by {version(cc)}")
print(f"hardening seen in xramp: {hardening(xramp)}; in the floor: {hardening(floor)}")
runtime = linked_cxx_runtime(xramp)
print("C++ runtime loaded by xramp:", ", ".join(runtime) if runtime else "none")
if runtime:
    failures.append("xramp loads " + ", ".join(runtime))

for operands in OPERAND_SETS:
    label = " ".join(operands)
    commands = {"xramp": [xramp] + operands, "floor": [floor] + operands, "xgamma": xgamma}
    counts = {name: instructions(command) for name, command in commands.items()}
    rss = {name: peak_rss_kib(command) for name, command in commands.items()}
    medians, rounds = wall_times(commands)
    print(f"\noperands {label}  (xgamma always -gamma 1.0)")
    print(f"  {'program':8} {'instructions':>14} {'median wall':>12} {'peak RSS':>10}")
    for name in commands:
        print(f"  {name:8} {counts[name]:>14,} {medians[name] * 1e3:>10.3f}ms {rss[name]:>8}KiB")
    floor_ratio = counts["xramp"] / counts["floor"]
    low, mid, high = ratio_spread(rounds, "xramp", "floor")
    glow, gmid, ghigh = ratio_spread(rounds, "xramp", "xgamma")
    print(f"  xramp/floor  instructions {floor_ratio:.4f}  wall {medians['xramp'] / medians['floor']:.3f}"
          f"  (per round: min {low:.3f}, median {mid:.3f}, max {high:.3f})")
    print(f"  xramp/xgamma instructions {counts['xramp'] / counts['xgamma']:.4f}"
          f"  wall {medians['xramp'] / medians['xgamma']:.3f}"
          f"  (per round: min {glow:.3f}, median {gmid:.3f}, max {ghigh:.3f})")
    if floor_ratio > 1.02:
        failures.append(f"xramp {label}: {floor_ratio:.4f} times the floor's instructions (target 1.02)")
    if not low <= 1.0 <= high and mid > 1.0:
        print("  note: wall-time ratio to the floor is above 1 in every round")

# Sizes interleaved at random over repeated runs, so that a slow spell of
# this shared machine falls on all of them; the best run of each is kept.
print("\nwhere xramp 65535 spends its instructions (inclusive; lazy binding overlaps XOpenDisplay)")
for label, share in where_it_goes([xramp, "65535"]).items():
    print(f"  {label:38} {share * 100:5.1f}%")

result = subprocess.run([builder_bench, "--benchmark_format=json", "--benchmark_min_time=0.1",
                         "--benchmark_repetitions=15", "--benchmark_enable_random_interleaving=true"],
                        capture_output=True, text=True, check=True)
per_entry = {}
for bench in json.loads(result.stdout)["benchmarks"]:
    if bench.get("run_type") != "iteration":
        continue
    size, gbase_x10 = (int(v) for v in re.findall(r":(\d+)", bench["run_name"]))
    nanoseconds = 1e9 / bench["items_per_second"]
    key = (size, gbase_x10 / 10)
    per_entry[key] = min(per_entry.get(key, nanoseconds), nanoseconds)
print("\nramp builder, time per entry (best of 15 interleaved runs)")
for gbase in (1.0, 2.2):
    values = [per_entry[(size, gbase)] for size in (256, 1024, 4096, 65535)]
    spread = max(values) / min(values)
    cells = "  ".join(f"n={size}: {value:.2f}ns" for size, value in zip((256, 1024, 4096, 65535), values))
    print(f"  GBASE {gbase}: {cells}  (max/min {spread:.3f})")
    if spread > 1.2:
        failures.append(f"builder cost per entry varies {spread:.2f}x across sizes at GBASE {gbase}")

if failures:
    print("\nmissed targets:\n  " + "\n  ".join(failures))
    sys.exit(1)
print("\nall targets met")
