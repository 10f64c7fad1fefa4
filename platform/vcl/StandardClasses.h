#pragma once
// The classes a form description may name: every unit's own, made known to
// the form reader together.

// Registers the classes of every control unit; more calls do nothing new.
void RegisterStandardClasses();
