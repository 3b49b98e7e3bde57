/*
 * Nests two layers of the same cipher: type1Charstring turns each glyph or subroutine text into
 * bytes and encrypts it with key 4330, then type1Program puts the results, with their lengths,
 * into the private part and encrypts that whole part with key 55665. The clear text goes in front
 * unencrypted. The strings returned are byte buffers that may hold zeros, so take their length
 * from size().
 */
#pragma once
// A small Type 1 font program as a PDF's FontFile holds it, written by the tests: clear text with
// the built-in encoding, then the private part and its charstrings eexec-encrypted. Charstrings
// are given as text ("50 500 hsbw 0 0 rmoveto ... endchar").
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo::testing {

// The state advances from the cipher byte, not the plain one, so a reader can follow it from the
// encrypted data alone. With key 55665 (0xD971), 'a' (0x61) becomes 0x61 ^ 0xD9 = 0xB8.
inline std::string type1Encrypt(const std::string& plain, uint16_t key) {
    std::string out;
    uint16_t r = key;
    for (char ch : plain) {
        const uint8_t c = uint8_t(uint8_t(ch) ^ (r >> 8));
        out.push_back(char(c));
        // The unsigned factors matter: (c + r) * 52845 can pass the int maximum, and the cast then
        // keeps the low 16 bits.
        r = uint16_t((c + r) * 52845u + 22719u);
    }
    return out;
}

// A token that is not in the operator table goes to std::stoi, so a misspelt operator throws
// instead of being encoded.
inline std::string type1Charstring(const std::string& text) {
    static const std::map<std::string, std::vector<uint8_t>> ops = {
        {"hstem", {1}},        {"vstem", {3}},        {"vmoveto", {4}},       {"rlineto", {5}},
        {"hlineto", {6}},      {"vlineto", {7}},      {"rrcurveto", {8}},     {"closepath", {9}},
        {"callsubr", {10}},    {"return", {11}},      {"hsbw", {13}},         {"endchar", {14}},
        {"rmoveto", {21}},     {"hmoveto", {22}},     {"vhcurveto", {30}},    {"hvcurveto", {31}},
        {"seac", {12, 6}},     {"sbw", {12, 7}},      {"div", {12, 12}},      {"callothersubr", {12, 16}},
        {"pop", {12, 17}},     {"setcurrentpoint", {12, 33}}};
    // These bytes must match the /lenIV 4 that type1Program writes: a reader drops four decrypted
    // bytes before the first operator.
    std::string out = "\x01\x02\x03\x04";  // lenIV 4
    std::istringstream in(text);
    for (std::string t; in >> t;) {
        if (auto it = ops.find(t); it != ops.end()) {
            out.append(it->second.begin(), it->second.end());
            continue;
        }
        const int v = std::stoi(t);
        if (v >= -107 && v <= 107) {
            out.push_back(char(v + 139));
        } else if (v >= 108 && v <= 1131) {
            // 500 gives 500 - 108 = 392, stored as 248 and 136; read back, (248 - 247) * 256 + 136
            // + 108 = 500.
            out.push_back(char(247 + (v - 108) / 256));
            out.push_back(char((v - 108) % 256));
        } else if (v <= -108 && v >= -1131) {
            // The negative range mirrors this from 251: -200 gives 92, stored as 251 and 92.
            out.push_back(char(251 + (-v - 108) / 256));
            out.push_back(char((-v - 108) % 256));
        } else {
            out.push_back(char(255));
            for (int s = 24; s >= 0; s -= 8) out.push_back(char(uint32_t(v) >> s));
        }
    }
    return type1Encrypt(out, 4330);
}

// `encoding`: the clear text's /Encoding value ("StandardEncoding def", or the array and its puts).
inline std::string type1Program(const std::vector<std::string>& subrs,
                                const std::vector<std::pair<std::string, std::string>>& glyphs,
                                const std::string& encoding) {
    std::string clear = "%!PS-AdobeFont-1.0: Test 001\n11 dict begin\n/FontName /Test def\n"
                        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/FontBBox {-50 -200 950 900} readonly def\n"
                        "/Encoding " +
                        encoding + "\ncurrentdict end\ncurrentfile eexec\n";
    std::string priv = "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
                       "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n/lenIV 4 def\n";
    priv += "/Subrs " + std::to_string(subrs.size()) + " array\n";
    for (size_t i = 0; i < subrs.size(); ++i) {
        const std::string cs = type1Charstring(subrs[i]);
        // The length counts the encrypted bytes, the four leading ones included, and a single
        // space separates RD from them. Another space would be read as data.
        priv += "dup " + std::to_string(i) + " " + std::to_string(cs.size()) + " RD " + cs + " NP\n";
    }
    priv += "ND\n2 index /CharStrings " + std::to_string(glyphs.size()) + " dict dup begin\n";
    // Glyphs are written in the caller's order, which fixes the order a reader meets them in.
    for (const auto& [name, text] : glyphs) {
        const std::string cs = type1Charstring(text);
        priv += "/" + name + " " + std::to_string(cs.size()) + " RD " + cs + " ND\n";
    }
    priv += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
    // A reader discards the first four decrypted bytes of this part, so "abcd" shields the real
    // text.
    return clear + type1Encrypt("abcd" + priv, 55665);
}

// Flex (other subroutines 0-2) and a hint replacement subroutine, as fonts carry them.
inline std::vector<std::string> type1StandardSubrs() {
    // The position is the number given to callsubr: 1 starts a flex, 2 records a point, 0 ends it
    // with three arguments.
    return {"3 0 callothersubr pop pop setcurrentpoint return", "0 1 callothersubr return", "0 2 callothersubr return",
            "return"};
}

// Codes 1-3 draw A, a and Aacute (a seac of A and acute).
inline std::string type1TestFont() {
    // The width of a is 1000 / 2 = 500. The seac finds its parts by standard codes 65 and 194, not
    // by the array below, and shifts the accent by (50, 200), so its start (0, 500) lands on (50,
    // 700).
    return type1Program(type1StandardSubrs(),
                        {{".notdef", "0 250 hsbw endchar"},
                         {"a", "50 1000 2 div hsbw 0 0 rmoveto 400 0 rlineto 0 400 rlineto -400 0 rlineto closepath endchar"},
                         // From (100,0) a flex to (300,0) through (200,20), then down.
                         {"A", "0 600 hsbw 100 0 rmoveto 1 callsubr 100 0 rmoveto 2 callsubr -50 10 rmoveto 2 callsubr "
                               "30 10 rmoveto 2 callsubr 20 0 rmoveto 2 callsubr 20 0 rmoveto 2 callsubr 30 -10 rmoveto "
                               "2 callsubr 50 -10 rmoveto 2 callsubr 50 300 0 0 callsubr 0 -100 rlineto closepath endchar"},
                         {"acute", "0 300 hsbw 0 500 rmoveto 100 0 rlineto 0 100 rlineto closepath endchar"},
                         {"Aacute", "0 600 hsbw 0 50 200 65 194 seac"}},
                        "256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 1 /A put\ndup 2 /a put\n"
                        "dup 3 /Aacute put\nreadonly def");
}

}  // namespace kestrilo::testing
