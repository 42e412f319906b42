#!/usr/bin/env bash
# Fetches the pinned npm packages listed in tools/npm/packages.txt, checks each
# tarball against its recorded integrity hash and unpacks it under
# third_party/npm/<name>. Only their .proto files are unpacked; nothing is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=third_party/npm
mkdir -p "$dest"
while read -r name version integrity; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  stamp="$dest/$name/.installed"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version $integrity" ]; then continue; fi
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  echo "install-deps: fetching npm $name@$version" >&2
  tarball=$(cd "$tmp" && npm pack --silent "$name@$version" 2>/dev/null | tail -n 1)
  algo=${integrity%%-*}
  got="$algo-$(openssl dgst "-$algo" -binary "$tmp/$tarball" | base64 -w0)"
  if [ "$got" != "$integrity" ]; then
    echo "install-deps: integrity mismatch for $name@$version: got $got" >&2
    exit 1
  fi
  rm -rf "${dest:?}/$name"
  mkdir -p "$dest/$name"
  # Only the schema files (and the package's manifest) are unpacked.
  tar -xzf "$tmp/$tarball" -C "$dest/$name" --strip-components=1 \
      --wildcards '*.proto' '*/package.json'
  echo "$version $integrity" > "$stamp"
  rm -rf "$tmp"
  trap - EXIT
done < tools/npm/packages.txt
