# bash completion for torvane-get(1): its options; nothing is offered for a URL or an
# option's value. Written without the bash-completion package's helpers, so that it
# also works when sourced on its own.
_torvane_get() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} i
    COMPREPLY=()
    case $prev in
    -x | --proxy | -H | --header | --timeout | --max-size) return 0 ;;
    --cacert)
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
        ;;
    esac
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && return 0
    done
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '-x --proxy -H --header --timeout --cacert -k --insecure --max-size --utf8
            --status -q --quiet -h --help --version --' -- "$cur")
    fi
    return 0
} &&
    complete -F _torvane_get torvane-get
