#!/usr/bin/env python3
"""Runs the simulated game's scenarios again and again, as CTest knows them.

Usage: soak_scenarios.py BUILD_DIR OUT_DIR RUNS STORY_RUNS

Each scenario is run RUNS times (the story STORY_RUNS times), in rounds: every scenario
once per round while it has runs left. Every tenth round starts in a new Wine prefix,
and every other round the simulated game keeps every core busy with threads of its own.
Prints per scenario the runs, the busy runs, the failures and the slowest time from a
gesture to the menu opening; keeps the whole output of a failed run (the library's log is
in it) and a copy of its log file under OUT_DIR/failures. Exit status 1 on any failure.
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import time

SERVED = "gesture served after "


def scenarios(build):
    listing = subprocess.run(
        ["ctest", "--show-only=json-v1", "-R", "^simulated_game_"],
        cwd=build, check=True, capture_output=True, text=True).stdout
    found = []
    for test in json.loads(listing)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        found.append({
            "name": test["name"].removeprefix("simulated_game_"),
            "command": test["command"],
            "environment": properties.get("ENVIRONMENT", []),
            "timeout": float(properties.get("TIMEOUT", 300)),
        })
    return found


def log_of(command):
    """The library's log that the run's script reads: LOG, or beside the program."""
    values = {}
    for argument in command:
        if argument.startswith("-D") and "=" in argument:
            key, value = argument[2:].split("=", 1)
            values[key] = value
    if "LOG" in values:
        return pathlib.Path(values["LOG"])
    if "PROGRAM" in values:
        return pathlib.Path(values["PROGRAM"]).parent / "brassVane.log"
    return None


def run_once(scenario, prefix, busy):
    environment = dict(os.environ)
    for setting in scenario["environment"]:
        key, value = setting.split("=", 1)
        environment[key] = value
    environment["WINEPREFIX"] = str(prefix)  # the soak's own, not the test tree's
    environment["WINEDEBUG"] = "-all,err+all"  # Wine's own errors, for a run that fails
    environment["BRASS_VANE_GAME_BUSY"] = "1" if busy else "0"
    started = time.monotonic()
    try:
        done = subprocess.run(scenario["command"], env=environment, capture_output=True,
                              text=True, errors="replace", timeout=scenario["timeout"])
        status, output = done.returncode, done.stdout + done.stderr
    except subprocess.TimeoutExpired as expired:
        status = "timed out"
        output = (expired.stdout or b"").decode(errors="replace") + \
            (expired.stderr or b"").decode(errors="replace")
    served = [int(line.split(SERVED)[1].split()[0])
              for line in output.splitlines() if SERVED in line]
    return status, output, served, time.monotonic() - started


def main():
    build, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    runs, story_runs = int(sys.argv[3]), int(sys.argv[4])
    failures_dir = out / "failures"
    shutil.rmtree(out, ignore_errors=True)
    failures_dir.mkdir(parents=True)
    wanted = scenarios(build)
    if not wanted:
        sys.exit("no simulated-game scenarios in " + str(build))
    for scenario in wanted:
        scenario["runs"] = story_runs if scenario["name"] == "story" else runs
        scenario.update(done=0, busy=0, failed=0, slowest=None, seconds=0.0)

    prefix = None
    for round_number in range(max(s["runs"] for s in wanted)):
        if round_number % 10 == 0:
            prefix = out / f"wineprefix-{round_number // 10}"
            subprocess.run(["bash", str(pathlib.Path(__file__).parent.parent / "scripts" /
                                        "wine-prefix.sh")],
                           env=dict(os.environ, WINEPREFIX=str(prefix)), check=True)
        busy = round_number % 2 == 1
        for scenario in wanted:
            if scenario["done"] == scenario["runs"]:
                continue
            status, output, served, seconds = run_once(scenario, prefix, busy)
            scenario["done"] += 1
            scenario["busy"] += busy
            scenario["seconds"] += seconds
            if served:
                slowest = max(served)
                if scenario["slowest"] is None or slowest > scenario["slowest"]:
                    scenario["slowest"] = slowest
            state = "ok"
            if status != 0:
                state = f"FAILED ({status})"
                scenario["failed"] += 1
                kept = failures_dir / f"{scenario['name']}-run{round_number + 1}"
                kept.with_suffix(".out").write_text(output)
                log = log_of(scenario["command"])
                if log is not None and log.exists():
                    shutil.copy(log, kept.with_suffix(".log"))
            print(f"round {round_number + 1:3}  {'busy' if busy else 'idle'}  "
                  f"{scenario['name']:28} {state}  {seconds:5.1f} s"
                  + (f"  slowest gesture {max(served)} ms" if served else ""), flush=True)

    print()
    print(f"{'scenario':28} {'runs':>5} {'busy':>5} {'failed':>6} {'slowest gesture':>16} "
          f"{'mean run':>9}")
    for s in wanted:
        slowest = f"{s['slowest']} ms" if s["slowest"] is not None else "-"
        print(f"{s['name']:28} {s['done']:5} {s['busy']:5} {s['failed']:6} {slowest:>16} "
              f"{s['seconds'] / max(1, s['done']):8.1f}s")
    total = sum(s["failed"] for s in wanted)
    print(f"{sum(s['done'] for s in wanted)} runs, {total} failed"
          + (f": see {failures_dir}" if total else ""))
    sys.exit(1 if total else 0)


if __name__ == "__main__":
    main()
