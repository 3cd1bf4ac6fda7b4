#include "update/patch_plan.hpp"

#include <algorithm>
#include <numeric>

namespace quillmar {
namespace {

// A byte range [begin, end) of the output that is fetched.
struct fetchedRange {
    int64_t begin = 0;
    int64_t end = 0;
};

// The missing blocks as byte ranges, each run of missing blocks one range.
std::vector<fetchedRange> missingRanges(const blockIndexHeader& header, const std::vector<int64_t>& sources) {
    std::vector<fetchedRange> ranges;
    for (int64_t block = 0; block < header.blockCount; ++block) {
        if (sources[static_cast<size_t>(block)] != noSource) continue;
        const int64_t begin = block * header.blockSize;
        const int64_t end = begin + blockLength(header, block);
        if (!ranges.empty() && ranges.back().end == begin)
            ranges.back().end = end;
        else
            ranges.push_back({begin, end});
    }
    return ranges;
}

// Merges ranges less than patchMergeGap apart, then the closest pairs until at most
// patchMaxRequests remain (ties: the earlier gap first).
std::vector<fetchedRange> mergeRanges(const std::vector<fetchedRange>& ranges) {
    if (ranges.empty()) return ranges;
    const size_t gaps = ranges.size() - 1;
    std::vector<bool> joined(gaps, false);
    size_t remaining = ranges.size();
    for (size_t i = 0; i < gaps; ++i) {
        if (ranges[i + 1].begin - ranges[i].end < patchMergeGap) {
            joined[i] = true;
            --remaining;
        }
    }
    if (remaining > static_cast<size_t>(patchMaxRequests)) {
        std::vector<size_t> order(gaps);
        std::iota(order.begin(), order.end(), 0);
        auto gapOf = [&](size_t i) { return ranges[i + 1].begin - ranges[i].end; };
        // Closest first; of equal gaps, the earlier.
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return gapOf(a) != gapOf(b) ? gapOf(a) < gapOf(b) : a < b; });
        for (size_t i : order) {
            if (remaining <= static_cast<size_t>(patchMaxRequests)) break;
            if (joined[i]) continue;
            joined[i] = true;
            --remaining;
        }
    }
    std::vector<fetchedRange> merged{ranges.front()};
    for (size_t i = 0; i < gaps; ++i) {
        if (joined[i])
            merged.back().end = ranges[i + 1].end;
        else
            merged.push_back(ranges[i + 1]);
    }
    return merged;
}

// Adds the known blocks of [begin, end) as copied pieces, one per stretch that is contiguous in
// the older copy too.
void addCopiedPieces(const blockIndexHeader& header, const std::vector<int64_t>& sources, int64_t begin, int64_t end,
                     patchPlan& plan) {
    for (int64_t offset = begin; offset < end;) {
        const int64_t block = offset / header.blockSize;
        const int64_t length = blockLength(header, block);
        const int64_t source = sources[static_cast<size_t>(block)];
        patchPiece* last = plan.pieces.empty() ? nullptr : &plan.pieces.back();
        if (last != nullptr && last->source != noSource && last->offset + last->length == offset &&
            last->source + last->length == source)
            last->length += length;
        else
            plan.pieces.push_back({offset, length, source});
        offset += length;
    }
}

}  // namespace

patchPlan planPatch(const blockIndexHeader& header, const std::vector<int64_t>& sources) {
    patchPlan plan;
    int64_t copiedUpTo = 0;
    for (const fetchedRange& range : mergeRanges(missingRanges(header, sources))) {
        addCopiedPieces(header, sources, copiedUpTo, range.begin, plan);
        plan.pieces.push_back({range.begin, range.end - range.begin, noSource});
        plan.fetchedBytes += range.end - range.begin;
        ++plan.requests;
        copiedUpTo = range.end;
    }
    addCopiedPieces(header, sources, copiedUpTo, header.fileLength, plan);
    return plan;
}

}  // namespace quillmar
