#!/usr/bin/env bash
# Runs the demo headless for a few seconds (with the arguments given, e.g. --mirror) and checks what a newcomer would see: a screenshot
# that shows a rack (not an empty screen) and a panel that ended the orderly way.
set -euo pipefail
: "${OMNI_SOURCE_DIR:?}" "${OMNI_DEMO_DIR:?}"

env -u DISPLAY "$OMNI_SOURCE_DIR/scripts/demo" --no-build --headless "$@"

fail() {
    echo "check_demo: $*" >&2
    exit 1
}
screenshot=$OMNI_DEMO_DIR/screenshot.png
[ -s "$screenshot" ] || fail "no screenshot at $screenshot"
colours=$(identify -format '%k' "$screenshot")
echo "check_demo: the screenshot has $colours distinct colours"
# An empty screen or a bare window has one or two; a rack of lamps, labels and text has dozens.
((colours >= 16)) || fail "the screenshot looks blank ($colours colours)"

status=$(tr -d '\r' <"$OMNI_DEMO_DIR/panel/Status.ini")
[[ $status == *"Status=4"* ]] || fail "the panel did not report status 4: $status"
log=$OMNI_DEMO_DIR/panel/data/omniKVTlink.LOG
grep -q 'Write Status = 3 ' "$log" || fail "the event log has no status 3 line"
if [[ " $* " == *" --mirror "* ]]; then
    # The panel ran on the copy: the mirror saw the plant's link up through the broker.
    grep -q 'link up: mirroring demo/line1' "$OMNI_DEMO_DIR/kvtmqtt-panel.log" ||
        fail "the mirror never had the link up: $(cat "$OMNI_DEMO_DIR/kvtmqtt-panel.log")"
fi
if [[ " $* " == *" --modbus "* ]]; then
    # The panel ran on the station: every station answered, and the bridge ended the orderly way.
    grep -q 'link up: every station answers' "$OMNI_DEMO_DIR/kvtmodbus.log" ||
        fail "kvtmodbus never had the link up: $(cat "$OMNI_DEMO_DIR/kvtmodbus.log")"
    grep -q 'ended: link reported down' "$OMNI_DEMO_DIR/kvtmodbus.log" ||
        fail "kvtmodbus did not end the orderly way: $(tail -n 5 "$OMNI_DEMO_DIR/kvtmodbus.log")"
fi
if [[ " $* " == *" --opcua "* ]]; then
    # The server came up on the panel's registry and saw the plant live.
    grep -q 'kvtopcua: serving omnikvtlink/demo on opc.tcp://127.0.0.1:' "$OMNI_DEMO_DIR/kvtopcua.log" ||
        fail "kvtopcua never served: $(cat "$OMNI_DEMO_DIR/kvtopcua.log")"
    grep -q 'the plant is live' "$OMNI_DEMO_DIR/kvtopcua.log" ||
        fail "kvtopcua never saw the plant live: $(cat "$OMNI_DEMO_DIR/kvtopcua.log")"
fi
echo "check_demo: passed"
