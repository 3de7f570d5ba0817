#!/usr/bin/env bash
# Strips a Windows DLL (or program) of its symbols and debug information, keeping every
# section at a page boundary of the file (4 KiB file alignment): the loader can then map
# the file's pages as they are instead of copying each section into place, which under
# Wine took most of the time the game waits for the library to load. SOURCE_DATE_EPOCH,
# when set, is the time stamped into the PE header (else the time of day).
#
#     scripts/strip-dll.sh IN.dll OUT.dll
set -euo pipefail
x86_64-w64-mingw32-objcopy --strip-all --file-alignment 0x1000 "$1" "$2"
