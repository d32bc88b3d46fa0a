#pragma once

#include <algorithm>

// Walks numSamples in blocks of blockSize, as a host splits a buffer: calls
// processBlock (start, length) for each block in order, the last one shorter if need be.
template <typename ProcessBlock>
void forEachBlock (int numSamples, int blockSize, ProcessBlock&& processBlock)
{
    for (int start = 0; start < numSamples; start += blockSize)
        processBlock (start, std::min (blockSize, numSamples - start));
}
