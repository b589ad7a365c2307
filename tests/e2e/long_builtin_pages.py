"""Pages whose single built-in calls run far longer than a 2 s script
timeout, one per long built-in; shared by the end-to-end test and the
benchmark of how far past the timeout they run. Each loops, so that without
the timeout it would never end; the texts are sized so that one call takes
seconds (a long search) or fills hundreds of megabytes."""

VB = '<%@ language="VBScript" %>'
# A search that fails only after comparing the whole pattern at every position.
HAYSTACK = 'String(2000000, "a")'
NEEDLE = 'String(100000, "a") & "b"'

PAGES = {
    "String": VB + '<% Do : x = String(100000000, "x") : Loop %>never',
    "Space": VB + '<% Do : x = Space(100000000) : Loop %>never',
    "Replace": VB + '<%% h = %s : n = %s : Do : x = Replace(h, n, "") : Loop %%>never' % (HAYSTACK, NEEDLE),
    "Split": VB + '<%% h = %s : n = %s : Do : x = Split(h, n) : Loop %%>never' % (HAYSTACK, NEEDLE),
    "Filter": VB + '<%% h = Array(%s) : n = %s : Do : x = Filter(h, n) : Loop %%>never' % (HAYSTACK, NEEDLE),
    "InStr": VB + '<%% h = %s : n = %s : Do : x = InStr(h, n) : Loop %%>never' % (HAYSTACK, NEEDLE),
    "Join": VB + '<% a = Split(String(1000000, ","), ",") : d = String(100, "-") : Do : x = Join(a, d) : Loop %>never',
    "StrReverse": VB + '<% s = String(60000000, "x") : Do : x = StrReverse(s) : Loop %>never',
}
