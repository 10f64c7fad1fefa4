/*
 * Turns the state of the guard into the two texts of the status line, the line itself and its
 * tooltip. The user's list has one fixed answer; the system list's depends on condition.running,
 * with numbers and names put into the templates by Filled. Nothing is kept between calls, so the
 * window can ask again on a timer.
 */
#include "ProtectionStatusText.h"

#include <cstring>

namespace {

constexpr char SUserList[] = "本列表只对用 dudezadezctl run 启动的命令生效，防护所有程序请用全系统列表";
constexpr char SUserListHint[]
    = "用 dudezadezctl run 启动的命令只能读取这些文件夹，不能修改；其他程序仍然可以修改它们。\n"
      "要防护所有程序，请把文件夹加入全系统列表（dudezadez --system），它由守护程序 dudezadezd 执行。";

constexpr char SEnforcing[] = "守护程序 dudezadezd 正在执行保护：%s 个文件夹对所有程序生效";
constexpr char SAuditing[] = "守护程序 dudezadezd 处于审计模式：%s 个文件夹的修改只记录，不阻止";
constexpr char SOtherMode[] = "守护程序 dudezadezd 正在运行（模式 %s）：%s 个文件夹生效";
constexpr char SLeftOut[] = "（另有 %s 项未生效）";
constexpr char SRunningHint[]
    = "列表的修改保存后立即生效。dudezadezctl --system guard status 显示详情和最近拦截的操作。";
constexpr char SNotRunning[] = "守护程序 dudezadezd 没有运行：全系统列表中的文件夹现在不受保护";
constexpr char SNotRunningHint[] = "启动守护程序：sudo systemctl start dudezadezd";
constexpr char SStoppedUncleanly[] = "dudezadezd 意外停止：上次生效的 %s 个文件夹可能仍受保护，但列表的修改不再生效";
constexpr char SStoppedUncleanlyHint[]
    = "守护程序没有正常退出，它留在内核中的规则可能仍在执行，但不会再跟随列表的修改。\n"
      "重新启动它：sudo systemctl restart dudezadezd";
constexpr char SCannotTell[] = "无法得知守护程序 dudezadezd 的状态：%s";
constexpr char SNotAStatus[] = "状态文件的内容不对";

// Replaces the first "%s" with first and the next one left with second, stopping when none
// remains; templates with one place therefore ignore second.
std::string Filled(const char* format, const std::string& first, const std::string& second = {})
{
    std::string text = format;
    for (const std::string* value : {&first, &second}) {
        const std::string::size_type at = text.find("%s");
        if (at == std::string::npos)
            break;
        text.replace(at, 2, *value);
    }
    return text;
}

} // namespace

TProtectionStatus UserListProtectionStatus() { return {SUserList, SUserListHint}; }

TProtectionStatus SystemListProtectionStatus(const GuardCondition& condition)
{
    switch (condition.running) {
    case GuardRunning::Yes: {
        // A condition of Yes has to carry a status, as it is read here without a test;
        // StoppedUncleanly below needs one too.
        const GuardStatus& status = *condition.status;
        const std::string folders = std::to_string(status.folders);
        // A mode other than these two is shown by its own name, which comes before the count in
        // SOtherMode.
        std::string text = status.mode == "enforce" ? Filled(SEnforcing, folders)
                           : status.mode == "audit" ? Filled(SAuditing, folders)
                                                    : Filled(SOtherMode, status.mode, folders);
        if (status.leftOut > 0)
            text += Filled(SLeftOut, std::to_string(status.leftOut));
        return {text, SRunningHint};
    }
    case GuardRunning::StoppedUncleanly:
        return {Filled(SStoppedUncleanly, std::to_string(condition.status->folders)), SStoppedUncleanlyHint};
    case GuardRunning::CannotTell:
        // An error of 0 means no system call failed, so strerror would have nothing useful to say
        // and the content is blamed instead.
        return {Filled(SCannotTell, condition.error ? std::strerror(condition.error) : SNotAStatus), condition.problem};
    // Leaves the switch for the return below, which also serves a value that matches no case.
    case GuardRunning::No: break;
    }
    return {SNotRunning, SNotRunningHint};
}
