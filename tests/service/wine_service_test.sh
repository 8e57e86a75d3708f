#!/usr/bin/env bash
# The real n4-update-service.exe under Wine's own service control manager:
# installation, start, stop, removal and the command line, judged by exit
# codes, the service's registry key and the event records that Wine writes
# to its eventlog debug channel.
#   wine_service_test.sh WINE_RUN PREFIX SERVICE_EXE
set -u
run=$1
prefix=$2
exe=$3
service=VexaN4WindowsUpdateService

export WINEPREFIX=$prefix
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
"$run" "$prefix" cmd.exe /c exit >/dev/null 2>&1  # make sure the prefix exists

work=$(mktemp -d)
trap '"$wineserver" -k >/dev/null 2>&1; rm -rf "$work"' EXIT
# A folder with a blank: the registered image path must stay one path.
mkdir -p "$work/Vexa N4"
cp "$exe" "$work/Vexa N4/n4-update-service.exe"
svc="$work/Vexa N4/n4-update-service.exe"

failures=0
passes=0
check() {  # check NAME EXPECTED ACTUAL
    if [ "$2" == "$3" ]; then
        passes=$((passes + 1))
    else
        failures=$((failures + 1))
        printf 'FAILED: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    fi
}
contains() {  # contains NAME FILE TEXT
    if grep -qF -- "$3" "$2"; then passes=$((passes + 1)); else
        failures=$((failures + 1)); printf 'FAILED: %s: no %s in\n' "$1" "$3"; cat "$2"; fi
}
w() { WINEDEBUG=-all "$wine" "$@"; }
state() { w sc.exe query "$service" 2>/dev/null | sed -n 's/.*STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'; }
wait_state() {  # wait_state STATE
    for _ in $(seq 100); do [ "$(state)" == "$1" ] && return 0; sleep 0.1; done
    return 1
}

# Wine's services get this script's standard error and the eventlog channel,
# so the service process's records land in services.log.
"$wineserver" -k >/dev/null 2>&1
"$wineserver" -w
"$wineserver" -p 300
WINEDEBUG=+eventlog "$wine" wineboot </dev/null >/dev/null 2>"$work/services.log"

# Left over from an earlier run.
w sc.exe stop "$service" >/dev/null 2>&1
wait_state STOPPED
w sc.exe delete "$service" >/dev/null 2>&1

echo "install"
WINEDEBUG=+eventlog "$wine" "$svc" install 2>"$work/install.log"
check "install exits 0" 0 $?
contains "install records" "$work/install.log" 'L"service install success."'
key="HKLM\\System\\CurrentControlSet\\Services\\$service"
w reg.exe query "$key" >"$work/reg.txt" 2>&1
regval() { sed -n "s/^ *$1 *REG_[A-Z_]* *\(.*\)$/\1/p" "$work/reg.txt" | tr -d '\r'; }
winpath=$(w winepath.exe -w "$svc" 2>/dev/null | tr -d '\r')
check "own process" 0x10 "$(regval Type)"
check "auto start" 0x2 "$(regval Start)"
check "error control critical" 0x3 "$(regval ErrorControl)"
check "LocalSystem" LocalSystem "$(regval ObjectName)"
check "quoted image path" "\"$winpath\"" "$(regval ImagePath)"
check "display name" "$service" "$(regval DisplayName)"

echo "install again"
w "$svc" install
check "second install exits -1" 255 $?

echo "start and stop"
w sc.exe start "$service" >/dev/null
wait_state RUNNING
check "sc start reaches RUNNING" RUNNING "$(state)"

echo "uninstall while running"
w "$svc" uninstall
check "uninstall of a running service exits -1" 255 $?
check "it keeps running" RUNNING "$(state)"

w sc.exe stop "$service" >/dev/null
wait_state STOPPED
check "sc stop reaches STOPPED" STOPPED "$(state)"
# After the stop the dispatcher returns and the process tries to install the
# registered service again, fails, and ends with -1.
for _ in $(seq 100); do pgrep -f 'Vexa N4.n4-update-service.exe' >/dev/null || break; sleep 0.1; done
check "the service process has ended" "" "$(pgrep -f 'Vexa N4.n4-update-service.exe')"
for text in 'L"enter service main function."' 'L"initialize service success."' \
            'L"N4UpgradeProcess start event processing"' 'L"control code: SERVICE_CONTROL_STOP."' \
            'L"unregister device notification."' 'L"service control stop success."' \
            'L"run service success"' 'L"auto-install service on boot."' \
            'L"create service failed."' 'L"service install failed."'; do
    contains "service run records" "$work/services.log" "$text"
done

echo "uninstall when stopped"
w "$svc" uninstall
check "uninstall of a stopped service exits 0" 0 $?
check "the service is gone" "" "$(state)"

echo "bad command lines"
for args in Install INSTALL "install " installer Uninstall "install x" "uninstall uninstall"; do
    # shellcheck disable=SC2086 # the two-argument cases split on purpose
    if [ "$args" == "install " ]; then w "$svc" "install "; else w "$svc" $args; fi
    check "bad command line '$args' exits -1" 255 $?
done
check "no bad command line installed the service" "" "$(state)"

echo "no argument, from a command line"
WINEDEBUG=+eventlog "$wine" "$svc" 2>"$work/noarg.log"
check "run without argument installs and exits 0" 0 $?
contains "dispatcher error" "$work/noarg.log" 'L"start service control dispatcher failed, GetLastErrorCode: 1063"'
contains "then installs" "$work/noarg.log" 'L"service install success."'
w "$svc" uninstall >/dev/null

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
