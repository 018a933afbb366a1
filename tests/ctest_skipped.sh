# shellcheck shell=sh
# Sourced by ./check and packaging/check_packages.sh, which fail where a
# test did not run: ctest 3.25 counts that as no failure and has no
# option that fails on it.

# Prints the tests that a ctest run's output reports as not run.
ctest_skipped() { # file with ctest's output
    grep -A 100 '^The following tests did not run:$' "$1" || true
}
