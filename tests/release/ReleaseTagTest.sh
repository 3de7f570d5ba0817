#!/usr/bin/env bash
# The release workflow's tag check, through the script the workflow calls: "v" and the
# project's version passes; another version, the version without its "v", or anything
# around it fails.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
version=$(bash "$root/scripts/project-version.sh")
IFS=. read -r major minor patch <<<"$version"
failed=0
expect() {
    local expected=$1 tag=$2 got=refused
    bash "$root/scripts/check-release-tag.sh" "$tag" >/dev/null 2>&1 && got=accepted
    if [ "$got" = "$expected" ]; then
        echo "ok: '$tag' $got"
    else
        echo "FAILED: '$tag' $got, should be $expected"
        failed=1
    fi
}
expect accepted "v$version"
expect refused "v$major.$minor.$((patch + 1))"
expect refused "v$major.$((minor + 1)).$patch"
expect refused "$version"
expect refused "V$version"
expect refused "v$version-rc1"
expect refused "v${version}0"
expect refused "refs/tags/v$version"
expect refused ""
exit "$failed"
