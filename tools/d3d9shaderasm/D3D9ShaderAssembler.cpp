// The test shader assembler: text lines to Direct3D 9 byte-code tokens.
#include "D3D9ShaderAssembler.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace d3d9test {

namespace {

// Turns one shader's text into a token stream. AssembleShader gives each call a fresh Assembler,
// whose Run strips comments, encodes the version line and passes every later non-blank line to
// Instruction. Instruction peels flags and suffixes off the mnemonic, looks the rest up in the
// opcode table, and has Dst and Src append operand tokens; both resolve names through Register.
// The major version read from the first line decides the token layout, so it must be known before
// an instruction is encoded. A failing step returns false up the chain and leaves its message in
// error.
struct OpName {
    const char* name;
    uint32_t op;
};

// Several spellings may share an opcode: tex, texld, texldp and texldb are all 66, and Instruction
// tells the last two apart through the control bits. The suffixes it strips (_sat, _x2, _gt and
// the like) must not be part of a name here.
const OpName kOps[] = {
    {"nop", 0},         {"mov", 1},           {"add", 2},          {"sub", 3},           {"mad", 4},
    {"mul", 5},         {"rcp", 6},           {"rsq", 7},          {"dp3", 8},           {"dp4", 9},
    {"min", 10},        {"max", 11},          {"slt", 12},         {"sge", 13},          {"exp", 14},
    {"log", 15},        {"lit", 16},          {"dst", 17},         {"lrp", 18},          {"frc", 19},
    {"m4x4", 20},       {"m4x3", 21},         {"m3x4", 22},        {"m3x3", 23},         {"m3x2", 24},
    {"call", 25},       {"callnz", 26},       {"loop", 27},        {"ret", 28},          {"endloop", 29},
    {"label", 30},      {"dcl", 31},          {"pow", 32},         {"crs", 33},          {"sgn", 34},
    {"abs", 35},        {"nrm", 36},          {"sincos", 37},      {"rep", 38},          {"endrep", 39},
    {"if", 40},         {"ifc", 41},          {"else", 42},        {"endif", 43},        {"break", 44},
    {"breakc", 45},     {"mova", 46},         {"defb", 47},        {"defi", 48},         {"texcoord", 64},
    {"texcrd", 64},     {"texkill", 65},      {"tex", 66},         {"texld", 66},        {"texldp", 66},
    {"texldb", 66},     {"expp", 78},         {"logp", 79},        {"cnd", 80},          {"def", 81},
    {"cmp", 88},        {"dp2add", 90},       {"dsx", 91},         {"dsy", 92},          {"texldd", 93},
    {"setp", 94},       {"texldl", 95},       {"breakp", 96},      {"phase", 0xFFFD},    {"texbem", 67},
    {"texbeml", 68},    {"texreg2ar", 69},    {"texreg2gb", 70},   {"texm3x2pad", 71},   {"texm3x2tex", 72},
    {"texm3x3pad", 73}, {"texm3x3tex", 74},   {"texm3x3spec", 76}, {"texm3x3vspec", 77}, {"texreg2rgb", 82},
    {"texdp3tex", 83},  {"texm3x2depth", 84}, {"texdp3", 85},      {"texm3x3", 86},      {"texdepth", 87},
    {"bem", 89},
};

// A register type is split in two within a parameter token: its low three bits go to bits 28-30,
// the next two to bits 11-12. Type 10 (s registers) gives 2 << 28 and 1 << 11, that is 0x20000800.
uint32_t TypeBits(uint32_t type) { return ((type & 7) << 28) | (((type >> 3) & 3) << 11); }

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Splits at commas outside square brackets, so an index expression stays with its register. An
// empty piece between two commas is kept as an empty operand, while an empty tail is dropped,
// which makes blank input yield no operands.
std::vector<std::string> SplitOperands(const std::string& s)
{
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    for (char ch : s) {
        if (ch == '[') ++depth;
        if (ch == ']') --depth;
        if (ch == ',' && depth == 0) {
            out.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!Trim(cur).empty()) out.push_back(Trim(cur));
    return out;
}

// Colour and position letters are interchangeable. The -1 for any other character must be tested
// before the result is used in a shift.
int Component(char c)
{
    switch (c) {
    case 'x':
    case 'r': return 0;
    case 'y':
    case 'g': return 1;
    case 'z':
    case 'b': return 2;
    case 'w':
    case 'a': return 3;
    default: return -1;
    }
}

class Assembler {
public:
    bool Run(const std::string& text, std::vector<uint32_t>& out);
    std::string error;

private:
    // Keeps the first message only, so an inner, more exact error survives when a caller fails
    // again on the way out. Returning false lets callers write "return Fail(...)".
    bool Fail(const std::string& what)
    {
        if (error.empty()) error = "line " + std::to_string(line_) + ": " + what;
        return false;
    }
    bool Register(std::string name, uint32_t& type, uint32_t& number, bool& relative, uint32_t& relToken);
    bool Dst(const std::string& text, std::vector<uint32_t>& tokens, uint32_t modifier, int shift);
    bool Src(const std::string& text, std::vector<uint32_t>& tokens);
    bool Instruction(const std::string& line, std::vector<uint32_t>& out);

    bool pixel_ = false;
    // Set from the version line. From major version 2 on, opcode tokens carry a length and
    // relative operands take an extra token; minor_ only reaches the version token.
    uint32_t major_ = 0, minor_ = 0;
    int line_ = 0;
};

// Resolves a register name, without mask or swizzle, to its type and number. For a relative name
// it also builds the address token, which the caller appends where the version calls for it. The
// name is taken by value because the bracketed form is rewritten below into a plain one.
bool Assembler::Register(std::string name, uint32_t& type, uint32_t& number, bool& relative, uint32_t& relToken)
{
    relative = false;
    relToken = 0;
    // Relative part: "c[a0.x + 4]", "c4[aL]", "v[aL + 1]".
    const size_t open = name.find('[');
    uint32_t offset = 0;
    if (open != std::string::npos) {
        const size_t close = name.find(']', open);
        if (close == std::string::npos) return Fail("missing ]");
        std::string inside = name.substr(open + 1, close - open - 1);
        std::string base = name.substr(0, open);
        std::string rel = inside, add;
        const size_t plus = inside.find('+');
        if (plus != std::string::npos) {
            rel = Trim(inside.substr(0, plus));
            add = Trim(inside.substr(plus + 1));
        }
        rel = Trim(rel);
        if (!add.empty()) offset = static_cast<uint32_t>(std::strtoul(add.c_str(), nullptr, 10));
        relative = true;
        // The loop counter is type 15 and has no component to choose, so its token is just the
        // marker bit and the type bits.
        if (rel == "aL") {
            relToken = 0x80000000u | TypeBits(15);
        } else if (rel.rfind("a0", 0) == 0) {
            int comp = 0;
            // A bare "a0" keeps component 0, that is x. Multiplying by 0x55 copies the two-bit
            // component into all four swizzle slots: a0.y gives 0x55 << 16 and the token
            // 0xB0550000.
            if (rel.size() > 3 && rel[2] == '.') comp = Component(rel[3]);
            if (comp < 0) return Fail("bad relative component");
            relToken = 0x80000000u | TypeBits(3) | (static_cast<uint32_t>(comp) * 0x55u << 16);
        } else {
            return Fail("bad relative register " + rel);
        }
        name = base;
        // A number before the bracket and one inside it add up: "c4[aL + 1]" becomes "c5", and
        // "c[a0.x + 4]" becomes "c4". The rebuilt name then goes through the same lookup as a
        // direct register.
        if (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) {
            size_t d = name.size();
            while (d > 0 && std::isdigit(static_cast<unsigned char>(name[d - 1]))) --d;
            offset += static_cast<uint32_t>(std::strtoul(name.c_str() + d, nullptr, 10));
            name = name.substr(0, d);
        }
        name += std::to_string(offset);
    }
    // These names stand for a fixed type and number, and have no digits to split off, so they must
    // be matched before the check that demands a register number.
    static const std::map<std::string, std::pair<uint32_t, uint32_t>> kFixed = {
        {"oPos", {4, 0}}, {"oFog", {4, 1}},  {"oPts", {4, 2}},  {"oDepth", {9, 0}},
        {"aL", {15, 0}},  {"vPos", {17, 0}}, {"vFace", {17, 1}}};
    auto fixed = kFixed.find(name);
    if (fixed != kFixed.end()) {
        type = fixed->second.first;
        number = fixed->second.second;
        return true;
    }
    size_t d = name.size();
    while (d > 0 && std::isdigit(static_cast<unsigned char>(name[d - 1]))) --d;
    if (d == name.size()) return Fail("register without a number: " + name);
    const std::string prefix = name.substr(0, d);
    number = static_cast<uint32_t>(std::strtoul(name.c_str() + d, nullptr, 10));
    // Some prefixes share a type: a and t are both 3, the address register in vertex shaders and
    // the texture register in pixel shaders, and o and oT are both 6.
    static const std::map<std::string, uint32_t> kTypes = {{"r", 0},  {"v", 1},  {"c", 2},  {"a", 3}, {"t", 3},
                                                           {"oD", 5}, {"oT", 6}, {"o", 6},  {"i", 7}, {"oC", 8},
                                                           {"s", 10}, {"b", 14}, {"l", 18}, {"p", 19}};
    auto found = kTypes.find(prefix);
    if (found == kTypes.end()) return Fail("unknown register " + name);
    type = found->second;
    return true;
}

// Appends the destination token, followed by the address token for a relative register in version
// 2 and up. Without a mask all four components are written; ".xz" gives 1 | 4 = 5.
bool Assembler::Dst(const std::string& text, std::vector<uint32_t>& tokens, uint32_t modifier, int shift)
{
    std::string name = text;
    uint32_t mask = 15;
    const size_t dot = text.rfind('.');
    // A dot with a closing bracket after it belongs to the index, as in "c[a0.x + 4]", and must
    // not be read as the start of a write mask.
    if (dot != std::string::npos && text.find(']', dot) == std::string::npos) {
        name = text.substr(0, dot);
        mask = 0;
        for (char c : text.substr(dot + 1)) {
            const int comp = Component(c);
            if (comp < 0) return Fail("bad write mask");
            mask |= 1u << comp;
        }
    }
    uint32_t type = 0, number = 0, relToken = 0;
    bool relative = false;
    if (!Register(name, type, number, relative, relToken)) return false;
    // The shift is stored as a four-bit two's complement value, so _d2 (-1) becomes 15. "r1.xy"
    // with no modifiers encodes as 0x80030001.
    tokens.push_back(0x80000000u | TypeBits(type) | number | (mask << 16) | (modifier << 20) |
                     ((static_cast<uint32_t>(shift) & 15) << 24) | (relative ? 0x2000u : 0));
    // In version 1 the relative flag stands alone, because a0.x is the only index register there.
    if (relative && major_ >= 2) tokens.push_back(relToken);
    return true;
}

// Reads a source from the outside in: prefix, then swizzle, then modifier suffix, until a bare
// register name is left for Register. "-r0_bx2.a" thus becomes negated _bx2 (5), swizzle 0xFF and
// register r0.
bool Assembler::Src(const std::string& input, std::vector<uint32_t>& tokens)
{
    std::string text = input;
    bool negate = false, complement = false, logicalNot = false;
    if (text.rfind("1-", 0) == 0) {
        complement = true;
        text = Trim(text.substr(2));
    } else if (!text.empty() && text[0] == '-') {
        negate = true;
        text = Trim(text.substr(1));
    } else if (!text.empty() && text[0] == '!') {
        logicalNot = true;
        text = Trim(text.substr(1));
    }
    uint32_t modifier = negate ? 1 : 0;
    if (complement) modifier = 6;
    if (logicalNot) modifier = 13;
    static const std::pair<const char*, uint32_t> kSuffixes[] = {{"_bias", 2}, {"_bx2", 4}, {"_x2", 7},  {"_dz", 9},
                                                                 {"_db", 9},   {"_dw", 10}, {"_da", 10}, {"_abs", 11}};
    std::string swizzleText;
    // The swizzle has to come off first, since it follows the modifier suffix and the suffix test
    // below only matches at the end of the text.
    const size_t dot = text.rfind('.');
    if (dot != std::string::npos && text.find(']', dot) == std::string::npos) {
        swizzleText = text.substr(dot + 1);
        text = text.substr(0, dot);
    }
    for (const auto& s : kSuffixes) {
        const size_t at = text.find(s.first);
        if (at != std::string::npos && at + std::strlen(s.first) == text.size()) {
            text = text.substr(0, at);
            uint32_t m = s.second;
            // Negation has no bit of its own; a negated suffix is a separate modifier code, one
            // above the plain one for _bias, _bx2, _x2 and _abs.
            if (negate) m = m == 2 ? 3 : m == 4 ? 5 : m == 7 ? 8 : m == 11 ? 12 : m;
            modifier = m;
        }
    }
    // 0xE4 is the identity swizzle, two bits per component with x lowest: 0, 1, 2, 3.
    uint32_t swizzle = 0xE4;
    if (!swizzleText.empty()) {
        swizzle = 0;
        int last = 0;
        // A short swizzle repeats its last letter, so ".x" replicates x and ".xy" reads x, y, y,
        // y, which is 0x54.
        for (size_t i = 0; i < 4; ++i) {
            if (i < swizzleText.size()) {
                last = Component(swizzleText[i]);
                if (last < 0) return Fail("bad swizzle");
            }
            swizzle |= static_cast<uint32_t>(last) << (2 * i);
        }
    }
    uint32_t type = 0, number = 0, relToken = 0;
    bool relative = false;
    if (!Register(text, type, number, relative, relToken)) return false;
    tokens.push_back(0x80000000u | TypeBits(type) | number | (swizzle << 16) | (modifier << 24) |
                     (relative ? 0x2000u : 0));
    if (relative && major_ >= 2) tokens.push_back(relToken);
    return true;
}

// Encodes one trimmed, non-empty line. Parameters are gathered in a separate vector because the
// opcode token comes first yet may need their count.
bool Assembler::Instruction(const std::string& lineText, std::vector<uint32_t>& out)
{
    std::string line = lineText;
    uint32_t flags = 0;
    std::string predicate;
    // The co-issue mark is taken before the predicate, so a line using both must write "+" first.
    if (!line.empty() && line[0] == '+') {
        flags |= 0x40000000u;
        line = Trim(line.substr(1));
    }
    if (!line.empty() && line[0] == '(') {
        const size_t close = line.find(')');
        if (close == std::string::npos) return Fail("missing )");
        // The text inside the parentheses is later encoded by Src like any source, which is how
        // "!p0.x" gets its logical-not modifier.
        predicate = Trim(line.substr(1, close - 1));
        line = Trim(line.substr(close + 1));
        flags |= 0x10000000u;
    }
    const size_t space = line.find_first_of(" \t");
    std::string mnemonic = space == std::string::npos ? line : line.substr(0, space);
    const std::vector<std::string> operands =
        SplitOperands(space == std::string::npos ? std::string() : line.substr(space + 1));
    // Embeds raw data: each word is read as hexadecimal, and the token holds their count in its
    // upper half. "comment A B" yields 0x0002FFFE, 0xA, 0xB. It returns before the opcode lookup,
    // as comment is not an entry there.
    if (mnemonic == "comment") {
        std::istringstream words(line.substr(space + 1));
        std::vector<uint32_t> data;
        std::string word;
        while (words >> word) data.push_back(static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 16)));
        out.push_back(0xFFFEu | (static_cast<uint32_t>(data.size()) << 16));
        out.insert(out.end(), data.begin(), data.end());
        return true;
    }
    // Suffixes.
    uint32_t resultModifier = 0, control = 0, dclToken = 0x80000000u;
    int shift = 0;
    bool isDcl = mnemonic.rfind("dcl", 0) == 0;
    std::string base = mnemonic;
    if (isDcl) {
        base = "dcl";
        std::string usage = mnemonic.size() > 4 ? mnemonic.substr(4) : "";
        // Matching is by prefix and stops at the first hit, so positiont must stay ahead of
        // position. What follows the name is the usage index: "texcoord3" gives 5 | 3 << 16, and a
        // missing number counts as 0.
        static const std::pair<const char*, uint32_t> kUsages[] = {
            {"positiont", 9}, {"position", 0}, {"blendweight", 1}, {"blendindices", 2}, {"normal", 3},
            {"psize", 4},     {"texcoord", 5}, {"tangent", 6},     {"binormal", 7},     {"tessfactor", 8},
            {"color", 10},    {"fog", 11},     {"depth", 12},      {"sample", 13}};
        // Sampler declarations put a texture type at bit 27 in place of a usage and index.
        if (usage == "2d") dclToken |= 2u << 27;
        else if (usage == "cube") dclToken |= 3u << 27;
        else if (usage == "volume") dclToken |= 4u << 27;
        else if (!usage.empty()) {
            bool found = false;
            for (const auto& u : kUsages) {
                if (usage.rfind(u.first, 0) == 0) {
                    dclToken |=
                        u.second |
                        (static_cast<uint32_t>(std::strtoul(usage.c_str() + std::strlen(u.first), nullptr, 10)) << 16);
                    found = true;
                    break;
                }
            }
            if (!found) return Fail("unknown usage " + usage);
        }
    } else {
        static const std::pair<const char*, uint32_t> kCompare[] = {{"_gt", 1}, {"_eq", 2}, {"_ge", 3},
                                                                    {"_lt", 4}, {"_ne", 5}, {"_le", 6}};
        bool changed = true;
        // Passes repeat until one strips nothing, so suffixes may come in any order. "mul_sat_x2"
        // loses _x2 in the first pass and _sat in the second. Each hit shortens base, so the loop
        // ends.
        while (changed) {
            changed = false;
            static const std::pair<const char*, int> kMods[] = {{"_sat", 1}, {"_pp", 2}, {"_centroid", 4}};
            for (const auto& m : kMods) {
                const size_t at = base.rfind(m.first);
                if (at != std::string::npos && at + std::strlen(m.first) == base.size()) {
                    resultModifier |= static_cast<uint32_t>(m.second);
                    base = base.substr(0, at);
                    changed = true;
                }
            }
            static const std::pair<const char*, int> kShifts[] = {{"_x2", 1},  {"_x4", 2},  {"_x8", 3},
                                                                  {"_d2", -1}, {"_d4", -2}, {"_d8", -3}};
            for (const auto& m : kShifts) {
                const size_t at = base.rfind(m.first);
                if (at != std::string::npos && at + std::strlen(m.first) == base.size()) {
                    shift = m.second;
                    base = base.substr(0, at);
                    changed = true;
                }
            }
            for (const auto& m : kCompare) {
                const size_t at = base.rfind(m.first);
                if (at != std::string::npos && at + std::strlen(m.first) == base.size()) {
                    control = m.second;
                    base = base.substr(0, at);
                    changed = true;
                }
            }
        }
        // The comparing forms are opcodes of their own: "if_gt" becomes ifc with control 1, while
        // plain "if" stays opcode 40. Other names, such as setp, keep their opcode and just carry
        // the control value.
        if (control != 0 && base == "if") base = "ifc";
        if (control != 0 && base == "break") base = "breakc";
        if (base == "texldp") control = 1;
        if (base == "texldb") control = 2;
    }
    const OpName* op = nullptr;
    for (const OpName& o : kOps)
        if (base == o.name) op = &o;
    if (op == nullptr) return Fail("unknown instruction " + mnemonic);
    std::vector<uint32_t> params;
    const uint32_t code = op->op;
    // Opcodes with no operands, or whose operands are all encoded as sources. texkill is absent on
    // purpose of encoding: its single operand goes through Dst. A new flow-control opcode must be
    // added here, or its first operand would be written as a destination.
    const bool noDst = code == 25 || code == 26 || code == 27 || code == 28 || code == 29 || code == 30 || code == 38 ||
                       code == 39 || code == 40 || code == 41 || code == 42 || code == 43 || code == 44 || code == 45 ||
                       code == 96 || code == 0 || code == 0xFFFD;
    if (isDcl) {
        params.push_back(dclToken);
        if (operands.size() != 1) return Fail("dcl takes one register");
        if (!Dst(operands[0], params, resultModifier, 0)) return false;
    } else if (code == 81 || code == 48 || code == 47) {
        // If Dst has already reported an error, that message stands and this one is ignored.
        if (operands.empty() || !Dst(operands[0], params, 0, 0)) return Fail("def needs a register");
        for (size_t i = 1; i < operands.size(); ++i) {
            if (code == 81) {
                const float f = std::strtof(operands[i].c_str(), nullptr);
                uint32_t bits;
                // Constants are stored as the float's bit pattern, not a converted integer: 1.0
                // becomes 0x3F800000.
                std::memcpy(&bits, &f, 4);
                params.push_back(bits);
            } else if (code == 48) {
                params.push_back(static_cast<uint32_t>(std::strtol(operands[i].c_str(), nullptr, 10)));
            } else {
                params.push_back(operands[i] == "true" || operands[i] == "1" ? 1u : 0u);
            }
        }
    } else {
        size_t first = 0;
        if (!noDst) {
            if (operands.empty()) return Fail("missing destination");
            if (!Dst(operands[0], params, resultModifier, shift)) return false;
            first = 1;
        }
        // The predicate token belongs between the destination and the sources, so it cannot be
        // appended earlier or later.
        if (!predicate.empty() && !Src(predicate, params)) return false;
        for (size_t i = first; i < operands.size(); ++i)
            if (!Src(operands[i], params)) return false;
    }
    uint32_t token = code | (control << 16) | flags;
    // The length counts every token after the opcode, address tokens included. "add r0, r1, c2" in
    // ps_2_0 has three, giving 0x03000002; version 1 leaves the field zero.
    if (major_ >= 2) token |= static_cast<uint32_t>(params.size()) << 24;
    out.push_back(token);
    out.insert(out.end(), params.begin(), params.end());
    return true;
}

// Expects a new Assembler, since line_ and error are not reset here. On failure out may already
// hold tokens, which the caller has to discard.
bool Assembler::Run(const std::string& text, std::vector<uint32_t>& out)
{
    std::istringstream lines(text);
    std::string raw;
    bool haveVersion = false;
    while (std::getline(lines, raw)) {
        // Counted before blank and comment lines are skipped, so error messages match the lines of
        // the source text.
        ++line_;
        std::string line = raw;
        // npos is the largest size_t, so the minimum picks whichever comment mark comes first, and
        // is npos only when neither occurs.
        const size_t comment = std::min(line.find("//"), line.find(';'));
        if (comment != std::string::npos) line = line.substr(0, comment);
        line = Trim(line);
        if (line.empty()) continue;
        if (!haveVersion) {
            if (line.size() < 6 || (line.rfind("vs_", 0) != 0 && line.rfind("ps_", 0) != 0))
                return Fail("version expected");
            pixel_ = line[0] == 'p';
            major_ = static_cast<uint32_t>(line[3] - '0');
            const std::string minor = line.substr(5);
            // The "x" profile is encoded as minor version 1, so "ps_2_x" yields 0xFFFF0201, while
            // "vs_3_0" yields 0xFFFE0300.
            minor_ = minor == "x" ? 1 : static_cast<uint32_t>(std::strtoul(minor.c_str(), nullptr, 10));
            out.push_back((pixel_ ? 0xFFFF0000u : 0xFFFE0000u) | (major_ << 8) | minor_);
            haveVersion = true;
            continue;
        }
        if (!Instruction(line, out)) return false;
    }
    if (!haveVersion) return Fail("empty shader");
    out.push_back(0x0000FFFFu);
    return true;
}

}  // namespace

// An empty result always means failure, because a successful run holds at least the version and
// end tokens. error may be null and is left untouched on success.
std::vector<uint32_t> AssembleShader(const std::string& text, std::string* error)
{
    Assembler assembler;
    std::vector<uint32_t> out;
    if (!assembler.Run(text, out)) {
        if (error) *error = assembler.error;
        return {};
    }
    return out;
}

}  // namespace d3d9test
