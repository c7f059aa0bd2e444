#!/bin/sh
# Tavrix waiting for one telnet caller, to try the door without a BBS.
#
# Usage: tavrix-listen.sh DIR PORT [SWITCH...]
#
#   DIR     a BBS directory: its tavrix.cfg (or the name.CFG switch) names a
#           drop file whose caller is on COM1; the door runs there and keeps
#           tavrix.dat there
#   PORT    the TCP port on 127.0.0.1, e.g. 2323; 0 lets the system choose
#   SWITCH  door switches, passed on as they are: FOSSIL, NODE, name.CFG
#
# The door says on standard error where it waits. In a second terminal,
# "telnet 127.0.0.1 PORT" is the caller, and this terminal is the sysop's
# screen: F1 closes the door, F2 hangs the caller up. Only this machine can
# call: the door listens on the loopback alone.

# Or the full path, when tavrix is not on PATH.
tavrix=tavrix

if [ "$#" -lt 2 ]; then
    printf 'usage: %s DIR PORT [SWITCH...]\n' "$0" >&2
    exit 2
fi
dir=$1
port=$2
shift 2

# Digits only: anything else could name another address or add wiring
# options.
case $port in
'' | *[!0-9]*)
    printf '%s: the port is no number: %s\n' "$0" "$port" >&2
    exit 2
    ;;
esac

# A relative name that starts with ./ is never looked up along CDPATH, and a
# name "-" is not the previous directory.
case $dir in
/*) ;;
*) dir=./$dir ;;
esac
cd "$dir" || exit 2

TAVRIX_COM1="listen:$port,telnet"
export TAVRIX_COM1
exec "$tavrix" "$@"
