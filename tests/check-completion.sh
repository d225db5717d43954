#!/usr/bin/env bash
# The bash completion of vxcam as a shell runs it: the word typed so far in,
# the candidates out.   check-completion.sh <vxcam.bash> <vxcam>
set -u
source "$1"
vxcam="$2"
failed=0

# expect "<words typed, the last one being completed>" "<a candidate it must offer>"
expect() {
    local typed="$1" want="$2"
    read -r -a COMP_WORDS <<<"$typed"
    COMP_WORDS[0]="$vxcam"
    case "$typed" in *" ") COMP_WORDS+=("") ;; esac
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _vxcam
    if ! printf '%s\n' "${COMPREPLY[@]}" | grep -qxF -- "$want"; then
        echo "check-completion: '$typed' did not offer '$want' (got: ${COMPREPLY[*]:-nothing})" >&2
        failed=1
    fi
}

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/recording"
expect "vxcam gr" grab
expect "vxcam con" convert
expect "vxcam grab --rec" --record
expect "vxcam grab --trig" --trigger-mode
expect "vxcam snap --lev" --levels
expect "vxcam serial --no" --no-cr
expect "vxcam grab --levels " auto
expect "vxcam grab --record $scratch/rec" "$scratch/recording"
expect "vxcam help li" list
expect "vxcam che" check
expect "vxcam check --case start-stop-x1" start-stop-x100
exit $failed
