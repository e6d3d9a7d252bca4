# bash completion for torvane-get(1): its options, and files for the options that take
# one; nothing is offered for a URL or another option's value. Written without the bash-completion package's helpers, so that it
# also works when sourced on its own.
_torvane_get() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} i
    COMPREPLY=()
    case $prev in
    -x | --proxy | -H | --header | -A | --user-agent | --timeout | -m | --max-time | --max-size | --width | --noproxy | \
        -w | --write-out | -u | --user | --retry) return 0 ;;
    -d | --data)
        # @FILE sends a file: offer files after the @.
        [[ $cur == @* ]] && mapfile -t COMPREPLY < <(compgen -f -P @ -- "${cur#@}")
        return 0
        ;;
    --to | --from)
        mapfile -t COMPREPLY < <(compgen -W 'utf8 sjis euc jis' -- "$cur")
        return 0
        ;;
    --cacert | -o | --output | -b | --cookie | -c | --cookie-jar)
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
        ;;
    esac
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && return 0
    done
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '-o --output -O --remote-name -I --head -v --verbose -L --location -i --include -f --fail -x --proxy -H --header
            -A --user-agent --timeout -m --max-time --cacert -k --insecure --max-size --utf8 --to --from --raw --compressed
            --legacy --noproxy --text --width --cjk-width --no-links --status -q -s --quiet
            -d --data -u --user --insecure-auth -b --cookie -c --cookie-jar --retry -w --write-out
            -h --help --version --' -- "$cur")
    fi
    return 0
} &&
    complete -F _torvane_get torvane-get
