// window.levelcap, what scripts call.
// What scripts call (doc/page.md: Scripting it).
window.levelcap = {lower: engine.lower, check: engine.check};

