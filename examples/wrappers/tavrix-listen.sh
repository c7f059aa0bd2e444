#!/bin/sh
# Tavrix waiting for one telnet caller, to try the door without a BBS.
#
# Usage: tavrix-listen.sh DOOR_DIR NODE_DIR PORT [SWITCH...]
#
#   DOOR_DIR  the door's directory, one for every node: tavrix.cfg (line 1
#             the drop file's name, without a directory), the area list and
#             tavrix.dat, which keeps each caller's last scan; the door
#             runs there
#   NODE_DIR  the node's directory: a drop file whose caller is on COM1
#   PORT      the TCP port on 127.0.0.1, e.g. 2323; 0 lets the system choose
#   SWITCH    door switches, passed on as they are: FOSSIL, name.CFG, and
#             the node's number as nNODE (2NODE) for a CURRUSER.n file
#
# The node's directory is the door's drive N: (TAVRIX_DRIVE_N), whatever
# blanks its name holds, and the door gets FPATHN:\ and NODE before the
# switches: it reads the drop file there, and share-locks the configuration
# and the drop file while it reads them. Every node's caller is thus kept in
# the one tavrix.dat: a caller who scanned on one node is not shown the
# same files again on the next. Leave FPATH to this script.
#
# The door says on standard error where it waits. In a second terminal,
# "telnet 127.0.0.1 PORT" is the caller, and this terminal is the sysop's
# screen: F1 closes the door, F2 hangs the caller up. Only this machine can
# call: the door listens on the loopback alone.

# Or the full path, when tavrix is not on PATH.
tavrix=tavrix

# The environment's TAVRIX_ settings go: the PC the door runs on is wired by
# this script alone. A setting of the sysop's goes after this loop, e.g.
#   TAVRIX_DRIVE_C=/srv/bbs; export TAVRIX_DRIVE_C
for name in $(env | sed -n 's/^\(TAVRIX_[0-9A-Za-z_]*\)=.*/\1/p'); do
    unset "$name"
done

if [ "$#" -lt 3 ]; then
    printf 'usage: %s DOOR_DIR NODE_DIR PORT [SWITCH...]\n' "$0" >&2
    exit 2
fi
door_dir=$1
node_dir=$2
port=$3
shift 3

# Digits only: anything else could name another address or add wiring
# options.
case $port in
'' | *[!0-9]*)
    printf '%s: the port is no number: %s\n' "$0" "$port" >&2
    exit 2
    ;;
esac

# An empty name would be the BBS's own directory.
if [ -z "$door_dir" ]; then
    printf "%s: the door's directory is an empty name\n" "$0" >&2
    exit 2
fi
if [ -z "$node_dir" ]; then
    printf "%s: the node's directory is an empty name\n" "$0" >&2
    exit 2
fi
for dir in "$door_dir" "$node_dir"; do
    if [ ! -d "$dir" ]; then
        printf '%s: no such directory: %s\n' "$0" "$dir" >&2
        exit 2
    fi
done

# The door runs in its own directory, so the drive takes a relative node
# directory from the BBS's.
case $node_dir in
/*) ;;
*) node_dir=$PWD/$node_dir ;;
esac
# A relative name that starts with ./ is never looked up along CDPATH, and a
# name "-" is not the previous directory.
case $door_dir in
/*) ;;
*) door_dir=./$door_dir ;;
esac
cd "$door_dir" || exit 2

TAVRIX_DRIVE_N=$node_dir
TAVRIX_COM1="listen:$port,telnet"
export TAVRIX_DRIVE_N TAVRIX_COM1
exec "$tavrix" 'FPATHN:\' NODE "$@"
