#!/bin/sh
# Tavrix as a stdio door, for a BBS that runs the door on a pseudo-terminal
# as its standard input and output, with the caller at the other end.
#
# Usage: tavrix-stdio.sh DOOR_DIR NODE_DIR [SWITCH...]
#
#   DOOR_DIR  the door's directory, one for every node: tavrix.cfg (line 1
#             the drop file's name, without a directory), the area list and
#             tavrix.dat, which keeps each caller's last scan; the door
#             runs there
#   NODE_DIR  the node's directory, where the BBS wrote the drop file with
#             the caller on COM1 (DOOR.SYS, DORINFO1.DEF or CURRUSER, or a
#             DOOR32.SYS of comm type 1 or 2)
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

# The BBS's own TAVRIX_ settings go: the PC the door runs on is wired by
# this script alone. A setting of the sysop's goes after this loop, e.g.
#   TAVRIX_DRIVE_C=/srv/bbs; export TAVRIX_DRIVE_C
for name in $(env | sed -n 's/^\(TAVRIX_[0-9A-Za-z_]*\)=.*/\1/p'); do
    unset "$name"
done

if [ "$#" -lt 2 ]; then
    printf 'usage: %s DOOR_DIR NODE_DIR [SWITCH...]\n' "$0" >&2
    exit 2
fi
door_dir=$1
node_dir=$2
shift 2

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
# A relative name that starts with ./ is never looked up along CDPATH (cd
# would print where it went, on the caller's line), and a name "-" is not
# the previous directory.
case $door_dir in
/*) ;;
*) door_dir=./$door_dir ;;
esac
cd "$door_dir" || exit 2

TAVRIX_DRIVE_N=$node_dir
TAVRIX_CONSOLE=none
TAVRIX_COM1=stdio
export TAVRIX_DRIVE_N TAVRIX_CONSOLE TAVRIX_COM1
exec "$tavrix" 'FPATHN:\' NODE "$@"
