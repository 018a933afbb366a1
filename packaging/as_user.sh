# shellcheck shell=sh
# Under sudo, what the checks build in the user's clone stays the user's:
# as_user runs a command as the user who ran sudo then, and as is otherwise.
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
