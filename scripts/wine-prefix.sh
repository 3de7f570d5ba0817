#!/usr/bin/env bash
# Creates the Wine prefix named by WINEPREFIX on its first use (a few seconds).
set -euo pipefail
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
