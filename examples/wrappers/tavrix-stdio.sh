#!/bin/sh
# Tavrix as a stdio door, for a BBS that runs the door on a pseudo-terminal
# as its standard input and output, with the caller at the other end.
#
# Usage: tavrix-stdio.sh NODE_DIR [SWITCH...]
#
#   NODE_DIR  the node's directory, where the BBS wrote the drop file with
#             the caller on COM1 (DOOR.SYS, DORINFO1.DEF or CURRUSER, or a
#             DOOR32.SYS of comm type 1 or 2); the door runs there, finds
#             tavrix.cfg there (or along PATH) and keeps tavrix.dat there
#   SWITCH    door switches, passed on as they are: FOSSIL, NODE, name.CFG
#
# The door has no sysop screen here. Standard output is the caller's line,
# so nothing else may write to it: what the door says before it serves the
# caller (a configuration message, a lock wait) and a "Runtime error" report
# go to standard error, which the BBS keeps as the door's log, and so do
# this script's own messages (a BBS that makes the pty standard error too
# shows them to the caller: add 2>>/path/to/tavrix.log to the exec line to
# keep them in a file). The terminal is raw while the door runs and as it
# was afterwards. The BBS closing the terminal's other side, or sending
# SIGHUP, is the caller hanging up.

# Or the full path, when tavrix is not on the BBS's PATH.
tavrix=tavrix

if [ "$#" -lt 1 ]; then
    printf 'usage: %s NODE_DIR [SWITCH...]\n' "$0" >&2
    exit 2
fi
node_dir=$1
shift

# A relative name that starts with ./ is never looked up along CDPATH (cd
# would print where it went, on the caller's line), and a name "-" is not
# the previous directory.
case $node_dir in
/*) ;;
*) node_dir=./$node_dir ;;
esac
cd "$node_dir" || exit 2

TAVRIX_CONSOLE=none
TAVRIX_COM1=stdio
export TAVRIX_CONSOLE TAVRIX_COM1
exec "$tavrix" "$@"
