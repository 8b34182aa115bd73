#!/bin/sh
# Runs a command in a network namespace of its own with only the loopback
# link: the build's fixed web port is then free whatever else runs on the
# machine, and a test may add and remove the default route, which is how the
# desktop's network monitor tells that the network comes and goes.
set -e
user=
[ "$(id -u)" = 0 ] || user=--map-root-user
exec unshare $user --net sh -c 'ip link set lo up && ZORVO_E2E_PRIVATE_NETWORK=1 exec "$0" "$@"' "$@"
