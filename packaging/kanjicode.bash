# bash completion for kanjicode(1): its options, then file names. Written without the
# bash-completion package's helpers, so that it also works when sourced on its own.
_kanjicode() {
    local cur=${COMP_WORDS[COMP_CWORD]} i
    COMPREPLY=()
    # Past "--" every word is a FILE, even one that starts with a dash.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return 0
        fi
    done
    if [[ ${COMP_WORDS[COMP_CWORD - 1]} == --from ]]; then
        mapfile -t COMPREPLY < <(compgen -W 'sjis euc jis utf8' -- "$cur")
        return 0
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--guess -s --sjis -e --euc -j --jis -w --utf8
            --from -S -E -J -W --html --max-hold -h --help --version --' -- "$cur")
        return 0
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
} &&
    complete -F _kanjicode kanjicode
