#pragma once
// Registers the window's resources (style sheets, icons). They sit in a static library, so
// the program and every test that builds a window call this once before the first widget.

void initAppResources();
