#!/bin/sh
# Tavrix for a BBS that opens a temporary TCP server on the loopback, waits
# for the door to connect to it and passes the bytes between that
# connection and the caller's.
#
# Usage: tavrix-connect.sh NODE_DIR PORT [SWITCH...]
#
#   NODE_DIR  the node's directory, where the BBS wrote the drop file
#             (DOOR.SYS, DORINFO1.DEF or CURRUSER) with the caller on COM1;
#             the door runs there, finds tavrix.cfg there (or along PATH)
#             and keeps tavrix.dat there
#   PORT      the port of the BBS's server on 127.0.0.1
#   SWITCH    door switches, passed on as they are: FOSSIL, NODE, name.CFG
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

if [ "$#" -lt 2 ]; then
    printf 'usage: %s NODE_DIR PORT [SWITCH...]\n' "$0" >&2
    exit 2
fi
node_dir=$1
port=$2
shift 2

# Digits only: anything else could name another host or add wiring options.
case $port in
'' | *[!0-9]*)
    printf '%s: the port is no number: %s\n' "$0" "$port" >&2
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

TAVRIX_COM1="tcp:127.0.0.1:$port,telnet"
export TAVRIX_COM1
exec "$tavrix" "$@"
