# The shell side of scripts/rig.py, for scripts that stay in shell: source it.
#   free_port                   a TCP port on 127.0.0.1 that nothing listens on now
#   wait_until TRIES COMMAND... COMMAND every 0.1 s until it succeeds; fails after TRIES tries
#   stop_pid PID SECONDS [NAME] SIGTERM, then SIGKILL when it has not ended in time; its exit
#                               status as wait reports it in rig_status (-1: it was not running)
#   listening PORT              whether something accepts connections on 127.0.0.1:PORT
#   running PID, ended PID      whether PID still runs, or not
rig_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rig_status=0

free_port() {
    /usr/bin/python3 "$rig_dir/rig.py" free-port
}

wait_until() {
    local tries=$1 i
    shift
    for ((i = 0; i < tries; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

running() {
    [ -n "$1" ] && kill -0 "$1" 2>/dev/null
}

ended() {
    ! running "$1"
}

listening() {
    (: </dev/tcp/127.0.0.1/"$1") 2>/dev/null
}

stop_pid() {
    local pid=$1 limit=$2 name=${3:-process $1}
    rig_status=-1
    running "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null || true
    if ! wait_until $((limit * 10)) ended "$pid"; then
        echo "$(basename "$0"): $name did not end within $limit s; killing it" >&2
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rig_status=0
    wait "$pid" 2>/dev/null || rig_status=$?
}
