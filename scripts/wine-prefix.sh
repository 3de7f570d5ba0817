#!/usr/bin/env bash
# Creates the Wine prefix named by WINEPREFIX on its first use (a few seconds), then starts
# its Wine server, and the services the first program starts with it, from here, with
# nothing to write to. Left to the first program of a test, they inherited that test's
# output, and ctest waited for them to end after every test, some 3 s each. The server
# stays until 10 s after the last program has ended; one already running serves as well.
# The Windows tree runs this as its test wine_prefix, before every test that needs Wine.
set -euo pipefail
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
wineserver -p10 </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1
