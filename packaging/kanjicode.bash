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
    case ${COMP_WORDS[COMP_CWORD - 1]} in
    --from)
        mapfile -t COMPREPLY < <(compgen -W 'sjis euc jis utf8 utf16 utf16le utf16be sjis2004 euc2004 jis2004' -- "$cur")
        return 0
        ;;
    --to)
        mapfile -t COMPREPLY < <(compgen -W 'sjis euc euc-web jis utf8 utf16le utf16be sjis2004 euc2004 jis2004' -- "$cur")
        return 0
        ;;
    --unmappable)
        mapfile -t COMPREPLY < <(compgen -W 'error html geta skip' -- "$cur")
        return 0
        ;;
    --eol)
        mapfile -t COMPREPLY < <(compgen -W 'lf crlf cr' -- "$cur")
        return 0
        ;;
    --fold)
        mapfile -t COMPREPLY < <(compgen -W 'ascii kana ascii,kana' -- "$cur")
        return 0
        ;;
    --include | --exclude | -P | --jobs)
        return 0
        ;;
    -o | --output)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return 0
        ;;
    esac
    # --OPTION=VALUE: the values after the "=".
    case $cur in
    --from=*)
        mapfile -t COMPREPLY < <(compgen -P --from= -W 'sjis euc jis utf8 utf16 utf16le utf16be sjis2004 euc2004 jis2004' \
            -- "${cur#*=}")
        return 0
        ;;
    --to=*)
        mapfile -t COMPREPLY < <(compgen -P --to= -W 'sjis euc euc-web jis utf8 utf16le utf16be sjis2004 euc2004 jis2004' \
            -- "${cur#*=}")
        return 0
        ;;
    --unmappable=*)
        mapfile -t COMPREPLY < <(compgen -P --unmappable= -W 'error html geta skip' -- "${cur#*=}")
        return 0
        ;;
    --eol=*)
        mapfile -t COMPREPLY < <(compgen -P --eol= -W 'lf crlf cr' -- "${cur#*=}")
        return 0
        ;;
    --fold=*)
        mapfile -t COMPREPLY < <(compgen -P --fold= -W 'ascii kana ascii,kana' -- "${cur#*=}")
        return 0
        ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--guess -s --sjis -e --euc -j --jis -w --utf8
            --to --from -S -E -J -W --unmappable --html --eol --bom --fold --numeric-refs -m --mime-decode -M --mime-encode -o --output
            --in-place --backup --keep-time --fsync -r --recursive --include --exclude -P --jobs
            --dry-run -q --quiet --relabel
            --max-hold
            -h --help --version --' -- "$cur")
        return 0
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
} &&
    complete -F _kanjicode kanjicode
