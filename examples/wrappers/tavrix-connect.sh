#!/bin/sh
# Tavrix for a BBS that opens a temporary TCP server on the loopback, waits
# for the door to connect to it and passes the bytes between that
# connection and the caller's.
#
# Usage: tavrix-connect.sh DOOR_DIR NODE_DIR PORT [SWITCH...]
#
#   DOOR_DIR  the door's directory, one for every node: tavrix.cfg (line 1
#             the drop file's name, without a directory), the area list and
#             tavrix.dat, which keeps each caller's last scan; the door
#             runs there
#   NODE_DIR  the node's directory, where the BBS wrote the drop file
#             (DOOR.SYS, DORINFO1.DEF or CURRUSER) with the caller on COM1
#   PORT      the port of the BBS's server on 127.0.0.1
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
# The door connects once, before it first sends to the caller, and gives up
# after 30 seconds when nothing answers (the caller's carrier is then lost).
# At its end it closes that connection; the caller stays on the BBS's own.
#
# The door speaks telnet on the connection, for a BBS that passes the bytes
# on to a telnet caller unchanged. For a BBS that speaks telnet to the
# caller itself and wants plain bytes from the door, leave ",telnet" out
# below.

# Or the full path, when tavrix is not on the BBS's PATH.
tavrix=tavrix

# The BBS's own TAVRIX_ settings go: the PC the door runs on is wired by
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

# Digits only: anything else could name another host or add wiring options.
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
TAVRIX_COM1="tcp:127.0.0.1:$port,telnet"
export TAVRIX_DRIVE_N TAVRIX_COM1
exec "$tavrix" 'FPATHN:\' NODE "$@"
