#!/bin/sh
# Runs a command on a system as one without user namespaces looks: in a user namespace whose
# limit for further ones is 0, so that kritzelbau-run's box falls back to a child subreaper and
# resource limits. Exit status 77 (skipped) where even that cannot be made.
unshare --user --map-root-user true 2>/dev/null || exit 77
exec unshare --user --map-root-user sh -c \
  'echo 0 > /proc/sys/user/max_user_namespaces || exit 77; exec "$@"' sh "$@"
