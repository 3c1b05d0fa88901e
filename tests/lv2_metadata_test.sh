#!/usr/bin/env bash
# The built LV2 bundle's metadata as hosts read it: lilv finds the plug-in with the maker's
# homepage, and no Turtle file holds an empty resource or an empty label.
#
#   lv2_metadata_test.sh <Orvel.lv2 folder> <expected homepage> <plug-in URI>
set -u
bundle=$1 homepage=$2 uri=$3
fail() { echo "lv2 metadata: FAIL: $*" >&2; exit 1; }

command -v lv2info >/dev/null || fail "lv2info (lilv-utils) is not installed"
[ -f "$bundle/manifest.ttl" ] || fail "no bundle at $bundle"

for ttl in "$bundle"/*.ttl; do
    grep -n '<>' "$ttl" && fail "$(basename "$ttl") holds an empty resource"
    grep -n 'rdfs:label ""' "$ttl" && fail "$(basename "$ttl") holds an empty label"
done

info=$(LV2_PATH="$(cd "$bundle/.." && pwd)" lv2info "$uri" 2>&1) || fail "lv2info cannot read $uri: $info"
grep -q "Author Homepage: *$homepage" <<<"$info" || fail "the homepage is not $homepage: $(grep -i homepage <<<"$info")"
grep -q "Name: *Orvel" <<<"$info" || fail "the name is not Orvel"
grep -q "Author Email" <<<"$info" && fail "an e-mail address is published: $(grep 'Author Email' <<<"$info")"
echo "lv2 metadata: PASS ($homepage)"
