// What the table generators share: iconv asked one code at a time, UTF-8 of a code
// point, and the writing of arrays as C++ source.
#pragma once

#include "encoding/utf8_append.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iconv.h>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace gen {

// What one conversion gave: the output bytes, or why there were none.
struct Outcome {
    enum Kind { kOk, kIncomplete, kInvalid } kind;
    std::string bytes;
};

class Converter {
public:
    Converter(const char* from, const char* to) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv_open ") + from + " -> " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    Outcome operator()(const std::string& in) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char buffer[64];
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1))
            return {errno == EINVAL ? Outcome::kIncomplete : Outcome::kInvalid, {}};
        if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1))
            return {Outcome::kInvalid, {}};
        return {Outcome::kOk, std::string(buffer, dst)};
    }

private:
    iconv_t cd_;
};

inline std::string Utf8(char32_t c) {
    std::string out;
    kanjicode::AppendUtf8(out, c);
    return out;
}

[[noreturn]] inline void Broken(const std::string& what) {
    throw std::runtime_error("iconv breaks an assumption of the decoders: " + what);
}

inline std::string Pair(int a, int b) {
    return {static_cast<char>(a), static_cast<char>(b)};
}

class Writer {
public:
    explicit Writer(std::ostream& out) : out_(out) {}

    // The values, perRow to a line; with a group, each group of values (a row of a
    // two-dimensional array, a multiple of perRow) in braces of its own.
    void Array(const char* declaration, const std::vector<std::uint32_t>& values, int perRow,
               std::size_t group = 0) {
        out_ << declaration << " = {";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (group != 0 && i % group == 0) out_ << (i == 0 ? "\n    {" : "\n    }, {");
            if (i % static_cast<std::size_t>(perRow) == 0) out_ << "\n   ";
            char text[16];
            std::snprintf(text, sizeof text, " 0x%X,", static_cast<unsigned>(values[i]));
            out_ << text;
        }
        out_ << (group != 0 ? "\n    }\n};\n\n" : "\n};\n\n");
    }

private:
    std::ostream& out_;
};

// The program around generate(out): usage NAME OUTPUT.cpp; the source is written only
// once it is whole.
template <class Generate> int Main(int argc, char** argv, const char* name, Generate generate) {
    if (argc != 2) {
        std::cerr << "usage: " << name << " OUTPUT.cpp\n";
        return 2;
    }
    try {
        std::ostringstream text;
        generate(text);
        std::ofstream out(argv[1], std::ios::binary);
        out << text.str();
        if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[1]);
    } catch (const std::exception& e) {
        std::cerr << name << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}

} // namespace gen
