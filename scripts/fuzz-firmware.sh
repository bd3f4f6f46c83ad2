#!/usr/bin/env bash
# Fuzzes the ".uznt" (archive and manifest) and ".utesk" firmware package readers with libFuzzer.
#   scripts/fuzz-firmware.sh [seconds per target, default 60]   (--help: scripts/fuzz.sh's usage)
# Findings land in build-fuzz/tests/target/fuzz/findings/<target>/. Not part of CI.
TESKPY_FUZZ_SCRIPT=fuzz-firmware.sh exec "$(dirname "${BASH_SOURCE[0]}")/fuzz.sh" fuzz-firmware tests/target/fuzz "$@"
