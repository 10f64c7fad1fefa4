object Form1: TForm1
  Left = 209
  Top = 146
  BorderIcons = [biSystemMenu, biMinimize]
  BorderStyle = bsSingle
  Caption = '墨桐星舍文件夹保护器'
  ClientHeight = 320
  ClientWidth = 515
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  Icon.Picture = 'dudezadez-32.png'
  PixelsPerInch = 96
  OnCreate = FormCreate
  object Button1: TSpeedButton
    Left = 47
    Top = 268
    Width = 81
    Height = 25
    Caption = '保存设置'
    Flat = True
    Font.Charset = GB2312_CHARSET
    Font.Color = clWindowText
    Font.Height = -12
    Font.Name = '宋体'
    Font.Style = []
    Glyph.Picture = 'glyph-save.png'
    OnClick = SpeedButton1Click
  end
  object Button2: TSpeedButton
    Left = 390
    Top = 268
    Width = 81
    Height = 25
    Caption = '退 出'
    Flat = True
    Font.Charset = GB2312_CHARSET
    Font.Color = clWindowText
    Font.Height = -12
    Font.Name = '宋体'
    Font.Style = []
    Glyph.Picture = 'glyph-exit.png'
    OnClick = Button2Click
  end
  object Button3: TSpeedButton
    Left = 142
    Top = 268
    Width = 81
    Height = 25
    Caption = '关 于'
    Flat = True
    Font.Charset = GB2312_CHARSET
    Font.Color = clWindowText
    Font.Height = -12
    Font.Name = '宋体'
    Font.Style = []
    Glyph.Picture = 'glyph-about.png'
    OnClick = Button3Click
  end
  object GroupBox1: TGroupBox
    Left = 224
    Top = 16
    Width = 281
    Height = 241
    Caption = '受保护的文件夹'
    Font.Charset = GB2312_CHARSET
    Font.Color = clWindowText
    Font.Height = -12
    Font.Name = '宋体'
    Font.Style = []
    TabOrder = 1
    object ListBox1: TListBox
      Left = 16
      Top = 23
      Width = 249
      Height = 206
      Hint = '拖动你想保护的文件夹到此！'
      Style = lbOwnerDrawVariable
      Color = clMoneyGreen
      Font.Charset = GB2312_CHARSET
      Font.Color = clWindowText
      Font.Height = -13
      Font.Name = '宋体'
      Font.Style = []
      ImeName = '中文 (简体) - 搜狗拼音输入法'
      ItemHeight = 13
      PopupMenu = PopupMenu1
      ShowHint = True
      TabOrder = 0
      OnDragDrop = ListBox1DragDrop
      OnDragOver = ListBox1DragOver
      OnDrawItem = ListBox1DrawItem
    end
  end
  object GroupBox2: TGroupBox
    Left = 8
    Top = 16
    Width = 209
    Height = 241
    Caption = '文件夹列表'
    Font.Charset = GB2312_CHARSET
    Font.Color = clWindowText
    Font.Height = -12
    Font.Name = '宋体'
    Font.Style = []
    TabOrder = 0
    object DriveComboBox1: TDriveComboBox
      Left = 16
      Top = 24
      Width = 179
      Height = 19
      Color = clMoneyGreen
      DirList = DirectoryListBox1
      Font.Charset = GB2312_CHARSET
      Font.Color = clWindowText
      Font.Height = -13
      Font.Name = '宋体'
      Font.Style = []
      ImeName = '中文 (简体) - 搜狗拼音输入法'
      TabOrder = 0
    end
    object DirectoryListBox1: TDirectoryListBox
      Left = 15
      Top = 53
      Width = 179
      Height = 176
      Color = clMoneyGreen
      ImeName = '中文 (简体) - 搜狗拼音输入法'
      ItemHeight = 16
      TabOrder = 1
      OnMouseDown = DirectoryListBox1MouseDown
    end
  end
  object Button4: TButton
    Left = 232
    Top = 270
    Width = 105
    Height = 25
    Caption = '墨桐星舍网站'
    TabOrder = 2
    OnClick = Button4Click
  end
  object ProtectionStatus: TLabel
    Left = 8
    Top = 301
    Width = 499
    Height = 16
    AutoSize = False
    Font.Charset = GB2312_CHARSET
    Font.Color = clWindowText
    Font.Height = -12
    Font.Name = '宋体'
    Font.Style = []
    ShowHint = True
  end
  object PopupMenu1: TPopupMenu
    object N1: TMenuItem
      Caption = '删 除'
      OnClick = N1Click
    end
  end
  object ImageList1: TImageList
    Height = 16
    Width = 16
    Bitmap.Picture = 'folder.png'
  end
end
