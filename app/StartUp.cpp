/*
 * Turns the command line into an exit status, opening the windows only when no argument ends the
 * run early. Arguments are read from left to right and the first one that asks for help, asks for
 * the version or is not recognised decides the result, before any application object exists.
 * --system only sets a shared flag, and reading goes on.
 */
#include "StartUp.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Forms.h"
#include "SystemList.h"
#include "UnitAbout.h"
#include "UnitMain.h"

namespace {

// Exit statuses, as the manual page lists them.
constexpr int kStartFailed = 1;
constexpr int kUsageError = 2;

constexpr char kUsage[] = R"(用法：dudezadez [--system]

示例：
  dudezadez              编辑你自己的受保护文件夹列表（只对用 dudezadezctl run
                         启动的命令生效，其他程序仍可修改这些文件夹）
  dudezadez --system     编辑全系统的列表（dudezadezd 对所有程序执行的列表）；
                         保存时 pkexec 会要求管理员授权

选项：
  --system     打开 )"
                          "%s"
                          R"( 中的全系统列表。窗口以你的身份运行并自己读取该文件；
               保存时通过 pkexec 以 root 身份运行
               )"
                          "%s"
                          R"( --system merge-save，把你的修改与文件中
               同时发生的其他修改合并后写入
  -h, --help   显示本帮助并退出
  --version    显示版本并退出

退出状态：0 正常关闭；1 无法打开窗口；2 命令行有误。
详见 man dudezadez。
)";

// kUsage is the format string itself: its two %s take the settings file, then the writer, in that
// order, and a literal percent sign added to the text must be doubled.
void PrintUsage() { std::printf(kUsage, SystemListPlaces.SettingsFile.c_str(), SystemListPlaces.Writer.c_str()); }

} // namespace

int StartProgram(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--system") {
            EditingSystemList = true;
        } else if (arg == "--help" || arg == "-h") {
            PrintUsage();
            return 0;
        } else if (arg == "--version") {
            std::printf("dudezadez %s\n", DUDEZADEZ_VERSION);
            return 0;
        } else {
            // rfind with position 0 tests only the start, so "-x" is reported as an unknown
            // option, while "photos" or an empty argument is reported as an unaccepted argument.
            std::fprintf(stderr, "dudezadez：%s“%s”\n用法：dudezadez [--system]；dudezadez --help 显示帮助\n",
                         arg.rfind('-', 0) == 0 ? "未知的选项 " : "不接受参数 ", arg.c_str());
            return kUsageError;
        }
    }

    // Declared outside the try block so that the object still exists when the handler runs.
    TApplication application;
    try {
        Application->Initialize();
        Application->SetTitle("墨桐星舍文件夹保护器");
        Application->CreateForm(Form1);
        Application->CreateForm(Form3);
        Application->Run();
    } catch (const std::exception& e) {
        // Only a broken build gets here (a form description that does not
        // fit its class): say so and end.
        Application->ShowException(e);
        return kStartFailed;
    }
    return 0;
}
