#!/usr/bin/env bash
# Soaks the simulated game under Wine, outside the test command: every simulated-game
# scenario RUNS times (20 by default; the story BRASS_VANE_SOAK_STORY_RUNS times, 50 by
# default), a new Wine prefix every tenth round, and in every other round the simulated
# game keeps every core busy with threads of its own, as a game that renders does.
# Prints per scenario the runs, the failures and the slowest time from a gesture to the
# menu opening, keeps the output and the library's log of any failed run under
# build/soak/failures, and exits non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRASS_VANE_BUILD_DIR:-$root/build}
runs=${1:-20}
story_runs=${BRASS_VANE_SOAK_STORY_RUNS:-50}
bash "$root/scripts/install-packages.sh"
cd "$root"

cmake --preset windows -B "$build/windows" >/dev/null
cmake --build "$build/windows" --target brassvane_simulated_game_runs
export WINEDEBUG=-all
python3 "$root/tools/soak_scenarios.py" "$build/windows" "$build/soak" "$runs" "$story_runs"
