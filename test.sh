#!/usr/bin/env bash
# Builds everything and runs the tests: native (ASan/UBSan) and, at the same time, the
# plug-ins under Wine in the simulated host, on up to four Wine slots (docs/architecture.md).
#   ./test.sh                                   every test
#   ./test.sh -R rollrow                        the tests whose CTest name matches (both trees)
#   ./test.sh -R rollrow_tests --gtest_filter='*Wheel*'   one GoogleTest case
#   ./test.sh --list [-R regex]                 the CTest names; with -R also the cases
# Other CTest options (-E, --repeat, ...) go to both ctest runs; --gtest_<flag>=<value>
# becomes GTEST_<FLAG> in the tests' environment. A selection that matches no test, or a
# filter under which no test case runs, fails.
source "$(dirname "$0")/tools/common.sh"

usage() { sed -n '2,10s/^# \{0,1\}//p' "$0"; }

list=0
ctest_args=()
gtest=0
for a in "$@"; do
    case $a in
    --list) list=1 ;;
    -h | --help)
        usage
        exit 0
        ;;
    --gtest_*=*)
        flag=${a%%=*}
        flag=${flag#--gtest_}
        export "GTEST_${flag^^}=${a#*=}"
        gtest=1
        ;;
    --gtest_*)
        echo "test.sh: $a needs a value (--gtest_flag=value)" >&2
        exit 2
        ;;
    *) ctest_args+=("$a") ;;
    esac
done
TREES=(native win)
declare -A TITLE=([native]="native tests" [win]="plug-in tests under Wine")

# Number of tests of one tree that the selection matches.
matching() {
    (cd "$BUILD/$1" && ctest -N "${ctest_args[@]}") | sed -n 's/^Total Tests: //p'
}

# Runs each selected GoogleTest executable of one tree with --gtest_list_tests, once for the
# shards of one executable.
list_cases() {
    local line num name key
    local -A command=() names=()
    local order=()
    while IFS= read -r line; do
        if [[ $line =~ ^([0-9]+):\ Test\ command:\ (.*)$ ]]; then
            command[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
        elif [[ $line =~ ^\ *Test\ +\#([0-9]+):\ (.*)$ ]]; then
            num=${BASH_REMATCH[1]}
            name=${BASH_REMATCH[2]}
            key=${command[$num]:-}
            [ -n "$key" ] || continue
            [ -n "${names[$key]:-}" ] || order+=("$key")
            names[$key]+="${names[$key]:+ }$name"
        fi
    done < <(cd "$BUILD/$1" && ctest -N -V -L '^gtest$' "${ctest_args[@]}")
    for key in "${order[@]}"; do
        # The command as CTest quotes it, split without a shell.
        mapfile -t cmd < <(xargs -n1 printf '%s\n' <<<"$key")
        if [[ ${names[$key]} == *" "* ]]; then
            echo "== cases of ${names[$key]} (shards of one executable: each case runs in one)"
        else
            echo "== cases of ${names[$key]}"
        fi
        (cd "$BUILD/$1" && "${cmd[@]}" --gtest_list_tests)
    done
}

# Wine slots for the run: one per Wine test that may run at once, at most 6 (the tests mostly
# wait on windows and timers, each slot on a processor of its own).
slots_for() {
    local n=$1
    [ "$n" -le "$JOBS" ] || n=$JOBS
    [ "$n" -le 6 ] || n=6
    [ "$n" -ge 1 ] || n=1
    echo "$n"
}

configure_all
declare -A count
total=0
for t in "${TREES[@]}"; do
    n=$(matching "$t")
    count[$t]=${n:-0}
    total=$((total + count[$t]))
done
if [ "$total" -eq 0 ]; then
    echo "test.sh: no test in $BUILD/native or $BUILD/win matches: ${ctest_args[*]}" >&2
    echo "test.sh: ./test.sh --list shows the test names" >&2
    exit 1
fi

if [ $list -eq 1 ]; then
    for t in "${TREES[@]}"; do
        echo "== ${TITLE[$t]} ($BUILD/$t)"
        (cd "$BUILD/$t" && ctest -N "${ctest_args[@]}") | sed -n 's/^ *Test *#[0-9]*: /  /p'
    done
    [ ${#ctest_args[@]} -eq 0 ] && exit 0
    # With a selection, also the cases of each selected GoogleTest executable.
    trap stop_all EXIT
    start_slots 1
    build_trees >/dev/null
    wait_slots
    for t in "${TREES[@]}"; do
        list_cases "$t"
    done
    exit 0
fi

trap stop_all EXIT
build_trees
# After the build, and the tests right after: on slots that stood idle for a second or two
# after their start (as they do while a build runs), the Wine tests run markedly slower.
[ "${count[win]}" -eq 0 ] || start_slots "$(slots_for "${count[win]}")"
wait_slots
status=0
ran=0
junit=$(mktemp -d)
# run_tree TREE [command words before ctest]
run_tree() {
    local t=$1 slots=()
    shift
    [ "$t" != win ] || slots=(--resource-spec-file "$WINE_SLOT_SPEC")
    (cd "$BUILD/$t" && "$@" ctest --output-on-failure --no-label-summary -j "$JOBS" \
        --output-junit "$junit/$t.xml" "${slots[@]}" "${ctest_args[@]}")
}
# The Wine tests mostly wait on windows and timers: they start together with the native ones
# (which yield the processor to them), and their output follows the native output.
win_pid=""
if [ "${count[native]}" -gt 0 ] && [ "${count[win]}" -gt 0 ]; then
    run_tree win >"$junit/win.log" 2>&1 &
    win_pid=$!
fi
for t in "${TREES[@]}"; do
    if [ "${count[$t]}" -eq 0 ]; then
        echo "== ${TITLE[$t]}: none selected"
        continue
    fi
    echo "== ${TITLE[$t]}"
    if [ "$t" = win ] && [ -n "$win_pid" ]; then
        tail -s 0.1 -n +1 -f --pid="$win_pid" "$junit/win.log"
        wait "$win_pid" || status=1
    elif [ -n "$win_pid" ]; then
        run_tree "$t" nice -n 10 || status=1
    else
        run_tree "$t" || status=1
    fi
    # GoogleTest's first line (CTest may cut the output of a passed test short).
    n=$(sed -n 's/.*\[==========\] Running \([0-9]*\) tests\{0,1\} from .*/\1/p' \
        "$junit/$t.xml" 2>/dev/null | awk '{s += $1} END {print s + 0}')
    ran=$((ran + n))
done
rm -rf "$junit"
if [ $gtest -eq 1 ] && [ $ran -eq 0 ]; then
    echo "test.sh: no test case ran under GTEST_FILTER=${GTEST_FILTER:-}; ./test.sh --list ${ctest_args[*]} shows the cases" >&2
    status=1
fi
exit $status
