// What a Windows host finds in the module file before it creates anything: the DLL's exports
// and the name its export directory records, the DLLs it needs, its version resource and its
// manifest; then the same entry points as the Windows loader resolves them.
#include "PeFile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>

namespace
{
    // The path is built once into a static string, so its c_str() stays valid for LoadLibraryA for
    // the rest of the run.
    const std::string& modulePath()
    {
        static const std::string path = QUILLMERE_VST3_MODULE;
        return path;
    }

    std::string lowerCase (std::string s)
    {
        // Casting to unsigned char keeps tolower defined for bytes above 127. For example,
        // "KERNEL32.dll" becomes "kernel32.dll".
        std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
        return s;
    }

    uint32_t dword (const std::vector<uint8_t>& bytes, size_t index)
    {
        uint32_t v = 0;
        // Native byte order, with no bounds check. The caller must keep 4 * index + 4 within the
        // size, which the 52-byte assert below guarantees for indices 0 to 12.
        std::memcpy (&v, bytes.data() + 4 * index, 4);
        return v;
    }
}

TEST (ModuleFile, IsA64BitDllExportingTheThreeEntryPointsByFixedOrdinals)
{
    const PeFile pe (modulePath());

    EXPECT_TRUE (pe.isDll64());
    EXPECT_EQ (pe.exportedDllName(), "Quillmere.vst3");

    const std::map<std::string, uint32_t> expected { { "ExitDll", 1 }, { "GetPluginFactory", 2 }, { "InitDll", 3 } };
    // Comparing whole maps means an extra named export fails the test as surely as a missing one.
    EXPECT_EQ (pe.exportOrdinalsByName(), expected);
}

TEST (ModuleFile, ImportsOnlyWindowsOwnDlls)
{
    // A host loads the module from its own folder: a MinGW runtime (libstdc++, libgcc,
    // winpthread) or image library DLL would not be found there.
    const auto imports = PeFile (modulePath()).importedDlls();

    // This is an assert, because an import list that failed to parse would otherwise pass the loop
    // below with nothing in it.
    ASSERT_NE (std::find_if (imports.begin(), imports.end(),
                             [] (const std::string& dll) { return lowerCase (dll) == "kernel32.dll"; }),
               imports.end());

    for (const auto& dll : imports)
    {
        const auto name = lowerCase (dll);
        // rfind with position 0 tests whether the name starts with "lib".
        EXPECT_NE (name.rfind ("lib", 0), 0u) << dll;
        EXPECT_EQ (name.find ("zlib"), std::string::npos) << dll;
        EXPECT_EQ (name.find ("pthread"), std::string::npos) << dll;
    }
}

TEST (ModuleFile, VersionResourceHoldsTheProductIdentity)
{
    const auto data = PeFile (modulePath()).findResource (16 /* RT_VERSION */, 1);
    ASSERT_TRUE (data.has_value());

    const auto root = parseVersionResource (*data);
    EXPECT_EQ (root.key, u"VS_VERSION_INFO");

    const auto& fixed = root.value;
    // 52 bytes hold 13 dwords, so every index read below is in range.
    ASSERT_EQ (fixed.size(), 52u);
    EXPECT_EQ (dword (fixed, 0), 0xFEEF04BDu);
    EXPECT_EQ (dword (fixed, 2), 0x00000004u);   // file version 0.4 . 4.0
    EXPECT_EQ (dword (fixed, 3), 0x00040000u);
    EXPECT_EQ (dword (fixed, 4), 0x00000004u);   // product version 0.4 . 4.0
    EXPECT_EQ (dword (fixed, 5), 0x00040000u);

    for (size_t i : { 6, 7, 8, 9, 10 })           // flags mask, flags, OS, type, subtype
        EXPECT_EQ (dword (fixed, i), 0u) << "field " << i;

    const auto* stringInfo = root.child (u"StringFileInfo");
    ASSERT_NE (stringInfo, nullptr);
    // Exactly one string table is allowed, so a second language table fails the test.
    ASSERT_EQ (stringInfo->children.size(), 1u);

    const auto& table = stringInfo->children.front();
    EXPECT_EQ (table.key, u"040904E4");

    std::map<std::u16string, std::u16string> strings;
    for (const auto& s : table.children)
    {
        EXPECT_TRUE (s.isText);
        // text() drops the terminating zeros, so the values compare against plain literals.
        strings[s.key] = s.text();
    }

    const std::map<std::u16string, std::u16string> expected {
        { u"CompanyName", u"Brenvik" },
        { u"FileDescription", u"Quillmere" },
        { u"FileVersion", u"" QUILLMERE_VERSION },
        { u"ProductName", u"Quillmere" },
        { u"ProductVersion", u"" QUILLMERE_VERSION },
    };
    EXPECT_EQ (strings, expected);
    // The map keeps only one entry per key, so this size check catches a string stored twice.
    EXPECT_EQ (table.children.size(), expected.size());

    const auto* varInfo = root.child (u"VarFileInfo");
    ASSERT_NE (varInfo, nullptr);
    const auto* translation = varInfo->child (u"Translation");
    ASSERT_NE (translation, nullptr);
    // The two little-endian 16-bit halves, 0x0409 and 0x04E4, match the string table's key
    // 040904E4.
    EXPECT_EQ (translation->value, (std::vector<uint8_t> { 0x09, 0x04, 0xE4, 0x04 }));
}

TEST (ModuleFile, ManifestRunsAsInvokerWithCommonControlsSix)
{
    const auto data = PeFile (modulePath()).findResource (24 /* RT_MANIFEST */, 2);
    ASSERT_TRUE (data.has_value());

    const std::string manifest (data->begin(), data->end());

    std::smatch level;
    // Matching the whole tag lets the attributes appear in any order.
    ASSERT_TRUE (std::regex_search (manifest, level, std::regex ("<requestedExecutionLevel[^>]*>")));
    EXPECT_NE (level.str().find ("level=\"asInvoker\""), std::string::npos) << level.str();
    EXPECT_NE (level.str().find ("uiAccess=\"false\""), std::string::npos) << level.str();

    std::smatch dependency;
    // \s* allows line breaks or indentation between the two tags.
    ASSERT_TRUE (std::regex_search (manifest, dependency,
                                    std::regex ("<dependentAssembly>\\s*<assemblyIdentity[^>]*>")));
    EXPECT_NE (dependency.str().find ("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos);
    EXPECT_NE (dependency.str().find ("version=\"6.0.0.0\""), std::string::npos);
}

TEST (ModuleFile, LoaderResolvesEachOrdinalToItsNamedEntryPoint)
{
    const auto module = LoadLibraryA (modulePath().c_str());
    ASSERT_NE (module, nullptr) << "error " << GetLastError();

    for (const auto& [name, ordinal] : PeFile (modulePath()).exportOrdinalsByName())
    {
        const auto byName = GetProcAddress (module, name.c_str());
        EXPECT_NE (byName, nullptr) << name;
        // The same address from the name and from the ordinal shows that the ordinals the parser
        // read are the ones the loader uses.
        EXPECT_EQ (byName, GetProcAddress (module, MAKEINTRESOURCEA (ordinal))) << name;
    }

    using EntryPoint = bool (*)();
    const auto initDll = reinterpret_cast<EntryPoint> (reinterpret_cast<void*> (GetProcAddress (module, "InitDll")));
    const auto exitDll = reinterpret_cast<EntryPoint> (reinterpret_cast<void*> (GetProcAddress (module, "ExitDll")));
    ASSERT_TRUE (initDll != nullptr && exitDll != nullptr);

    // Both report success whatever came before, including unpaired and repeated calls.
    EXPECT_TRUE (exitDll());
    // The first initDll follows an exitDll with no initDll before it, and each call is then
    // repeated.
    EXPECT_TRUE (initDll());
    EXPECT_TRUE (initDll());
    EXPECT_TRUE (exitDll());
    EXPECT_TRUE (exitDll());

    EXPECT_TRUE (FreeLibrary (module));
}
