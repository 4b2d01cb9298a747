// The host's side of one output job, with fetch callbacks a test can shape.
#pragma once

#include "host/output.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

struct JobHost {
    OUTPUT_JOB job{};
    std::string path;
    // Shape of the fetches.
    std::set<int> nullFrames; // video fetch returns null for these
    int abortAt = -1;         // abort query answers yes at this frame index
    int audioChunk = 0;       // > 0: the audio fetch returns at most this many samples
    // What the plug-in asked for.
    std::vector<std::pair<int, unsigned long>> videoFetches; // frame, format
    std::vector<std::pair<int, int>> audioFetches;           // first, count
    std::vector<std::pair<int, int>> progress;
    int updates = 0;
    int abortQueries = 0;

    JobHost(int flags, int width, int height, int rate, int scale, int frames, int audioRate,
            int channels, int audioSamples);
    BOOL run(const OUTPUT_TABLE *out);

    // The bytes the fetches hand out.
    std::string frameBytes(int frame, unsigned long format) const;
    std::string audioBytes(int first, int count) const;
};
