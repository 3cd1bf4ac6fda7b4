// How a file is put together from an older copy and ranges of the published file: the pieces in
// output order, with the fetched ranges merged into few requests.
//
// Index:
//   patchMergeGap       fetched ranges closer than this are fetched as one (64 KiB)
//   patchMaxRequests    the most range requests one patch makes (64)
//   patchPiece          one piece of the output: copied from the older copy, or fetched
//   patchPlan           every piece in output order, and the bytes they fetch
//   planPatch           builds the plan from where each block stands in the older copy
#pragma once

#include <cstdint>
#include <vector>

#include "update/block_index.hpp"

namespace quillmar {

// Ranges less than this far apart are fetched together: a request costs about as much as this.
inline constexpr int64_t patchMergeGap = int64_t{64} * 1024;

// At most this many range requests per patch; closer ranges are merged further to stay within.
inline constexpr int patchMaxRequests = 64;

// One piece of the output, at `offset` and `length` bytes long.
struct patchPiece {
    int64_t offset = 0;         // where the piece starts in the output
    int64_t length = 0;         // its length
    int64_t source = noSource;  // where it starts in the older copy; noSource: fetched
};

// The whole output, in order, with no gap and no overlap.
struct patchPlan {
    std::vector<patchPiece> pieces;  // in output order
    int64_t fetchedBytes = 0;        // the bytes of the fetched pieces
    int requests = 0;                // the fetched pieces: one range request each
};

// The plan for the file `header` describes, given each block's place in the older copy (from
// findKnownBlocks; noSource where it is missing). Missing blocks make fetched ranges; ranges
// less than patchMergeGap apart are merged, then the closest ones until at most patchMaxRequests
// remain. Consecutive known blocks that stand one after the other in the older copy are one piece.
patchPlan planPatch(const blockIndexHeader& header, const std::vector<int64_t>& sources);

}  // namespace quillmar
