#!/usr/bin/env bash
# Prints the project's one version, from the project() line of CMakeLists.txt.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
version=$(sed -n 's/^project(BrassVane VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
if [ -z "$version" ]; then
    echo "no version found in the project() line of CMakeLists.txt" >&2
    exit 1
fi
echo "$version"
