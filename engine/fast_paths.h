// The switch over every fast path of the interpreter: fused statements,
// in-place appends and script objects made in the shells of dead ones. With it off, every code entry runs through
// its own handler, one clock step each. It is read once from the environment (CORVALE_FAST_PATHS=off or 0 turns it
// off); tests flip it to compare both.
#pragma once

namespace fast_paths {

bool enabled() noexcept;
void set_enabled(bool on) noexcept;

}  // namespace fast_paths
