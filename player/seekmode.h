#pragma once

// How a seek lands. The numbers are the flags the window always passed (a bench's command
// line still gives them so).
enum class SeekMode {
    // The slider: exactly on the second asked for (what lies between the keyframe and it is
    // decoded, not shown).
    Exact = 0,
    // The jump back: on the keyframe at or before the target.
    Back = 1,
    // The jump forward: on the next keyframe, never before where the jump started.
    Forward = 16,
};
