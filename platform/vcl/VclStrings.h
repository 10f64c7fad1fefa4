#pragma once
// The texts the library itself shows, or tells assistive technology, in one
// place: the program's own texts are in its form descriptions and in ui/.

// The button of the error box.
inline constexpr char SOkButton[] = "确定";

// What kind of control each is, for assistive technology when the control
// has no hint of its own.
inline constexpr char SControlRole[] = "控件";
inline constexpr char SButtonRole[] = "按钮";
inline constexpr char SGroupBoxRole[] = "分组框";
inline constexpr char SLabelRole[] = "标签";
inline constexpr char SListBoxRole[] = "列表框";
inline constexpr char SDriveComboRole[] = "驱动器选择框";
inline constexpr char SDirectoryListRole[] = "文件夹列表框";
inline constexpr char SImageRole[] = "图片";
inline constexpr char SPanelRole[] = "面板";
inline constexpr char SWindowRole[] = "窗口";

// The drive selector's name.
inline constexpr char SDriveName[] = "驱动器";
