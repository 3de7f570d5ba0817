#!/usr/bin/env bash
# Prints the text of a release: the CHANGELOG.md section of the project's version, the
# archive's checksum from build/release/SHA256SUMS (scripts/release.sh writes it), and how
# to rebuild the archive byte for byte.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BRASS_VANE_BUILD_DIR:-$root/build}
version=$(bash "$root/scripts/project-version.sh")
section=$(awk -v heading="## $version" '
    $0 == heading { inside = 1; next }
    inside && /^## / { exit }
    inside { print }' "$root/CHANGELOG.md")
if [ -z "$(echo "$section" | tr -d '[:space:]')" ]; then
    echo "CHANGELOG.md has no section \"## $version\"" >&2
    exit 1
fi
sums="$build/release/SHA256SUMS"
if [ ! -s "$sums" ]; then
    echo "no $sums: run scripts/release.sh first" >&2
    exit 1
fi
echo "$section" | sed -e '/./,$!d'
cat <<NOTES

## Checking the download

\`\`\`
$(cat "$sums")
\`\`\`

The build is reproducible: on a Debian 12 machine, as root, \`git checkout v$version\` and
\`scripts/release.sh\` build a byte-identical \`BrassVane-$version-win64.zip\` with the
checksum above.
NOTES
