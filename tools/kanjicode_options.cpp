/*
 * Turns the command line into a Command with getopt_long: each option sets a field. The mode
 * (--guess, -s, -e, -j, -w, --to) and the input code (--from, -S, -E, -J, -W) may each be given
 * again only with the same value. After the loop, the remaining arguments become the files, and a
 * run of checks rejects options that do not go together. Every problem throws a Failure with
 * status 2 and the usage hint. --help and --version return at once, before those checks.
 */
#include "tools/kanjicode_options.h"

#include "encoding/kanjicode.h"
#include "encoding/unicode.h"
#include "tools/kanjicode_failure.h"

#include <algorithm>
#include <getopt.h>
#include <iterator>
#include <utility>

namespace kanjicodetool {

// clang-format off
const std::string_view kUsage =
    R"usage(Usage: kanjicode --guess [FILE...]
       kanjicode -s|-e|-j|-w|--to CODE [OPTION...] [FILE...]
Guess the kanji code of each FILE, or convert each FILE to one kanji code and write
them one after the other. With no FILE, or when FILE is -, read standard input.

      --guess    print "NAME: N CODE (BOM, LINE ENDS)" for each FILE, where N is
                 0 ASCII, 1 binary, 2 JIS, 3 JIS(old), 4 EUC-JP, 5 Shift_JIS,
                 6 EUC-JP or Shift_JIS (not decided; ", read as CODE" where
                 the tie-breaker reads it as one), 7 UTF-8, 8 UTF-16LE, 9 UTF-16BE
      --to CODE  convert to CODE: sjis, euc, euc-web (EUC-JP as browsers read
                 it), jis, utf8, utf16le, utf16be (with a byte order mark), or
                 the JIS X 0213 codes sjis2004, euc2004 or jis2004
  -s, --sjis     convert to Shift_JIS (Windows-31J for UTF-8 input), as --to sjis
  -e, --euc      convert to EUC-JP (eucJP-ms for UTF-8 input), as --to euc
  -j, --jis      convert to JIS (ISO-2022-JP), as --to jis
  -w, --utf8     convert to UTF-8, as --to utf8
      --from CODE  read the input as CODE instead of guessing: sjis, euc, jis, utf8,
                 utf16 (a byte order mark tells the order, else little-endian),
                 utf16le, utf16be, or the JIS X 0213 codes sjis2004 (Shift_JIS-2004),
                 euc2004 (EUC-JIS-2004), jis2004 (ISO-2022-JP-2004)
  -S, -E, -J, -W   the same as --from sjis, euc, jis, utf8
      --unmappable=error|html|geta|skip
                 a character the target code lacks (with -s, -e, -j, --to euc-web,
                 sjis2004, euc2004, jis2004):
                 an error (the default), a reference &#xHEX;, the geta mark, or
                 left out; each but error counted in a note at the end
      --html     the same as --unmappable=html
      --eol=lf|crlf|cr  write every line end as LF, CR LF or CR
      --bom      start the output with a byte order mark (with -w)
      --fold=ascii|kana|ascii,kana  full-width ASCII to ASCII, half-width kana
                 to full-width, or both
      --numeric-refs  decode &#NNNN; and &#xHHHH; into characters
      --relabel  in an HTML or XML page, rewrite the charset of <meta charset>,
                 <meta http-equiv="Content-Type" content="...; charset=..."> and
                 <?xml ... encoding="..."?> in its first 1024 bytes to name the output code
  -m, --mime-decode  decode RFC 2047 encoded-words (=?ISO-2022-JP?B?...?=)
  -M, --mime-encode  write each line with a character beyond ASCII as encoded-words,
                 in ISO-2022-JP (with -w, UTF-8), as a mail header wants them: words
                 of at most 75 bytes, lines of at most 76 (-j unless -w is given)
  -o, --output FILE  write to FILE instead of standard output, replacing it only
                 once the output is whole (a device or FIFO is written into)
      --in-place  rewrite each FILE with its conversion; a file that is binary,
                 not decided or already converted is left untouched
      --backup=SUFFIX  with --in-place, keep each original as FILE SUFFIX
      --keep-time  with --in-place, keep each file's times
      --fsync    with --in-place, flush each file to the disk before it replaces
                 the original
  -r, --recursive  take the files under each directory named, in name order;
                 hidden files and directories, and symbolic links met on the way,
                 are skipped (a FILE named is taken as it is); a summary at the end
      --include=GLOB  with -r, only the files whose name matches (repeatable)
      --exclude=GLOB  with -r, not the files or directories whose name matches
                 (repeatable); a GLOB with '/' matches the path below the directory
  -P, --jobs N   with --in-place, convert N files at once (with -r: one a core)
      --dry-run  with --in-place, say what would be done to each FILE; write nothing
  -q, --quiet    with -r, no progress bar (drawn only on a terminal) and no summary
      --max-hold SIZE  hold at most SIZE bytes (K, M, G) of a pipe whose code is
                 not settled yet (default 1G)
  -h, --help     show this help
      --version  show the version
      --         end of options

Input is taken as UTF-8 when it is valid UTF-8 with a character beyond ASCII, or
when it starts with a UTF-8 byte order mark; as UTF-16 when it starts with a
UTF-16 one (no mark is written as a character). Binary input, and text valid as
both EUC-JP and Shift_JIS that the tie-breaker does not decide, are written
unchanged with a note on standard error.
Exit status: 0 on success, 1 on input written unchanged, a write error or a
character the target code lacks (with --unmappable=error), 2 on a usage error or
an unreadable file; the worst over all FILEs.

Examples:
  kanjicode -w --bom --eol=crlf list.csv > excel.csv    a CSV that Excel opens
  kanjicode -s -o page-sjis.html page.html
  kanjicode --to utf16le notes.txt > notes-notepad.txt
  grep '^Subject:' mail.eml | kanjicode -w -m                 a mail Subject, readable
  echo 'Subject: 会議の件' | kanjicode -M                      a Subject to send
  kanjicode --guess *.txt
  kanjicode -w --relabel --in-place --backup=.orig site/*.html  a site converted in place
  kanjicode -w -r --in-place --include='*.html' --dry-run site   what would change
)usage";
// clang-format on

namespace {

// Status 2, with the hint line that Report adds for a usage error.
Failure UsageError(const std::string& message) {
    return Failure(message, 2, true);
}

constexpr std::string_view kFromCodes =
    "sjis, euc, jis, utf8, utf16, utf16le, utf16be, sjis2004, euc2004 or jis2004";
constexpr std::string_view kToCodes =
    "sjis, euc, euc-web, jis, utf8, utf16le, utf16be, sjis2004, euc2004 or jis2004";

// A code the input may be read as, or the output written in.
int CodeNamed(const std::string& code, std::string_view option) {
    // CodeFromName gives a negative number for an unknown name. euc-web is a target only, so
    // --from rejects it, and the message lists the names that option accepts.
    const bool from = option == "--from";
    const int number = kanjicode::CodeFromName(code);
    if (number < 0 || (from && number == kanjicode::jcEucWeb))
        throw UsageError("unknown code '" + code + "' for " + std::string(option) + ": " +
                         std::string(from ? kFromCodes : kToCodes));
    return number;
}

// A byte count: digits with an optional K, M or G (powers of 1024).
std::uint64_t ParseSize(const std::string& text, std::string_view option) {
    const auto bad = [&] {
        return UsageError("'" + text + "' for " + std::string(option) +
                          " is not a size (digits, with K, M or G)");
    };
    // Leading digits, then at most one unit letter. '64M' gives 64 << 20 = 67108864; '12KB' fails
    // for two trailing characters, 'M' for having no digits.
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 15 || text.size() - digits > 1) throw bad();
    std::uint64_t value = std::stoull(text.substr(0, digits));
    if (digits < text.size()) {
        const std::string_view units = "KMG";
        // K, M and G are found at places 0, 1 and 2, giving shifts of 10, 20 and 30 bits.
        const std::size_t unit = units.find(text[digits]);
        if (unit == std::string_view::npos) throw bad();
        value <<= 10 * (unit + 1);
    }
    return value;
}

// The options that have no one-letter form.
enum : int {
    // These values start above every char, so what getopt_long returns for them cannot be taken
    // for a letter. The checks below test optopt >= 256 for an option that is long only.
    kGuess = 256,
    kTo,
    kFrom,
    kHtml,
    kUnmappable,
    kEol,
    kBom,
    kMaxHold,
    kFold,
    kNumericRefs,
    kInPlace,
    kBackup,
    kKeepTime,
    kFsync,
    kInclude,
    kExclude,
    kDryRun,
    kRelabel,
    kVersion,
};

// Each entry gives the value getopt_long returns for a long name. Where a short form exists, that
// value is its letter, so both spellings reach the same case.
constexpr option kLong[] = {
    {"guess", no_argument, nullptr, kGuess},
    {"sjis", no_argument, nullptr, 's'},
    {"euc", no_argument, nullptr, 'e'},
    {"jis", no_argument, nullptr, 'j'},
    {"utf8", no_argument, nullptr, 'w'},
    {"to", required_argument, nullptr, kTo},
    {"from", required_argument, nullptr, kFrom},
    {"html", no_argument, nullptr, kHtml},
    {"unmappable", required_argument, nullptr, kUnmappable},
    {"eol", required_argument, nullptr, kEol},
    {"bom", no_argument, nullptr, kBom},
    {"output", required_argument, nullptr, 'o'},
    {"max-hold", required_argument, nullptr, kMaxHold},
    {"fold", required_argument, nullptr, kFold},
    {"numeric-refs", no_argument, nullptr, kNumericRefs},
    {"mime-decode", no_argument, nullptr, 'm'},
    {"mime-encode", no_argument, nullptr, 'M'},
    {"in-place", no_argument, nullptr, kInPlace},
    {"backup", required_argument, nullptr, kBackup},
    {"keep-time", no_argument, nullptr, kKeepTime},
    {"fsync", no_argument, nullptr, kFsync},
    {"recursive", no_argument, nullptr, 'r'},
    {"include", required_argument, nullptr, kInclude},
    {"exclude", required_argument, nullptr, kExclude},
    {"jobs", required_argument, nullptr, 'P'},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"relabel", no_argument, nullptr, kRelabel},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' makes getopt_long return ':' rather than '?' for a missing argument. 'o:' and
// 'P:' take an argument; the other letters take none.
constexpr char kShort[] = ":sejwSEJWhmMo:rP:q";

// What a missing argument of each option is, for its message.
std::string_view Wanted(int option) {
    // Keyed by optopt, which holds the option's value: a letter, or one of the constants above.
    switch (option) {
    case kTo:
        return "a CODE: sjis, euc, euc-web, jis, utf8, utf16le, utf16be, sjis2004, euc2004 or "
               "jis2004";
    case kFrom:
        return "a CODE: sjis, euc, jis, utf8, utf16, utf16le, utf16be, sjis2004, euc2004 or "
               "jis2004";
    case kUnmappable: return "one of error, html, geta, skip";
    case kEol: return "one of lf, crlf, cr";
    case kMaxHold: return "a size in bytes";
    case kFold: return "ascii, kana or ascii,kana";
    case kBackup: return "a SUFFIX";
    case kInclude:
    case kExclude: return "a GLOB";
    case 'P': return "a number of workers";
    default: return "a FILE";
    }
}

} // namespace

Command Parse(int argc, char** argv) {
    Command command;
    // Giving the same target twice passes, as in -s followed by --to sjis. A different one
    // conflicts, and the message names both as typed, e.g. '--to euc' conflicts with '-s'.
    auto setMode = [&command](const std::string& typed, int target) {
        if (!command.mode.empty() && target != command.target)
            throw UsageError("'" + typed + "' conflicts with '" + command.mode + "'");
        command.mode = typed;
        command.target = target;
    };
    // Works like setMode for the input code; fromOption keeps the spelling for later messages.
    auto setFrom = [&command](const std::string& typed, int code) {
        if (command.from && *command.from != code)
            throw UsageError("'" + typed + "' conflicts with '" + command.fromOption + "'");
        command.from = code;
        command.fromOption = typed;
    };
    // With opterr at 0, getopt_long prints nothing itself; every message comes from the Failures
    // below.
    opterr = 0;
    optind = 0; // also resets getopt's state
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, argv, kShort, kLong, &index);
        if (c == -1) break;
        // The option as typed: a long one (with its argument) as it stands, a short one
        // as its letter.
        const std::string last = argv[optind - 1];
        // Built by appending: GCC 12 warns wrongly of "literal" + string in a Release build.
        std::string typed(1, '-');
        // A short option starts as '-' plus its letter, e.g. '-s'.
        typed += static_cast<char>(c);
        if (index >= 0) {
            // When a long option's argument is a separate word, optind has passed it: for '--to
            // sjis', last is 'sjis', the option is two words back, and typed becomes '--to sjis'.
            // For '--to=sjis', last is the whole word.
            typed = optarg != nullptr && last == optarg ? argv[optind - 2] : last;
            if (optarg != nullptr && last == optarg) typed.append(1, ' ').append(last);
        }
        // '?' comes for an unknown option, and also for a known long one given an argument it does
        // not take, such as '--bom=x'; optopt then holds that option's value, so the whole word is
        // named. An unknown letter is named alone, as last may hold several letters bundled
        // together.
        if (c == '?') {
            const bool known =
                optopt != 0 &&
                (optopt >= 256 || std::string_view(kShort).find(static_cast<char>(optopt)) !=
                                      std::string_view::npos);
            throw UsageError(
                "unknown option '" +
                (optopt == 0 || known ? last : "-" + std::string(1, static_cast<char>(optopt))) +
                "'");
        }
        // A missing argument: a long option is named as typed, a short one by its letter, with
        // Wanted saying what it needed. For example, '-o' at the end gives "'-o' needs a FILE".
        if (c == ':') {
            const std::string name = optopt >= 256 || last.starts_with("--")
                                         ? last
                                         : "-" + std::string(1, static_cast<char>(optopt));
            throw UsageError("'" + name + "' needs " + std::string(Wanted(optopt)));
        }
        // An option without an argument gets an empty value.
        const std::string value = optarg != nullptr ? optarg : "";
        switch (c) {
        // These return before the files are taken and before any check, so --help works beside any
        // other options; options after it are not read.
        case 'h': command.help = true; return command;
        case kVersion: command.version = true; return command;
        case kGuess: setMode(typed, 0); break;
        case 's': setMode(typed, kanjicode::jcSjis); break;
        case 'e': setMode(typed, kanjicode::jcEuc); break;
        case 'j': setMode(typed, kanjicode::jcJis); break;
        case 'w': setMode(typed, kanjicode::jcUtf8); break;
        case kTo: setMode(typed, CodeNamed(value, "--to")); break;
        case kFrom:
            setFrom(typed, CodeNamed(value, "--from"));
            // Only the name utf16, not utf16le or utf16be, lets a byte order mark choose the
            // order.
            command.fromEitherUtf16 = value == "utf16";
            break;
        case 'S': setFrom(typed, kanjicode::jcSjis); break;
        case 'E': setFrom(typed, kanjicode::jcEuc); break;
        case 'J': setFrom(typed, kanjicode::jcJis); break;
        case 'W': setFrom(typed, kanjicode::jcUtf8); break;
        case kHtml:
        case kUnmappable: {
            static constexpr std::pair<std::string_view, Unmapped> kFates[] = {
                {"error", Unmapped::Error},
                {"html", Unmapped::Html},
                {"geta", Unmapped::Geta},
                {"skip", Unmapped::Skip}};
            // --html counts as --unmappable=html, and the two share one setting: '--html
            // --unmappable=geta' conflicts, while '--html --unmappable=html' passes.
            Unmapped fate = Unmapped::Html;
            if (c == kUnmappable) {
                const auto* it = std::find_if(std::begin(kFates), std::end(kFates),
                                              [&](const auto& f) { return f.first == value; });
                if (it == std::end(kFates))
                    throw UsageError("unknown fate '" + value +
                                     "' for --unmappable: error, html, geta or skip");
                fate = it->second;
            }
            if (!command.unmappedOption.empty() && fate != command.unmapped)
                throw UsageError("'" + typed + "' conflicts with '" + command.unmappedOption + "'");
            command.unmapped = fate;
            command.unmappedOption = typed;
            break;
        }
        case kEol:
            if (value == "lf")
                command.eol = Eol::Lf;
            else if (value == "crlf")
                command.eol = Eol::Crlf;
            else if (value == "cr")
                command.eol = Eol::Cr;
            else
                throw UsageError("unknown line end '" + value + "' for --eol: lf, crlf or cr");
            break;
        case kBom: command.bom = true; break;
        case kFold:
            // Splits on commas. Testing at <= size lets an empty last piece reach the check, so ''
            // and 'ascii,' both fail as width ''. 'kana,kana' just sets foldKana twice.
            for (std::size_t at = 0; at <= value.size();) {
                const std::size_t comma = std::min(value.find(',', at), value.size());
                const std::string kind = value.substr(at, comma - at);
                if (kind == "ascii")
                    command.foldAscii = true;
                else if (kind == "kana")
                    command.foldKana = true;
                else
                    throw UsageError("unknown width '" + kind + "' for --fold: ascii or kana");
                at = comma + 1;
            }
            break;
        case kNumericRefs: command.numericRefs = true; break;
        case 'm': command.mimeDecode = true; break;
        case 'M': command.mimeEncode = true; break;
        case kInPlace: command.inPlace = true; break;
        case kBackup:
            // An empty suffix would give the backup the original's own name.
            if (value.empty() || value.find('/') != std::string::npos)
                throw UsageError("'" + value +
                                 "' for --backup is not a SUFFIX (not empty, no '/')");
            command.backup = value;
            break;
        case kKeepTime: command.keepTime = true; break;
        case kFsync: command.fsync = true; break;
        case 'r': command.recursive = true; break;
        case kInclude: command.include.push_back(value); break;
        case kExclude: command.exclude.push_back(value); break;
        case 'P': {
            // At most four digits keeps the value within 9999 before stoul is called. '0' passes
            // the digit test but is refused next, as is '-1' or '8x'.
            const bool digits = !value.empty() && value.size() <= 4 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            if (!digits || std::stoul(value) == 0)
                throw UsageError("'" + value + "' for " + (index >= 0 ? "--jobs" : "-P") +
                                 " is not a number of workers (1 to 9999)");
            command.jobs = static_cast<unsigned>(std::stoul(value));
            break;
        }
        case kDryRun: command.dryRun = true; break;
        case kRelabel: command.relabel = true; break;
        case 'q': command.quiet = true; break;
        case 'o': command.output = value; break;
        case kMaxHold: command.maxHold = ParseSize(value, "--max-hold"); break;
        default: throw UsageError("unknown option '" + last + "'");
        }
    }
    // getopt_long moves operands behind the options by default, so everything from optind on is a
    // FILE, including whatever follows '--'.
    for (int i = optind; i < argc; ++i)
        command.files.emplace_back(argv[i]);
    // -M with no mode means -j. These checks run after the loop, so a mode typed anywhere on the
    // line takes precedence over this default, and that mode must be -j or -w.
    if (command.mimeEncode && command.mode.empty()) {
        command.mode = "-M";
        command.target = kanjicode::jcJis;
    }
    if (command.mimeEncode && command.target != kanjicode::jcJis &&
        command.target != kanjicode::jcUtf8)
        throw UsageError("'-M' conflicts with '" + command.mode + "': it goes with -j or -w");
    // Checked after the -M default, so '-M' by itself is a full command.
    if (command.mode.empty()) throw UsageError("no mode given: --guess, -s, -e, -j or -w");
    // Target 0 is --guess, as setMode(typed, 0) records it.
    const bool guess = command.target == 0;
    if (guess && command.from)
        throw UsageError("'" + command.fromOption + "' conflicts with '" + command.mode + "'");
    // Every character has a code in UTF-8 and UTF-16.
    if (!command.unmappedOption.empty() &&
        (guess || command.target == kanjicode::jcUtf8 || command.target == kanjicode::jcUtf16Le ||
         command.target == kanjicode::jcUtf16Be))
        throw UsageError("'" + command.unmappedOption + "' conflicts with '" + command.mode +
                         "': it goes with -s, -e, -j or --to euc-web");
    // Only UTF-8 takes --bom; UTF-16 output always starts with its mark.
    if (command.bom && command.target != kanjicode::jcUtf8)
        throw UsageError("'--bom' conflicts with '" + command.mode + "': it goes with -w");
    // --eol, --relabel and -o shape the output, and guessing writes only the guess lines.
    if (guess && command.eol != Eol::Keep)
        throw UsageError("'--eol' conflicts with '" + command.mode + "'");
    if (guess && command.relabel)
        throw UsageError("'--relabel' conflicts with '" + command.mode + "'");
    if (guess && command.output) throw UsageError("'-o' conflicts with '" + command.mode + "'");
    if (command.inPlace && guess)
        throw UsageError("'--in-place' conflicts with '" + command.mode + "'");
    if (command.inPlace && command.output) throw UsageError("'--in-place' conflicts with '-o'");
    // Names the first of the three given, in this order.
    if (!command.inPlace && (command.backup || command.keepTime || command.fsync))
        throw UsageError(std::string(command.backup     ? "'--backup'"
                                     : command.keepTime ? "'--keep-time'"
                                                        : "'--fsync'") +
                         " goes with --in-place");
    if (command.inPlace && command.bom) throw UsageError("'--bom' conflicts with '--in-place'");
    if (command.dryRun && !command.inPlace) throw UsageError("'--dry-run' goes with --in-place");
    // Names --include where both kinds were given.
    if ((!command.include.empty() || !command.exclude.empty()) && !command.recursive)
        throw UsageError("'--" + std::string(command.include.empty() ? "exclude" : "include") +
                         "' goes with -r");
    // With -r there is no fallback to standard input: there would be nothing to walk.
    if (command.recursive && command.files.empty())
        throw UsageError("'-r' needs FILEs or directories named");
    // A file rewritten in place needs a name, so '-' anywhere among the files is refused.
    if (command.inPlace &&
        (command.files.empty() ||
         std::find(command.files.begin(), command.files.end(), "-") != command.files.end()))
        throw UsageError("'--in-place' needs FILEs named (not standard input)");
    // An empty list becomes standard input only here, after the -r and --in-place checks have seen
    // it empty.
    if (command.files.empty()) command.files.push_back("-");
    return command;
}

} // namespace kanjicodetool
