// A component library is its core static library linked whole; this unit only gives the MODULE target a source.
