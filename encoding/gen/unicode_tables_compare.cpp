// Compares the committed Unicode tables with a fresh run of the generator, byte for byte,
// and where they differ names the cells: usage unicode_tables_compare COMMITTED FRESH.
// Exit 0 when the files are the same, 1 when they differ, 2 when one cannot be read.
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One array of the generated source: its declaration's name, the size of its rows (0 for
// a flat array) and its values as written.
struct Table {
    std::string name;
    std::size_t rowSize = 0;
    std::vector<std::string> values;
};

std::optional<std::string> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The arrays in the order they are written, as the generator writes them:
// "const TYPE NAME[...] = {", then values and commas, the rows in braces, up to "};".
std::vector<Table> Parse(const std::string& text) {
    static const std::regex declaration(R"(const std::uint\d+_t (\w+)((?:\[[^\]]*\])+) = \{)");
    std::vector<Table> tables;
    auto at = text.cbegin();
    std::smatch found;
    while (std::regex_search(at, text.cend(), found, declaration)) {
        Table table;
        table.name = found[1];
        const std::string dims = found[2];
        // "[][256]": rows of 256.
        if (const std::size_t open = dims.rfind('['); dims.rfind("[]", 0) == 0 && open != 0)
            table.rowSize = std::stoul(dims.substr(open + 1), nullptr, 0);
        const std::size_t body = static_cast<std::size_t>(found[0].second - text.cbegin());
        const std::size_t end = text.find("};", body);
        if (end == std::string::npos) break;
        for (std::size_t i = text.find("0x", body); i < end; i = text.find("0x", i)) {
            const std::size_t last = text.find_first_not_of("0123456789ABCDEFabcdef", i + 2);
            table.values.push_back(text.substr(i, last - i));
            i = last;
        }
        tables.push_back(std::move(table));
        at = text.cbegin() + static_cast<std::ptrdiff_t>(end);
    }
    return tables;
}

std::string Cell(const Table& table, std::size_t index) {
    char text[64];
    if (table.rowSize != 0)
        std::snprintf(text, sizeof text, "[%zu][0x%zX]", index / table.rowSize,
                      index % table.rowSize);
    else
        std::snprintf(text, sizeof text, "[0x%zX]", index);
    return table.name + text;
}

// The first line at which the two texts differ, counted from 1.
std::size_t FirstDifferentLine(const std::string& a, const std::string& b) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
        if (a[i] == '\n') ++line;
    return line;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: unicode_tables_compare COMMITTED FRESH\n";
        return 2;
    }
    const std::optional<std::string> committed = ReadFile(argv[1]), fresh = ReadFile(argv[2]);
    for (int i = 1; i <= 2; ++i)
        if (!(i == 1 ? committed : fresh)) {
            std::cerr << "unicode_tables_compare: cannot read " << argv[i] << '\n';
            return 2;
        }
    if (*committed == *fresh) return 0;

    const std::vector<Table> before = Parse(*committed), after = Parse(*fresh);
    std::map<std::string, const Table*> byName;
    for (const Table& t : before)
        byName[t.name] = &t;
    constexpr std::size_t kShown = 20; // cells named per table; the rest counted
    std::size_t cells = 0;
    std::ostringstream report;
    for (const Table& t : after) {
        const auto old = byName.find(t.name);
        if (old == byName.end()) {
            report << "  " << t.name << ": not in the committed file\n";
            continue;
        }
        const Table& c = *old->second;
        byName.erase(old);
        std::size_t different = 0;
        for (std::size_t i = 0; i < t.values.size() || i < c.values.size(); ++i) {
            const std::string was = i < c.values.size() ? c.values[i] : "(none)";
            const std::string is = i < t.values.size() ? t.values[i] : "(none)";
            if (was == is) continue;
            if (++different <= kShown)
                report << "  " << Cell(t, i) << ": committed " << was << ", iconv gives " << is
                       << '\n';
        }
        if (different > kShown)
            report << "  " << t.name << ": " << different - kShown << " more cells differ\n";
        cells += different;
    }
    for (const auto& [name, table] : byName)
        report << "  " << name << ": committed, but no longer generated\n";

    std::cerr << "unicode_tables_compare: " << argv[1] << " is not what this machine's iconv gives";
    if (cells != 0)
        std::cerr << " (" << cells << (cells == 1 ? " cell differs" : " cells differ") << "):\n"
                  << report.str();
    else
        std::cerr << ": the files differ from line " << FirstDifferentLine(*committed, *fresh)
                  << "\n"
                  << report.str();
    std::cerr << "unicode_tables_compare: './torvane tables' writes the tables anew from this "
                 "machine's iconv\n";
    return 1;
}
