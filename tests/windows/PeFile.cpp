/*
 * Parses a PE32+ file from an in-memory copy of its bytes. The constructor checks the DOS and PE
 * headers and records the 16 data-directory slots and the section table. Every later query turns a
 * directory RVA into a file offset through offsetOfRva before it reads. u16 and u32 read
 * little-endian and throw on a read past the end, so a truncated file ends in std::runtime_error.
 * A directory size of zero means the directory is absent and gives an empty result. The
 * version-resource reader at the end works on the resource bytes alone, reading one node at a time
 * and recursing into children.
 */
#include "PeFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace
{
    // [[noreturn]] lets offsetOfRva end on a fail call with no return statement after it.
    [[noreturn]] void fail (const std::string& what) { throw std::runtime_error ("PE: " + what); }

    // These are indices into directoryRva and directorySize, in the order the optional header
    // stores its directories.
    constexpr int exportDirectory = 0, importDirectory = 1, resourceDirectory = 2;
}

PeFile::PeFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        fail ("cannot open " + path);

    bytes.assign (std::istreambuf_iterator<char> (in), {});

    // At least 0x40 bytes are needed so that the word at 0x3c, which holds the PE header's file
    // offset, lies inside the file.
    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z')
        fail ("no DOS header");

    // u32 checks bounds, so a bogus offset throws here instead of reading outside bytes.
    const size_t pe = u32 (0x3c);
    if (u32 (pe) != 0x00004550)
        fail ("no PE signature");

    const auto machine = u16 (pe + 4);
    const auto numSections = u16 (pe + 6);
    const auto optionalSize = u16 (pe + 20);
    const auto characteristics = u16 (pe + 22);
    // The optional header starts 24 bytes after the signature: 4 bytes of signature plus 20 bytes
    // of COFF header.
    const size_t optional = pe + 24;

    if (u16 (optional) != 0x20b)
        fail ("not a PE32+ image");

    // A mismatch does not throw, so that isDll64 can report false.
    dll64 = machine == 0x8664 && (characteristics & 0x2000) != 0;

    // The count is clamped to 16 so that a larger value in a damaged header cannot overrun the
    // arrays. Slots past the count stay zero, and the queries read zero as absent.
    const auto numDirectories = std::min<uint32_t> (u32 (optional + 108), 16);
    for (uint32_t i = 0; i < numDirectories; ++i)
    {
        // Each entry is 8 bytes, the RVA and then the size. For example, the import directory (i =
        // 1) sits at optional + 120.
        directoryRva[i]  = u32 (optional + 112 + 8 * i);
        directorySize[i] = u32 (optional + 116 + 8 * i);
    }

    // The section table follows the optional header, using the size the header declares rather
    // than an assumed one.
    const size_t table = optional + optionalSize;
    for (size_t i = 0; i < numSections; ++i)
    {
        const size_t s = table + 40 * i;
        // Each section header is 40 bytes. Section takes rva from +12, size from +8, fileOffset
        // from +20 and fileSize from +16.
        sections.push_back ({ u32 (s + 12), u32 (s + 8), u32 (s + 20), u32 (s + 16) });
    }
}

uint16_t PeFile::u16 (size_t offset) const
{
    if (offset + 2 > bytes.size())
        fail ("read past the end");

    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    return (uint16_t) (bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t PeFile::u32 (size_t offset) const
{
    // Two u16 reads mean the end check covers all four bytes, with the low half read first.
    return (uint32_t) u16 (offset) | (uint32_t) u16 (offset + 2) << 16;
}

size_t PeFile::offsetOfRva (uint32_t rva, uint32_t length) const
{
    for (const auto& s : sections)
        if (rva >= s.rva && (uint64_t) rva + length <= (uint64_t) s.rva + std::min (s.size, s.fileSize))
            return s.fileOffset + (rva - s.rva);

    fail ("address outside every section");
}

std::string PeFile::cString (uint32_t rva) const
{
    std::string text;
    // Only the first byte is checked against a section, so a name with no terminator is cut at the
    // end of the file.
    for (auto offset = offsetOfRva (rva, 1); offset < bytes.size() && bytes[offset] != 0; ++offset)
        text += (char) bytes[offset];

    return text;
}

std::string PeFile::exportedDllName() const
{
    if (directorySize[exportDirectory] == 0)
        return {};

    // The name's RVA is at byte 12 of the 40-byte export directory.
    return cString (u32 (offsetOfRva (directoryRva[exportDirectory], 40) + 12));
}

std::map<std::string, uint32_t> PeFile::exportOrdinalsByName() const
{
    std::map<std::string, uint32_t> result;

    if (directorySize[exportDirectory] == 0)
        return result;

    const auto dir = offsetOfRva (directoryRva[exportDirectory], 40);
    // base is added to each name's index. For example, base 1 with index 1 gives ordinal 2.
    const auto base = u32 (dir + 16);
    const auto numNames = u32 (dir + 24);
    const auto names = u32 (dir + 32);
    const auto nameOrdinals = u32 (dir + 36);

    // names holds 4-byte RVAs and nameOrdinals holds 2-byte indices, as parallel arrays. If a name
    // repeats, its last ordinal wins.
    for (uint32_t i = 0; i < numNames; ++i)
    {
        const auto name = cString (u32 (offsetOfRva (names + 4 * i, 4)));
        result[name] = base + u16 (offsetOfRva (nameOrdinals + 2 * i, 2));
    }

    return result;
}

std::vector<std::string> PeFile::importedDlls() const
{
    std::vector<std::string> result;

    if (directorySize[importDirectory] == 0)
        return result;

    // Descriptors are 20 bytes each, and the list ends at the first one whose name RVA is zero. No
    // count is used; walking out of every section throws.
    for (uint32_t rva = directoryRva[importDirectory];; rva += 20)
    {
        const auto nameRva = u32 (offsetOfRva (rva, 20) + 12);
        if (nameRva == 0)
            break;

        result.push_back (cString (nameRva));
    }

    return result;
}

std::optional<std::vector<uint8_t>> PeFile::findResource (uint16_t type, uint16_t id) const
{
    if (directorySize[resourceDirectory] == 0)
        return std::nullopt;

    const auto root = directoryRva[resourceDirectory];

    // Entry offsets inside the tree are relative to its root; the top bit marks a subdirectory.
    auto findEntry = [&] (uint32_t directory, std::optional<uint16_t> wanted) -> std::optional<uint32_t>
    {
        const auto d = offsetOfRva (root + directory, 16);
        // The count adds named and id entries. Named entries carry the top bit, so the id match
        // below skips them.
        const auto count = (uint32_t) u16 (d + 12) + u16 (d + 14);

        for (uint32_t i = 0; i < count; ++i)
        {
            const auto e = offsetOfRva (root + directory + 16 + 8 * i, 8);
            const auto name = u32 (e);

            // With no wanted id, as at the language level, the first entry is taken.
            if (! wanted || ((name & 0x80000000u) == 0 && name == *wanted))
                return u32 (e + 4);
        }

        return std::nullopt;
    };

    // The lookup goes type, then id, then language. The first two levels must point to
    // subdirectories and the third to a data entry, which has its top bit clear.
    const auto byType = findEntry (0, type);
    if (! byType || (*byType & 0x80000000u) == 0)
        return std::nullopt;

    const auto byId = findEntry (*byType & 0x7fffffffu, id);
    if (! byId || (*byId & 0x80000000u) == 0)
        return std::nullopt;

    const auto byLanguage = findEntry (*byId & 0x7fffffffu, std::nullopt);
    if (! byLanguage || (*byLanguage & 0x80000000u) != 0)
        return std::nullopt;

    // The data entry holds the data's RVA and size. That RVA is image-relative, not relative to
    // the root.
    const auto entry = offsetOfRva (root + *byLanguage, 16);
    const auto dataRva = u32 (entry), dataSize = u32 (entry + 4);
    const auto data = offsetOfRva (dataRva, dataSize);

    return std::vector<uint8_t> (bytes.begin() + (std::ptrdiff_t) data,
                                 bytes.begin() + (std::ptrdiff_t) (data + dataSize));
}

//==============================================================================
namespace
{
    struct VersionReader
    {
        // This is a reference, so the bytes must outlive the reader; parseVersionResource uses it
        // only within one call.
        const std::vector<uint8_t>& data;

        uint16_t u16 (size_t offset) const
        {
            if (offset + 2 > data.size())
                fail ("version resource: read past the end");

            return (uint16_t) (data[offset] | data[offset + 1] << 8);
        }

        // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
        static size_t align4 (size_t offset) { return (offset + 3) & ~(size_t) 3; }

        // Each node: total length, value length, type (1 = text), zero-terminated UTF-16 key,
        // padding to 32 bits, the value, padding, then child nodes up to the total length.
        VersionNode read (size_t start) const
        {
            VersionNode node;
            // The length is in bytes and covers the key, the value and all children.
            const size_t length = u16 (start);
            const size_t valueLength = u16 (start + 2);
            node.isText = u16 (start + 4) == 1;

            if (length < 6 || start + length > data.size())
                fail ("version resource: bad node length");

            size_t offset = start + 6;
            // u16 throws if the key runs off the data without a zero.
            for (char16_t c; (c = (char16_t) u16 (offset)) != 0; offset += 2)
                node.key += c;

            // Skips the zero terminator, then pads to 32 bits.
            offset = align4 (offset + 2);

            // Text lengths count 16-bit characters and binary lengths count bytes. For example,
            // "Quillmere" plus its zero is 10 characters, so 20 bytes.
            const size_t valueBytes = node.isText ? valueLength * 2 : valueLength;
            if (offset + valueBytes > start + length)
                fail ("version resource: value past the node's end");

            node.value.assign (data.begin() + (std::ptrdiff_t) offset,
                               data.begin() + (std::ptrdiff_t) (offset + valueBytes));
            offset = align4 (offset + valueBytes);

            // Each child advances the offset by its own length, and the recursive read validates
            // that length.
            while (offset < start + length)
            {
                node.children.push_back (read (offset));
                offset = align4 (offset + u16 (offset));
            }

            return node;
        }
    };
}

VersionNode parseVersionResource (const std::vector<uint8_t>& data)
{
    return VersionReader { data }.read (0);
}

const VersionNode* VersionNode::child (const std::u16string& name) const
{
    for (const auto& c : children)
        if (c.key == name)
            return &c;

    return nullptr;
}

std::u16string VersionNode::text() const
{
    std::u16string result;

    // Reads little-endian pairs of bytes; an odd trailing byte is ignored.
    for (size_t i = 0; i + 1 < value.size(); i += 2)
        result += (char16_t) (value[i] | value[i + 1] << 8);

    // Strips every trailing zero, not only one.
    while (! result.empty() && result.back() == 0)
        result.pop_back();

    return result;
}
