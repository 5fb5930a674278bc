#!/usr/bin/env bash
# No function in the project's shell scripts may take the name of a bash builtin or keyword: a
# function called "jobs" once hid the builtin the stage limiter counted with, and the test
# command waited for ever.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
reserved="$(compgen -b; compgen -k)"
scripts=()
while IFS= read -r f; do scripts+=("$f"); done < <(
  { git ls-files 'scripts/*' 'tests/*.sh' 'tests/**/*.sh' 'tools/*.sh' '.ci/*' 2>/dev/null ||
    find scripts tests tools .ci -type f; } | sort -u |
    while IFS= read -r f; do
      [ -f "$f" ] || continue
      case "$f" in *.sh) echo "$f" ;; *) head -n1 "$f" | grep -q 'bash' && echo "$f" ;; esac
    done)
[ ${#scripts[@]} -gt 5 ] || { echo "shell_functions_test: found only ${#scripts[@]} scripts" >&2; exit 1; }

bad=()
for f in "${scripts[@]}"; do
  while IFS=: read -r line name; do
    grep -qx -- "$name" <<<"$reserved" && bad+=("$f:$line: function '$name' hides bash's own $(type -t "$name")")
  done < <(grep -nE '^[[:space:]]*(function[[:space:]]+)?[A-Za-z_][A-Za-z0-9_:-]*[[:space:]]*\(\)' "$f" |
    sed -E 's/^([0-9]+):[[:space:]]*(function[[:space:]]+)?([A-Za-z_][A-Za-z0-9_:-]*).*/\1:\3/')
done
# The shared libraries are also sourced, so that a function defined some other way is seen too.
for lib in scripts/deps.sh scripts/stages.sh; do
  while read -r _ _ name; do
    grep -qx -- "$name" <<<"$reserved" && bad+=("$lib: function '$name' hides a builtin or keyword")
  done < <(bash -c 'source "$1" >/dev/null 2>&1; declare -F' _ "$lib")
done
if [ ${#bad[@]} -gt 0 ]; then
  printf '%s\n' "${bad[@]}" >&2
  exit 1
fi
echo "shell_functions_test: no function of ${#scripts[@]} scripts hides a builtin"
