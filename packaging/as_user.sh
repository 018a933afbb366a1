# shellcheck shell=sh
# Run with sudo, the checks build and test as the user who ran it, so that
# what they make in that user's clone stays theirs; root is kept for what
# needs it. under_sudo tells whether this runs so; as_user runs a command
# as that user then, and as it is otherwise (as root with no sudo, as a
# CI runs, or as an ordinary user). Sourced from the top of the source.
under_sudo() {
    [ "$(id -u)" = 0 ] && [ -n "${SUDO_USER:-}" ] && [ "${SUDO_UID:-0}" != 0 ]
}

as_user() { # command...
    if under_sudo; then
        runuser -u "$SUDO_USER" -- "$@"
    else
        "$@"
    fi
}
