#!/bin/sh
# A browser that writes the arguments it was given, one a line, beside itself.
for a in "$@"; do printf '%s\n' "$a"; done > "${0%/*}/args.txt"
