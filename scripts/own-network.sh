#!/bin/sh
# own-network.sh COMMAND [ARG...]: runs COMMAND in a network namespace of its
# own whose only interface is an active loopback. Each integration and
# packaging test starts through it (by way of scripts/own-session.sh): the
# sample service's address is fixed (127.0.0.1:47800, every *.localhost
# name), so only tests that each have a loopback of their own can run at the
# same time.
#
# What a test reaches outside its namespace goes through the file system:
# an abstract socket belongs to one network namespace and is not found from
# another (the tests' session bus therefore listens on a path, see
# scripts/headless-session-bus.conf).
#
# Making a network namespace needs CAP_SYS_ADMIN in the current user
# namespace: root, or a user inside the user namespace scripts/test.sh gives
# each round. Without it the command runs in the shared network and holds a
# lock on the port meanwhile, so such tests take turns as they did before
# they had namespaces (CTest's timeout then counts the wait: run fewer jobs).
set -eu
if unshare --net true 2>/dev/null; then
  exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' own-network "$@"
fi
lock="${TMPDIR:-/tmp}/lorvane-port47800.lock"
echo "own-network.sh: no network namespace here (unshare --net failed); waiting for $lock" >&2
exec flock "$lock" "$@"
