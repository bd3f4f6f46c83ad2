#!/usr/bin/env bash
# Fuzzes the ".rki" container reader and the TIFF and CSV loaders with libFuzzer.
#   scripts/fuzz-rkilib.sh [seconds per target, default 60]   (--help: scripts/fuzz.sh's usage)
# Findings land in build-fuzz/tests/rkilib/fuzz/findings/<target>/. Not part of CI.
TESKPY_FUZZ_SCRIPT=fuzz-rkilib.sh exec "$(dirname "${BASH_SOURCE[0]}")/fuzz.sh" fuzz-rkilib tests/rkilib/fuzz "$@"
