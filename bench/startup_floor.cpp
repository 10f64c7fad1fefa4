// startup_floor: the least a Qt 6 Widgets window costs to start and to keep
// open, against which the program's start-up and memory are measured.
//
// One window of the main window's size and title, in the style the program
// chooses (Fusion), with text in the program's fonts: WenQuanYi Micro Hei and
// DejaVu Sans at 12 and 13 pixels, Chinese and Latin, so that both fonts are
// loaded and rasterised as the program does for its first frame.

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QLabel* Text(const QString& text, const QStringList& families, int pixelSize)
{
    auto* label = new QLabel(text);
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    label->setFont(font);
    return label;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));

    QWidget window;
    window.setWindowTitle(QString::fromUtf8("墨桐星舍文件夹保护器"));
    window.setFixedSize(515, 320);
    auto* layout = new QVBoxLayout(&window);
    const QStringList chinese{"WenQuanYi Micro Hei", "DejaVu Sans"};
    const QStringList latin{"DejaVu Sans", "WenQuanYi Micro Hei"};
    layout->addWidget(Text(QString::fromUtf8("受保护的文件夹 保存设置 关于 退出"), chinese, 12));
    layout->addWidget(Text(QString::fromUtf8("拖动你想保护的文件夹到此！"), chinese, 13));
    layout->addWidget(Text("/home/alice/Documents/Projects", latin, 12));
    layout->addWidget(Text("/usr/share/fonts", latin, 13));
    window.show();
    return app.exec();
}
