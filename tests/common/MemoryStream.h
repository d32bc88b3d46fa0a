/*
 * Holds a state stream's contents in one byte vector that a test can fill or inspect directly
 * through bytes. Writes grow the vector, reads stop at its end, and seek accepts any position that
 * is not negative. After a write, rewind lets the same object be handed back to be read.
 */
#pragma once

#include "pluginterfaces/base/ibstream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// A host's state stream: a byte buffer with a read and write position. It lives on the stack
// of one test or check; the reference counts only let the module take and drop its references.
//
// Some hosts' streams also tell their size (ISizeableStream) and some do not; the framework
// reads the two kinds along different paths, so the stream offers its size only when asked to.
class MemoryStream : public Steinberg::IBStream,
                     public Steinberg::ISizeableStream
{
public:
    enum class Size { told, untold };

    explicit MemoryStream (std::vector<uint8_t> initial = {}, Size size = Size::told)
        : bytes (std::move (initial)), tellsSize (size == Size::told) {}

    // Tells its size, through the member's default.
    MemoryStream (const unsigned char* data, size_t size) : bytes (data, data + size) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        using namespace Steinberg;

        // FUnknown gets the IBStream base, so both ids yield the same pointer; ISizeableStream is
        // offered only while tellsSize is set.
        if (FUnknownPrivate::iidEqual (iid, IBStream_iid) || FUnknownPrivate::iidEqual (iid, FUnknown_iid))
            *object = static_cast<IBStream*> (this);
        else if (tellsSize && FUnknownPrivate::iidEqual (iid, ISizeableStream_iid))
            *object = static_cast<ISizeableStream*> (this);
        else
            return (*object = nullptr), kNoInterface;

        // Each interface handed out carries a reference, which the caller drops with release.
        addRef();
        return kResultOk;
    }

    // The count starts at 1, and reaching zero deletes nothing.
    Steinberg::uint32 PLUGIN_API addRef() override  { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        // A read never fails: at or past the end, or with a negative numBytes, count is 0. With 10
        // bytes at position 8 and 4 asked, 2 are copied and position becomes 10.
        const auto available = position < (int64_t) bytes.size() ? (int64_t) bytes.size() - position : 0;
        const auto count = (Steinberg::int32) std::max<int64_t> (0, std::min<int64_t> (numBytes, available));

        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) count);

        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = count;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return Steinberg::kInvalidArgument;

        // Writing past the end grows the buffer, and resize zero-fills any gap: at position 12 of
        // 10 bytes, writing 3 leaves 15 bytes with bytes 10 and 11 zero.
        if ((size_t) position + (size_t) numBytes > bytes.size())
            bytes.resize ((size_t) position + (size_t) numBytes);

        if (numBytes > 0)
            std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);

        position += numBytes;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        // Any mode other than set or current counts from the end; a negative result is refused and
        // leaves the position unchanged.
        const int64_t base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64_t) bytes.size();

        if (base + pos < 0)
            return Steinberg::kInvalidArgument;

        position = base + pos;

        if (result != nullptr)
            *result = position;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos == nullptr)
            return Steinberg::kInvalidArgument;

        *pos = position;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = (Steinberg::int64) bytes.size();
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override
    {
        if (size < 0)
            return Steinberg::kInvalidArgument;

        // The position is not clamped, so after shrinking, a read there returns 0 bytes.
        bytes.resize ((size_t) size);
        return Steinberg::kResultOk;
    }

    // Only the position moves, so what was written can be read back.
    void rewind() { position = 0; }

    std::vector<uint8_t> bytes;

private:
    int64_t position = 0;
    Steinberg::uint32 references = 1;
    bool tellsSize = true;
};
