# shellcheck shell=sh
# Sourced by ./check and packaging/check_packages.sh, which fail where a
# test did not run (skipped for a missing tool, or disabled): ctest counts
# that as no failure, and ctest 3.25 (weighed) has no option that fails on
# it, --no-tests=error failing a run of no test at all.

# Prints the tests that a ctest run's output reports as not run.
ctest_skipped() { # file with ctest's output
    grep -A 100 '^The following tests did not run:$' "$1" || true
}
