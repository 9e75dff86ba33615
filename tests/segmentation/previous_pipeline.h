#pragma once
// The pipeline's earlier form (one probe of the hash sets per candidate, fresh buffers per
// call), kept as the reference the current pipeline must agree with byte for byte.

#include <string>
#include <string_view>

namespace trovano::arbel {
struct SegmenterState;
}

namespace trovano::arbel::testing {

// The word list of `text`, as the earlier pipeline made it from the same state.
std::u16string PreviousSegment(const SegmenterState& state, std::u16string_view text);

}  // namespace trovano::arbel::testing
