#pragma once
// The texts the library itself shows, or tells assistive technology, in one
// place: the program's own texts are in its form descriptions and in ui/.

// The button of the error box.
inline constexpr char SOkButton[] = "确定";

// The drive selector's name.
inline constexpr char SDriveName[] = "驱动器";
