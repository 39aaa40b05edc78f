// Turns the readable signature list (resources/headers.txt) into the binary "headers.cfg"
// that the RAW header search reads. It refuses a list the program would read wrongly, so a
// bad edit fails the build instead of silently losing file types.
//
//   make_headers_cfg INPUT.txt OUTPUT.cfg

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses a text list of groups and file types, checks it, and writes it as one run of NUL-ended
// strings. parse fills the groups line by line and stops at the first bad one, then compares all
// signatures with each other once the whole list is known. Only after that does main build the
// output in memory and write it, so a refused list leaves the output file untouched. Order in the
// list matters and is kept in the output.
constexpr size_t MAX_TYPES_PER_GROUP = 200;
constexpr size_t MAX_GROUPS = 256;
constexpr size_t MIN_SIGNATURE_BYTES = 3;
constexpr size_t MAX_SIGNATURE_BYTES = 512;

// signature holds lowercase hex digits without spaces, two per byte. line serves error messages
// only and is not written out.
struct Type {
    std::string name, extension, signature;
    int line = 0;
};
struct Group {
    std::string name;
    std::vector<Type> types;
};

std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    // For a blank string b is npos, and substr would throw on it.
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool startsWith(const std::string& s, const char* prefix)
{
    // compare clamps the length, so an s shorter than the prefix simply compares unequal.
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Group names are folders and extensions end file names of recovered files.
bool safeName(const std::string& s)
{
    if (s.empty() || s == "." || s == "..")
        return false;
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fail the test for
    // control characters.
    for (unsigned char c : s) {
        if (c < 0x20 || std::string("/\\:*?\"<>|").find(char(c)) != std::string::npos)
            return false;
    }
    return true;
}

// Returns false in every case, so that parse can report and give up in one statement.
bool fail(const std::string& file, int line, const std::string& why)
{
    std::cerr << file << ":" << line << ": " << why << "\n";
    return false;
}

bool parse(const std::string& path, std::vector<Group>* groups)
{
    std::ifstream in(path);
    if (!in)
        return fail(path, 0, "cannot open");
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        const std::string text = trim(raw);
        if (text.empty() || text[0] == '#')
            continue;
        if (startsWith(text, "group ")) {
            const std::string name = trim(text.substr(6));
            if (!safeName(name))
                return fail(path, line, "group name is not a safe folder name: " + name);
            // GROUP is the marker main writes before each group, so a name beginning with it could
            // be taken for a new group.
            if (startsWith(name, "GROUP"))
                return fail(path, line, "a group name may not begin with GROUP");
            if (groups->size() == MAX_GROUPS)
                return fail(path, line, "more than 256 groups");
            groups->push_back({name, {}});
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream split(text);
        std::string field;
        // An empty last field yields nothing here: "A | B |" gives two fields and is refused.
        while (std::getline(split, field, '|'))
            fields.push_back(trim(field));
        if (fields.size() != 3)
            return fail(path, line, "expected NAME | EXT | HEX");
        // The code below adds to groups->back(), which needs a group to exist.
        if (groups->empty())
            return fail(path, line, "a type before the first group");
        Type type{fields[0], fields[1], {}, line};
        if (type.name.empty() || startsWith(type.name, "GROUP"))
            return fail(path, line, "a type name must not be empty or begin with GROUP");
        // A NUL would end the name early in the list file and shift every string after it.
        if (type.name.find('\0') != std::string::npos)
            return fail(path, line, "a type name must not hold a NUL");
        if (!safeName(type.extension) || type.extension.find('.') != std::string::npos)
            return fail(path, line, "extension is not safe in a file name: " + type.extension);
        for (unsigned char c : fields[2]) {
            if (c == ' ')
                continue;
            if (!std::isxdigit(c))
                return fail(path, line, "signature is not hexadecimal");
            // Lowercase throughout, so the prefix comparison at the end is independent of case:
            // "FF D8 FF" is kept as "ffd8ff".
            type.signature += char(std::tolower(c));
        }
        const size_t bytes = type.signature.size() / 2;
        // The division rounds down, so 7 digits would pass as 3 bytes without the test for an odd
        // count.
        if (type.signature.size() % 2 != 0 || bytes < MIN_SIGNATURE_BYTES || bytes > MAX_SIGNATURE_BYTES)
            return fail(path, line, "signature must be whole bytes, 3 to 512 of them");
        if (groups->back().types.size() == MAX_TYPES_PER_GROUP)
            return fail(path, line, "more than 200 types in one group");
        groups->back().types.push_back(type);
    }
    if (groups->empty())
        return fail(path, line, "no group");

    // A type whose signature starts with an earlier type's signature could never be found.
    std::vector<const Type*> seen;
    // Runs across group borders and catches equal signatures too. With "ffd8ff" listed first, a
    // later "ffd8ffe0" is refused; the longer one listed first is accepted. The pointers in seen
    // stay valid because groups no longer changes.
    for (const Group& g : *groups) {
        for (const Type& t : g.types) {
            for (const Type* earlier : seen) {
                if (startsWith(t.signature, earlier->signature.c_str()))
                    return fail(path, t.line, "hidden by the type of line " + std::to_string(earlier->line));
            }
            seen.push_back(&t);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_headers_cfg INPUT.txt OUTPUT.cfg\n";
        return 2;
    }
    std::vector<Group> groups;
    if (!parse(argv[1], &groups))
        return 1;

    // Goes in without a NUL, unlike the strings from put, so the output begins
    // "RAW_HEADERS_FILEGROUP" and then the first NUL.
    std::string out = "RAW_HEADERS_FILE";
    auto put = [&out](const std::string& s) {
        out += s;
        out += '\0';
    };
    for (const Group& g : groups) {
        put("GROUP");
        put(g.name);
        for (const Type& t : g.types) {
            put(t.name);
            put(t.extension);
            put(t.signature);
        }
    }

    // Written beside the target and renamed, so a failed run never leaves half a list.
    const std::string target = argv[2];
    const std::string temp = target + ".tmp";
    {
        // The enclosing block closes the stream before the rename.
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file.write(out.data(), std::streamsize(out.size()));
        if (!file) {
            std::cerr << temp << ": cannot write\n";
            return 1;
        }
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        std::cerr << target << ": cannot write\n";
        return 1;
    }
    return 0;
}
