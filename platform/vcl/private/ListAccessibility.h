#pragma once
// What assistive technology sees of the library's list views: a list whose
// children are its rows, each with the text the model gives for it. Qt gives
// its own item views this, but not an item view of ours.

// Registers the accessibility factory for ControlListView; once is enough,
// more calls do nothing.
void InstallListAccessibility();
