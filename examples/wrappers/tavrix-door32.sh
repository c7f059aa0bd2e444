#!/bin/sh
# Tavrix for a BBS that writes DOOR32.SYS and hands the caller's connection
# to the door as an open descriptor.
#
# Usage: tavrix-door32.sh DOOR_DIR NODE_DIR [SWITCH...]
#
#   DOOR_DIR  the door's directory, one for every node: tavrix.cfg (line 1
#             DOOR32.SYS, without a directory), the area list and
#             tavrix.dat, which keeps each caller's last scan; the door
#             runs there
#   NODE_DIR  the node's directory, where the BBS wrote DOOR32.SYS
#   SWITCH    door switches, passed on as they are: FOSSIL, name.CFG
#
# The node's directory is the door's drive N: (TAVRIX_DRIVE_N), whatever
# blanks its name holds, and the door gets FPATHN:\ and NODE before the
# switches: it reads the drop file there, and share-locks the configuration
# and the drop file while it reads them. Every node's caller is thus kept in
# the one tavrix.dat: a caller who scanned on one node is not shown the
# same files again on the next. Leave FPATH to this script.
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
#         7  the caller's handle: the name the door shows and stores (its
#            first 40 characters, in capitals)
#         8  security level
#         9  minutes left
#        10  emulation: 0 plain text, 1 ANSI (3 RIP and 4 count as ANSI)
#        11  node number
#   3. it keeps its own copy of the descriptor to have the caller back: the
#      door lets go of the line at its end without hanging up (only the
#      sysop's F2 hangs up).
#
# The door wires COM1 to the descriptor itself, with telnet for comm type 2.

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
# A relative name that starts with ./ is never looked up along CDPATH, and a
# name "-" is not the previous directory.
case $door_dir in
/*) ;;
*) door_dir=./$door_dir ;;
esac
cd "$door_dir" || exit 2

TAVRIX_DRIVE_N=$node_dir
export TAVRIX_DRIVE_N
exec "$tavrix" 'FPATHN:\' NODE "$@"
