#!/bin/sh
# Tavrix for a caller on a serial line: a modem or a null-modem cable on a
# serial port or a USB serial adapter.
#
# Usage: tavrix-serial.sh NODE_DIR DEVICE [SWITCH...]
#
#   NODE_DIR  the node's directory, where the BBS wrote the drop file with
#             the caller on COM1 and the line's speed; the door runs there,
#             finds tavrix.cfg there (or along PATH) and keeps tavrix.dat
#             there
#   DEVICE    the line: /dev/ttyS0, /dev/ttyUSB0, a /dev/serial/by-id/ name
#   SWITCH    door switches, passed on as they are: FOSSIL, NODE, name.CFG
#
# The door opens DEVICE itself, raw at the drop file's speed, and puts its
# settings back at the end. DCD is the caller's carrier: when it drops, the
# door ends. The sysop's F2 lowers DTR, which hangs the modem up. The BBS
# (or getty) that holds the device open keeps the call after the door; the
# user that runs the door needs read and write access to the device (on
# Debian, the group dialout).

# Or the full path, when tavrix is not on the BBS's PATH.
tavrix=tavrix

if [ "$#" -lt 2 ]; then
    printf 'usage: %s NODE_DIR DEVICE [SWITCH...]\n' "$0" >&2
    exit 2
fi
node_dir=$1
device=$2
shift 2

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

# A relative name that starts with ./ is never looked up along CDPATH, and a
# name "-" is not the previous directory.
case $node_dir in
/*) ;;
*) node_dir=./$node_dir ;;
esac
cd "$node_dir" || exit 2

TAVRIX_COM1=$device
export TAVRIX_COM1
exec "$tavrix" "$@"
