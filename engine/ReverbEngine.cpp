#include "ReverbEngine.h"

ReverbEngine::ReverbEngine() { distributeDelayTimes(); }
void ReverbEngine::distributeDelayTimes() { for (auto& t : baseDelayMs) t = 0.0f; }
void ReverbEngine::setParameters (const EngineParams& p) noexcept { params = p; }
void ReverbEngine::prepare (double newSampleRate) { sampleRate = (float) newSampleRate; prepared = true; }
void ReverbEngine::process (float*, float*, int) noexcept {}
