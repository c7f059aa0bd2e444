#!/bin/sh
# Tavrix for a BBS that hands the caller's telnet connection to the door as
# an open descriptor and writes a DOOR.SYS, DORINFO1.DEF or CURRUSER drop
# file.
#
# Usage: tavrix-fd.sh DOOR_DIR NODE_DIR FD [SWITCH...]
#
#   DOOR_DIR  the door's directory, one for every node: tavrix.cfg (line 1
#             the drop file's name, without a directory), the area list and
#             tavrix.dat, which keeps each caller's last scan; the door
#             runs there
#   NODE_DIR  the node's directory, where the BBS wrote the drop file
#   FD        the number of the descriptor that holds the caller's
#             connection, 3 or above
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
# What the BBS does before it runs this script:
#   1. it leaves the caller's connection open as descriptor FD across exec
#      (no close-on-exec), and no other caller's: a wrong number must find
#      nothing;
#   2. it writes the drop file with the caller on COM1 and the caller's
#      speed: DOOR.SYS line 1 COM1: and line 2 the speed; DORINFO1.DEF
#      line 4 COM1 and line 5 the speed (38400 BAUD,N,8,1); CURRUSER
#      line 6 1, line 7 the speed and line 11 the connect message with the
#      speed, such as CONNECT 38400 (an empty line 11 or a bare CONNECT is
#      a local caller, who gets nothing on the line);
#   3. it keeps its own copy of the descriptor to have the caller back: the
#      door lets go of the line at its end without hanging up (only the
#      sysop's F2 hangs up).
#
# The door speaks telnet on the connection: it offers character mode to
# the caller's client and takes the client's telnet commands out of what
# it reads. For a connection that is no telnet session (raw TCP, or one the
# BBS relays from SSH), leave ",telnet" out below.

# Or the full path, when tavrix is not on the BBS's PATH.
tavrix=tavrix

# The BBS's own TAVRIX_ settings go: the PC the door runs on is wired by
# this script alone. A setting of the sysop's goes after this loop, e.g.
#   TAVRIX_DRIVE_C=/srv/bbs; export TAVRIX_DRIVE_C
for name in $(env | sed -n 's/^\(TAVRIX_[0-9A-Za-z_]*\)=.*/\1/p'); do
    unset "$name"
done

if [ "$#" -lt 3 ]; then
    printf 'usage: %s DOOR_DIR NODE_DIR FD [SWITCH...]\n' "$0" >&2
    exit 2
fi
door_dir=$1
node_dir=$2
fd=$3
shift 3

# Digits only: anything else could add wiring options.
case $fd in
'' | *[!0-9]*)
    printf '%s: the descriptor is no number: %s\n' "$0" "$fd" >&2
    exit 2
    ;;
esac
while [ "${fd#0}" != "$fd" ] && [ -n "${fd#0}" ]; do
    fd=${fd#0}
done
# Descriptors 0 to 2 are the door's console and its log.
case $fd in
0 | 1 | 2)
    printf "%s: descriptor %s is standard input, output or error, not the caller's line\n" "$0" "$fd" >&2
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
TAVRIX_COM1="fd:$fd,telnet"
export TAVRIX_DRIVE_N TAVRIX_COM1
exec "$tavrix" 'FPATHN:\' NODE "$@"
