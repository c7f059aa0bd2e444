#!/bin/sh
# Tavrix for a caller on a serial line: a modem or a null-modem cable on a
# serial port or a USB serial adapter.
#
# Usage: tavrix-serial.sh DOOR_DIR NODE_DIR DEVICE [SWITCH...]
#
#   DOOR_DIR  the door's directory, one for every node: tavrix.cfg (line 1
#             the drop file's name, without a directory), the area list and
#             tavrix.dat, which keeps each caller's last scan; the door
#             runs there
#   NODE_DIR  the node's directory, where the BBS wrote the drop file with
#             the caller on COM1 and the line's speed
#   DEVICE    the line: /dev/ttyS0, /dev/ttyUSB0, a /dev/serial/by-id/ name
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
# The door opens DEVICE itself, raw at the drop file's speed, and puts its
# settings back at the end. DCD is the caller's carrier: when it drops, the
# door ends. The sysop's F2 lowers DTR, which hangs the modem up. The BBS
# (or getty) that holds the device open keeps the call after the door; the
# user that runs the door needs read and write access to the device (on
# Debian, the group dialout). This script only looks at the device: it
# never opens it, which would raise DTR.

# Or the full path, when tavrix is not on the BBS's PATH.
tavrix=tavrix

# The BBS's own TAVRIX_ settings go: the PC the door runs on is wired by
# this script alone. A setting of the sysop's goes after this loop, e.g.
#   TAVRIX_DRIVE_C=/srv/bbs; export TAVRIX_DRIVE_C
for name in $(env | sed -n 's/^\(TAVRIX_[0-9A-Za-z_]*\)=.*/\1/p'); do
    unset "$name"
done

if [ "$#" -lt 3 ]; then
    printf 'usage: %s DOOR_DIR NODE_DIR DEVICE [SWITCH...]\n' "$0" >&2
    exit 2
fi
door_dir=$1
node_dir=$2
device=$3
shift 3

# An absolute path without a comma: anything else could name another kind
# of line or add wiring options.
case $device in
/*) ;;
*)
    printf '%s: the device is no absolute path: %s\n' "$0" "$device" >&2
    exit 2
    ;;
esac
case $device in
*,*)
    printf '%s: a comma in the device name: %s\n' "$0" "$device" >&2
    exit 2
    ;;
esac
if [ ! -c "$device" ]; then
    printf '%s: no such character device: %s\n' "$0" "$device" >&2
    exit 2
fi
# The kernel files every terminal but a pseudo-terminal in its tty class; a
# device of another class (/dev/null, /dev/zero, a disk) is no serial line.
number=$(stat -L -c '%t:%T' -- "$device") || exit 2
class=$(readlink -f "/sys/dev/char/$((0x${number%:*})):$((0x${number#*:}))/subsystem" 2>/dev/null)
if [ -n "$class" ] && [ "${class##*/}" != tty ]; then
    printf '%s: the device is no terminal: %s\n' "$0" "$device" >&2
    exit 2
fi
# The BBS's own terminal is its console or its log, never a caller's line:
# /dev/tty, /dev/console, and standard input, output and error under any of
# their names (/proc/self/fd/0, /dev/stdin, a link to one of them).
own=
case $device in
/dev/tty | /dev/console | /proc/*/fd/* | /dev/fd/* | /dev/stdin | /dev/stdout | /dev/stderr) own=yes ;;
esac
for terminal in /dev/tty /dev/console /dev/stdin /dev/stdout /dev/stderr; do
    if [ "$device" -ef "$terminal" ]; then
        own=yes
    fi
done
if [ -n "$own" ]; then
    printf "%s: the device is the BBS's own terminal: %s\n" "$0" "$device" >&2
    exit 2
fi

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
TAVRIX_COM1=$device
export TAVRIX_DRIVE_N TAVRIX_COM1
exec "$tavrix" 'FPATHN:\' NODE "$@"
