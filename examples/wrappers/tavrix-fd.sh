#!/bin/sh
# Tavrix for a BBS that hands the caller's telnet connection to the door as
# an open descriptor and writes a DOOR.SYS, DORINFO1.DEF or CURRUSER drop
# file.
#
# Usage: tavrix-fd.sh NODE_DIR FD [SWITCH...]
#
#   NODE_DIR  the node's directory, where the BBS wrote the drop file; the
#             door runs there, finds tavrix.cfg there (or along PATH) and
#             keeps tavrix.dat there
#   FD        the number of the descriptor that holds the caller's
#             connection
#   SWITCH    door switches, passed on as they are: FOSSIL, NODE, name.CFG
#
# What the BBS does before it runs this script:
#   1. it leaves the caller's connection open as descriptor FD across exec
#      (no close-on-exec), and no other caller's: a wrong number must find
#      nothing;
#   2. it writes the drop file with the caller on COM1 (DOOR.SYS line 1
#      COM1:, DORINFO1.DEF line 4 COM1, CURRUSER line 6 1 and a CONNECT
#      line 11) and the caller's speed;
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

if [ "$#" -lt 2 ]; then
    printf 'usage: %s NODE_DIR FD [SWITCH...]\n' "$0" >&2
    exit 2
fi
node_dir=$1
fd=$2
shift 2

# Digits only: anything else could add wiring options.
case $fd in
'' | *[!0-9]*)
    printf '%s: the descriptor is no number: %s\n' "$0" "$fd" >&2
    exit 2
    ;;
esac

# A relative name that starts with ./ is never looked up along CDPATH, and a
# name "-" is not the previous directory.
case $node_dir in
/*) ;;
*) node_dir=./$node_dir ;;
esac
cd "$node_dir" || exit 2

TAVRIX_COM1="fd:$fd,telnet"
export TAVRIX_COM1
exec "$tavrix" "$@"
