# The bash completion of varnolt-check, called as bash calls it, against the
# real program's usage text and against one with options yet to come.
source "$(dirname "$0")/common.sh"
COMPLETION=$SOURCE_DIR/packaging/varnolt-check.bash-completion
PROGRAM=$BINARY_DIR/bin/varnolt-check

# A usage text with options the real one may gain, to show that they are
# completed from the text alone.
FUTURE=$SCRATCH/future-check
cat >"$FUTURE" <<'EOF'
#!/bin/sh
cat <<'TEXT'
usage: future-check [--variant A|B] [--format FMT] [--jobs N] [--report FILE] SOLUTION_FILE...
  --variant A|B    A: no overtime allowed
  --format FMT     text (default), jsonl or csv
  --jobs N         check N files at once
  --report FILE    write a report; see --help
  --explain        diagnostics on standard error
TEXT
EOF
chmod +x "$FUTURE"
SILENT=$SCRATCH/silent-check
printf '#!/bin/sh\nexit 2\n' >"$SILENT"
chmod +x "$SILENT"

# Files to complete, in a folder of their own.
cd "$SCRATCH"
mkdir -p work/instances work/"two words"
touch work/a.sol work/b.txt work/--very
cd work

# program | the words, the last one being completed | the replies, sorted, joined by ","
cases=(
  "$PROGRAM|varnolt-check|--v|--variant,--version"
  "$PROGRAM|varnolt-check|--|--best-known,--explain,--format,--help,--instances,--jobs,--keep-going,--log,--merge,--rank,--rank-by,--report,--report-charts,--risk,--risk-level,--risk-method,--samples,--seed,--shard,--standings,--variant,--version,--write-best-known"
  "$PROGRAM|varnolt-check|--shard||"
  "$PROGRAM|varnolt-check|--merge||--very,a.sol,b.txt,instances,two words"
  "$PROGRAM|varnolt-check|--risk-method||accurate,fw"
  "$PROGRAM|varnolt-check|--variant||A,B"
  "$PROGRAM|varnolt-check|--variant|b|B"
  "$PROGRAM|varnolt-check|--variant|=||A,B"
  "$PROGRAM|varnolt-check|--variant|=|a|A"
  "$PROGRAM|varnolt-check|--variant=|--variant=A,--variant=B"
  "$PROGRAM|varnolt-check|--instances||instances,two words"
  "$PROGRAM|varnolt-check|--instances|t|two words"
  "$PROGRAM|varnolt-check|--instances=i|--instances=instances"
  "$PROGRAM|varnolt-check|--log||--very,a.sol,b.txt,instances,two words"
  "$PROGRAM|varnolt-check|--variant|A|a|a.sol"
  "$PROGRAM|varnolt-check||--very,a.sol,b.txt,instances,two words"
  "$PROGRAM|varnolt-check|--|--v|--very"
  "$PROGRAM|varnolt-check|--help||--very,a.sol,b.txt,instances,two words"
  "$PROGRAM|varnolt-check|--format||csv,jsonl,text"
  "$PROGRAM|varnolt-check|--rank-by|c|cancelled,cancelled_time"
  "$PROGRAM|varnolt-check|--rank-by|overtime,-id|overtime,-idle_time"
  "$PROGRAM|varnolt-check|--rank-by=p|--rank-by=p_any_overtime,--rank-by=planned_time"
  "$PROGRAM|varnolt-check|--best-known|b|b.txt"
  "$PROGRAM|varnolt-check|--write-best-known=a|--write-best-known=a.sol"
  "$PROGRAM|varnolt-check|--standings||--very,a.sol,b.txt,instances,two words"
  "$FUTURE|future-check|--|--explain,--format,--help,--jobs,--report,--variant"
  "$FUTURE|future-check|--format|j|jsonl"
  "$FUTURE|future-check|--jobs||"
  "$FUTURE|future-check|--report|b|b.txt"
  "$PROGRAM|varnolt-check|--report|b|b.txt"
  "$FUTURE|future-check|--variant||A,B"
  "$SILENT|silent-check|--|--help,--instances,--log,--variant,--version"
  "$SILENT|silent-check|--instances||instances,two words"
)

for case in "${cases[@]}"; do
  # The "|" added keeps an empty last field.
  IFS='|' read -r -a fields <<<"$case|"
  program=${fields[0]}
  words=("${fields[@]:1:${#fields[@]}-2}")
  expected=${fields[${#fields[@]} - 1]}
  # A fresh shell per case, so no case sees what another one read.
  got=$(bash -c '
    source "$1"; shift
    program=$1; shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _varnolt_check "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ,' _ "$COMPLETION" "$program" "${words[@]}")
  shown="${words[*]}"
  if [[ $got == "$expected" ]]; then
    ok "$(basename "$program"): \"$shown\" -> $expected"
  else
    fail "$(basename "$program"): \"$shown\" gave \"$got\", not \"$expected\""
  fi
done

# Loaded by name, as bash-completion does, it is bound to varnolt-check.
bound=$(bash -c 'source "$1"; complete -p varnolt-check' _ "$COMPLETION")
[[ $bound == "complete -F _varnolt_check varnolt-check" ]] && ok "bound to varnolt-check" || fail "bound as: $bound"
finish
