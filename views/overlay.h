#pragma once
// The header bar (70 px) floats over the top of the main area and fades in with any movement
// of the mouse; pages start their first line this far down so it never covers it.
constexpr int kHeaderClearance = 74;
