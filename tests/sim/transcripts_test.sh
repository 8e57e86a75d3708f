#!/usr/bin/env bash
# Runs the built stand-in tool, as a process, through the situations of the
# reference transcripts and compares its combined output byte for byte and
# its exit code; then checks that it finds its state beside itself.
# Usage: transcripts_test.sh <built dfu-util> <fixtures folder>
set -u
tool=$1
fixtures=$2

if ! command -v dfu-suffix > /dev/null; then
    echo "dfu-suffix (Debian package dfu-util) is needed to make packages: skipped"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/state"
cp "$tool" "$work/bin/dfu-util"
export DFU_SIM_DIR="$work/state"
state="$DFU_SIM_DIR/dfu-sim-state.txt"

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { failed=$((failed + 1)); echo "FAILED: $1"; }

# expect <transcript> <exit code> <arguments...>
expect() {
    local transcript=$1 code=$2
    shift 2
    (cd "$work" && "$work/bin/dfu-util" "$@" > "$work/out" 2>&1)
    local rc=$?
    if [ "$rc" != "$code" ]; then
        fail "$transcript: exit code $rc, expected $code"
    elif ! cmp -s "$work/out" "$fixtures/$transcript"; then
        fail "$transcript: output differs"
        diff <(cat -A "$work/out") \
            <(cat -A "$fixtures/$transcript")
    else
        pass "$transcript"
    fi
}

# A 4009-byte firmware image packaged for the N4's DFU mode, version 0103.
head -c 4009 /dev/zero | tr '\0' 'N' > "$work/fw.dfu"
dfu-suffix -v 6a3c -p 7151 -d 0103 -a "$work/fw.dfu" > /dev/null

ids=6a3c:7150,6a3c:7151
rm -f "$state"
expect a-list-runtime.txt 0 -l
expect b0-detach-wrong-serial.txt 74 -d $ids -S N4-WRONG -c 1 -e
expect b-detach.txt 0 -d $ids -S N4-0001A7 -c 1 -e
expect c-list-dfu.txt 0 -l
cp "$state" "$work/dfu-mode-state.txt"

expect d-download.txt 0 -d $ids -D fw.dfu
listed=$("$work/bin/dfu-util" -l | tail -n 1)
upgraded='Found Runtime: [6a3c:7150] ver=0103, devnum=7, cfg=1, intf=0, path="1-1", alt=0, name="N4 Runtime", serial="N4-0001A7"'
if [ "$listed" = "$upgraded" ]; then pass "upgraded N4 listed"; else fail "after download: $listed"; fi

{ cat "$work/dfu-mode-state.txt"; printf '[faults]\ndnload_error = yes\n'; } > "$state"
expect e-download-dnload-error.txt 74 -d $ids -D fw.dfu
{ cat "$work/dfu-mode-state.txt"; printf '[faults]\nmanifest_error = yes\n'; } > "$state"
expect g-download-manifest-error.txt 0 -d $ids -D fw.dfu
printf '# nothing attached\n' > "$state"
expect f-list-absent.txt 0 -l

# CR LF line ends: the listing is the transcript with a CR before each LF.
printf '[device]\n[faults]\ncrlf = yes\n' > "$state"
"$work/bin/dfu-util" -l > "$work/out" 2>&1
if sed 's/$/\r/' "$fixtures/a-list-runtime.txt" | cmp -s - "$work/out"; then
    pass "CR LF listing"
else
    fail "CR LF listing"
fi

# Without DFU_SIM_DIR the state and journal live beside the tool.
unset DFU_SIM_DIR
"$work/bin/dfu-util" -d $ids -S "N4-0001A7" -c 1 -e > /dev/null 2>&1
if grep -qx 'mode = dfu' "$work/bin/dfu-sim-state.txt" 2> /dev/null &&
    grep -qxF '"-d" "6a3c:7150,6a3c:7151" "-S" "N4-0001A7" "-c" "1" "-e"' "$work/bin/dfu-sim-journal.txt"; then
    pass "state and journal beside the tool"
else
    fail "state and journal beside the tool"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
