#!/usr/bin/env bash
# The name a build gives itself (cmake/BuildName.cmake), in a repository of its own made
# here: the version alone only for the commit its tag names, with nothing changed; any other
# build says what it is instead, and a tree without git history that it is no release.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
# The name the build of `folder` at version 0.5.0 gives itself.
name() {
    cmake -DSOURCE="$1" -DVERSION=0.5.0 -DOUTPUT="$scratch/name.h" \
        -P "$root/cmake/BuildName.cmake" >/dev/null 2>&1 &&
        sed -n 's/^#define BRASS_VANE_BUILD_NAME "\(.*\)"$/\1/p' "$scratch/name.h"
}
expect() {
    local what=$1 pattern=$2 got
    got=$(name "$scratch/repo")
    if [[ "$got" =~ ^$pattern$ ]]; then
        echo "ok: $what: $got"
    else
        echo "FAILED: $what: '$got', should match $pattern"
        failed=1
    fi
}
mkdir "$scratch/repo"
expect "no git history (a source archive)" '0\.5\.0\+unknown'
git() { command git -C "$scratch/repo" -c user.name=t -c user.email=t@t "$@" >/dev/null; }
git init -q
echo a >"$scratch/repo/file"
git add file
git commit -qm one
expect "a commit with no tag behind it" '0\.5\.0\+g[0-9a-f]{7}'
git tag v0.4.2
expect "the last release's tag, for another version" '0\.5\.0\+0-g[0-9a-f]{7}'
git tag v0.5.0
expect "the commit tagged with this version" '0\.5\.0'
echo b >>"$scratch/repo/file"
expect "the tagged commit with a change not committed" '0\.5\.0\+0-g[0-9a-f]{7}\.dirty'
git commit -qam two
expect "a commit past the tag" '0\.5\.0\+1-g[0-9a-f]{7}'
exit "$failed"
