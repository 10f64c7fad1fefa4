object Form3: TForm3
  Left = 453
  Top = 258
  BorderIcons = [biSystemMenu]
  BorderStyle = bsSingle
  Caption = '关于软件'
  ClientHeight = 143
  ClientWidth = 330
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = [fsUnderline]
  FormStyle = fsStayOnTop
  Icon.Picture = 'about-32.png'
  PixelsPerInch = 96
  object Image1: TImage
    Left = 10
    Top = 7
    Width = 32
    Height = 32
    AutoSize = True
    Picture.Picture = 'dudezadez-32.png'
  end
  object Label1: TLabel
    Left = 120
    Top = 16
    Width = 130
    Height = 12
    Caption = '墨桐星舍文件夹保护器'
    Font.Charset = GB2312_CHARSET
    Font.Color = clWindowText
    Font.Height = -12
    Font.Name = '宋体'
    Font.Style = [fsBold]
  end
  object Panel1: TPanel
    Left = 131
    Top = 112
    Width = 77
    Height = 27
    BevelInner = bvLowered
    BevelOuter = bvLowered
    Caption = 'Panel1'
    TabOrder = 1
  end
  object Button1: TButton
    Left = 124
    Top = 113
    Width = 74
    Height = 25
    Caption = '确 定'
    Default = True
    Cancel = True
    Font.Charset = GB2312_CHARSET
    Font.Color = clWindowText
    Font.Height = -12
    Font.Name = '宋体'
    Font.Style = []
    TabOrder = 0
    OnClick = Button1Click
  end
end
