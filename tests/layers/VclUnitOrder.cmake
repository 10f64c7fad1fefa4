# The units of platform/vcl (a header and its source, public or under
# private/) from the lowest up. A unit may include, and call into, only the
# units before it, so that no include runs up and no two units need each
# other to link. CheckUnitOrder.cmake holds the tree to this order.
set(UNIT_ORDER
  # what is not about widgets at all
  VclStrings
  Classes
  PropertyTables
  Published
  ClassRegistry
  FormReader
  FolderListing
  FileSystemDrives
  FolderPresence
  ShellCtrls
  # how things look, and the conversions to Qt's values
  FontsAndColors
  QtBridge
  Graphics
  Clipbrd
  Menus
  ImgList
  # what controls stand on
  ListScrollBar
  ListBoxModel
  DragManager
  ControlEvents
  Controls
  QtHandles
  ControlListView
  ListAccessibility
  # the controls
  StdCtrls
  ExtCtrls
  Buttons
  DirectoryListView
  DriveComboWidget
  FileCtrl
  StandardClasses
  # the windows
  FormWindow
  Forms
)
