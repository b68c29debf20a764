#!/usr/bin/env bash
# Prints the address of this machine's own Debian archive, as its apt sources name it (the first
# one that is not the security archive), so that no archive's address is written into the project.
set -euo pipefail
uri=$(grep -hE '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null \
      | grep -v -- '-security' | grep -oE 'https?://[^ ]+/debian/?' | head -n 1 || true)
[ -n "$uri" ] || { echo "no Debian archive address found in the apt sources" >&2; exit 1; }
echo "${uri%/}"
