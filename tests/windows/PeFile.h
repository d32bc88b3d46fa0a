#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Reads what a Windows host sees in a 64-bit DLL straight from its bytes, without the loader:
// the export directory, the imported DLLs and resources. Throws std::runtime_error on a file
// that is not a well-formed PE32+ image.
class PeFile
{
public:
    explicit PeFile (const std::string& path);

    bool isDll64() const noexcept { return dll64; }

    std::string exportedDllName() const;
    std::map<std::string, uint32_t> exportOrdinalsByName() const;
    std::vector<std::string> importedDlls() const;

    // The raw bytes of the first language entry of resource type/id, if present.
    std::optional<std::vector<uint8_t>> findResource (uint16_t type, uint16_t id) const;

private:
    struct Section { uint32_t rva, size, fileOffset, fileSize; };

    std::vector<uint8_t> bytes;
    std::vector<Section> sections;
    uint32_t directoryRva[16] {}, directorySize[16] {};
    bool dll64 = false;

    size_t offsetOfRva (uint32_t rva, uint32_t length) const;
    uint16_t u16 (size_t offset) const;
    uint32_t u32 (size_t offset) const;
    std::string cString (uint32_t rva) const;
};

// One node of a version resource (VS_VERSIONINFO and its children), as the resource stores them.
struct VersionNode
{
    std::u16string key;
    std::vector<uint8_t> value;   // raw bytes; text values are UTF-16 with their terminating zero
    bool isText = false;
    std::vector<VersionNode> children;

    const VersionNode* child (const std::u16string& name) const;
    std::u16string text() const;  // a text value without its terminating zero
};

VersionNode parseVersionResource (const std::vector<uint8_t>& data);
