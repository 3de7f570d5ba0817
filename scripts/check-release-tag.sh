#!/usr/bin/env bash
# Checks that a release tag names the project's one version (the project() line of
# CMakeLists.txt): the tag must be exactly "v" and that version, v0.5.0 for 0.5.0.
# Exit status 0 when it does; 1, saying why, when it does not. The release workflow runs
# it before anything is built.
#
#     scripts/check-release-tag.sh v0.5.0
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tag=${1:?usage: check-release-tag.sh TAG}
version=$(bash "$root/scripts/project-version.sh")
if [ "$tag" != "v$version" ]; then
    echo "the tag '$tag' does not name the project's version: expected v$version" >&2
    exit 1
fi
echo "the tag $tag names the project's version $version"
