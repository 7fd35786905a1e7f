# Sourced by the build and CI scripts: `phase NAME command...` runs the command and
# prints how long it took, and the processor time its processes used (on a busy
# machine the second figure says more about the work than the first). With
# SIVO_PHASE_LOG naming a file, each phase also adds a line
# "WALL_MS<TAB>CPU_MS<TAB>NAME" there, so that .ci/run can list the phases of the
# scripts it calls next to its own.
phase() {
    local name=$1
    shift
    local start end cpu_start cpu_end status=0
    start=$(date +%s%N)
    cpu_start=$(phase_children_cpu_ms)
    "$@" || status=$?
    end=$(date +%s%N)
    cpu_end=$(phase_children_cpu_ms)
    local ms=$(((end - start) / 1000000)) cpu=$((cpu_end - cpu_start))
    local failed=""
    [ "$status" -eq 0 ] || failed=" (failed)"
    printf '== %s: %s, processor time %s%s\n' "$name" "$(phase_duration "$ms")" "$(phase_duration "$cpu")" "$failed"
    if [ -n "${SIVO_PHASE_LOG:-}" ]; then
        printf '%d\t%d\t%s%s\n' "$ms" "$cpu" "$name" "$failed" >>"$SIVO_PHASE_LOG"
    fi
    return "$status"
}

# User and system time of the finished child processes of this shell, in ms
# (cutime and cstime of /proc/PID/stat, in clock ticks).
phase_children_cpu_ms() {
    local stat
    stat=$(cat /proc/$$/stat)
    stat=${stat##*) }
    local fields
    read -ra fields <<<"$stat"
    # After the command name the fields count from 3 (state): cutime is 16, cstime 17.
    echo $(((fields[13] + fields[14]) * 1000 / $(getconf CLK_TCK)))
}

# 754321 -> "12 min 34.3 s"
phase_duration() {
    local ms=$1
    local tenths=$(((ms % 60000) / 100))
    if [ "$ms" -ge 60000 ]; then
        printf '%d min %d.%d s' $((ms / 60000)) $((tenths / 10)) $((tenths % 10))
    else
        printf '%d.%d s' $((tenths / 10)) $((tenths % 10))
    fi
}
