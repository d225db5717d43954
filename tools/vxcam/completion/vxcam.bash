# bash completion for vxcam. The options come from the program itself
# (`vxcam <command> --help`), so they are always the ones it takes.
_vxcam()
{
    local cur prev program command
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    program="${COMP_WORDS[0]}"
    local commands="grab snap serial list info convert check bench help"

    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return 0
    fi
    command="${COMP_WORDS[1]}"
    if [ "$command" = help ]; then
        [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "${commands% help}" -- "$cur"))
        return 0
    fi

    # The value of an option: files and folders where the option takes one.
    case "$prev" in
        --save|--csv|--module|--junit|--json)
            COMPREPLY=($(compgen -f -- "$cur"))
            return 0 ;;
        --record|--out)
            COMPREPLY=($(compgen -d -- "$cur"))
            return 0 ;;
        --levels)
            COMPREPLY=($(compgen -W "auto full" -- "$cur"))
            return 0 ;;
        --trigger-mode)
            COMPREPLY=($(compgen -W "0 1 2 3" -- "$cur"))
            return 0 ;;
        --case)
            COMPREPLY=($(compgen -W "$("$program" check --list 2>/dev/null | cut -d' ' -f1)" -- "$cur"))
            return 0 ;;
        --format|--image-format)
            COMPREPLY=($(compgen -W "bmp jpg pgm png" -- "$cur"))
            return 0 ;;
    esac
    # --save-every N DIR: the folder after the count.
    if [ "$COMP_CWORD" -ge 3 ] && [ "${COMP_WORDS[COMP_CWORD-2]}" = --save-every ]; then
        COMPREPLY=($(compgen -d -- "$cur"))
        return 0
    fi

    if [[ "$cur" == -* ]]; then
        local options
        options="$("$program" "$command" --help 2>/dev/null | grep -oE -- '--[a-z][a-z-]*' | sort -u)"
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return 0
    fi
    # convert takes a recording's folder.
    if [ "$command" = convert ]; then
        COMPREPLY=($(compgen -d -- "$cur"))
    fi
    return 0
}
complete -o filenames -F _vxcam vxcam
