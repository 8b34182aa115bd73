#!/bin/sh
# Runs a command in a network namespace of its own with only the loopback
# link: the build's fixed web port is then free whatever else runs on the
# machine, and a test may add and remove the default route, which is how the
# desktop's network monitor tells that the network comes and goes. X
# servers' sockets get a folder of their own too: the web engine's sandboxed
# processes reach the display through the folder, not the network, and
# must find this namespace's server there.
#
# With --desktop first, the host's systemd state is hidden as well: a real
# desktop shell started inside then sees no seats of a login manager it
# cannot reach, and uses the system bus the test gives it.
set -e
hide=
if [ "${1-}" = --desktop ]; then
    hide='[ ! -d /run/systemd ] || mount -t tmpfs -o mode=755 tmpfs /run/systemd'
    shift
fi
user=
[ "$(id -u)" = 0 ] || user=--map-root-user
exec unshare $user --net --mount sh -c '
  mount --make-rprivate /
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
  '"$hide"'
  ip link set lo up
  ZORVO_E2E_PRIVATE_NETWORK=1 exec "$0" "$@"' "$@"
