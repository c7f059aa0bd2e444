#!/bin/sh
# Tavrix for a BBS that writes DOOR32.SYS and hands the caller's connection
# to the door as an open descriptor.
#
# Usage: tavrix-door32.sh NODE_DIR [SWITCH...]
#
#   NODE_DIR  the node's directory, where the BBS wrote DOOR32.SYS; the door
#             runs there, finds tavrix.cfg there (or along PATH) and keeps
#             tavrix.dat there
#   SWITCH    door switches, passed on as they are: FOSSIL, NODE, name.CFG
#
# What the BBS does before it runs this script:
#   1. it accepts the caller's TCP connection (or opens the caller's serial
#      line) and leaves that descriptor open across exec (no close-on-exec),
#      and no other caller's: a wrong number in the drop file must find
#      nothing;
#   2. it writes NODE_DIR/DOOR32.SYS, one value a line:
#         1  comm type: 2 telnet (a socket), 1 serial (a terminal), 0 local
#         2  that descriptor's number
#         3  the caller's speed in bps
#         4  the BBS's name
#         5  the caller's user record number
#         6  the caller's real name
#         7  the caller's handle: the name the door shows and stores
#         8  security level
#         9  minutes left
#        10  emulation: 0 plain text, 1 ANSI
#        11  node number
#   3. it keeps its own copy of the descriptor to have the caller back: the
#      door lets go of the line at its end without hanging up (only the
#      sysop's F2 hangs up).
#
# Line 1 of tavrix.cfg is DOOR32.SYS. The door wires COM1 to the descriptor
# itself, with telnet for comm type 2.

# Or the full path, when tavrix is not on the BBS's PATH.
tavrix=tavrix

if [ "$#" -lt 1 ]; then
    printf 'usage: %s NODE_DIR [SWITCH...]\n' "$0" >&2
    exit 2
fi
node_dir=$1
shift

# A relative name that starts with ./ is never looked up along CDPATH, and a
# name "-" is not the previous directory.
case $node_dir in
/*) ;;
*) node_dir=./$node_dir ;;
esac
cd "$node_dir" || exit 2

# A COM1 wiring left in the environment would win over the drop file's
# descriptor.
unset TAVRIX_COM1
exec "$tavrix" "$@"
