// A unit with no code, for targets that need a source: a component library's
// MODULE (its core static library is linked whole) and the test programs'
// precompiled-header owner.
