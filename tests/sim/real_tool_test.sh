#!/usr/bin/env bash
# With no DFU device attached, runs Debian's dfu-util and the stand-in tool
# (with an empty simulated bus) on the same arguments, from identical
# folders and under the same argv[0], and requires identical output bytes
# and exit codes.
# Usage: real_tool_test.sh <built dfu-util> <cases file>
set -u
tool=$1
cases=$2
real=${DFU_UTIL_REAL:-/usr/bin/dfu-util}

if [ ! -x "$real" ] || ! command -v dfu-suffix > /dev/null; then
    echo "Debian's dfu-util and dfu-suffix are needed for this comparison: skipped"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for side in real sim; do
    mkdir -p "$work/$side/adir"
    head -c 4009 /dev/zero | tr '\0' 'N' > "$work/$side/fw.bin"
    cp "$work/$side/fw.bin" "$work/$side/fw.dfu"
    dfu-suffix -v 6a3c -p 7151 -d 0103 -a "$work/$side/fw.dfu" > /dev/null
    cp "$work/$side/fw.dfu" "$work/$side/badcrc.dfu"
    printf '\x00' | dd of="$work/$side/badcrc.dfu" bs=1 seek=4024 conv=notrunc 2> /dev/null
    printf 'abc' > "$work/$side/short.dfu"
    : > "$work/$side/empty.dfu"
done
ln -s "$real" "$work/real/dfu-util"
cp "$tool" "$work/sim/dfu-util"
printf '# nothing attached\n' > "$work/sim/dfu-sim-state.txt"

if [ "$(cd "$work/real" && ./dfu-util -l 2>&1 | wc -l)" != 7 ]; then
    echo "a USB DFU device seems to be attached here: skipped"
    exit 77
fi

passed=0
failed=0
set -f
while IFS= read -r line; do
    case $line in '#'*) continue ;; esac
    # shellcheck disable=SC2086  # the blanks separate the arguments
    (cd "$work/real" && ./dfu-util $line > ../real.out 2>&1; echo "exit $?" >> ../real.out)
    # shellcheck disable=SC2086
    (cd "$work/sim" && DFU_SIM_DIR= ./dfu-util $line > ../sim.out 2>&1; echo "exit $?" >> ../sim.out)
    if cmp -s "$work/real.out" "$work/sim.out"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: dfu-util $line"
        diff <(cat -A "$work/real.out") <(cat -A "$work/sim.out") | head -n 10
    fi
done < "$cases"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
