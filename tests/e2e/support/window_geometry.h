#pragma once
// Where the real program's windows and controls are, as the form
// descriptions place them; the end-to-end tests aim the pointer by these.

#include "xserver.h"

#include <string>

namespace e2e {

inline const std::string kTitle = "墨桐星舍文件夹保护器";
// The main window's frame as placed on a screen without a window manager:
// the designed 515 x 300 and the status line below the buttons.
inline const Rect kMainWindow{209, 146, 515, 320};
// Client coordinates of the buttons along the bottom edge.
inline const Rect kSaveButton{47, 268, 81, 25};
inline const Rect kAboutButton{142, 268, 81, 25};
inline const Rect kExitButton{390, 268, 81, 25};
// The folder browser's folder list (rows of 16 pixels: the drive root, the
// folders down to the current one, then its subfolders) and the protected
// list, in client coordinates.
inline const Rect kFolderList{8 + 15, 16 + 53, 179, 176};
inline constexpr int kFolderRowHeight = 16;
inline const Rect kProtectedList{224 + 16, 16 + 23, 249, 206};
// The About box on the screen, and its button in the box's client coordinates.
inline const Rect kAboutWindow{453, 258, 330, 143};
inline const Rect kAboutOk{124, 113, 74, 25};

} // namespace e2e
