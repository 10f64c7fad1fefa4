/*
 * Saves the system-wide list by running the writer as root through pkexec and words the failures
 * for the user. SaveSystemListMerging sends both lists to the child as NUL-separated text, waits
 * modally, sorts the exit status into messages, and parses the merged list from the child's
 * output. The paths come from the shared SystemListPlaces, read at each call.
 */
#include "SystemList.h"

#include <cerrno>
#include <cstring>

#include "Forms.h"
#include "PipedChild.h"

bool EditingSystemList = false;

// The values follow the member order of TSystemListPlaces. All are strings, so a swapped pair
// would still compile.
TSystemListPlaces SystemListPlaces{DUDEZADEZ_SYSTEM_SETTINGS, DUDEZADEZ_PKEXEC, DUDEZADEZ_SYSTEM_WRITER,
                                   DUDEZADEZ_GUARD_STATE_DIR};

namespace {

// pkexec's own exit statuses.
constexpr int kPkexecDismissed = 126;
// pkexec otherwise passes on the exit status of the program it ran, so a writer must not use 126
// or 127 for its own failures.
constexpr int kPkexecCouldNotRun = 127;

constexpr char SNotSaved[] = "全系统的受保护文件夹列表没有保存：";
constexpr char SAuthorisationDismissed[] = "管理员授权被取消或未获批准。你的修改仍在列表中，可以再次按“保存设置”";
constexpr char SPkexecCouldNotRun[] = "pkexec 未能以管理员身份运行 %s（没有获得授权，或该程序无法启动）";
constexpr char SPkexecNotStarted[] = "无法启动 %s";
constexpr char SPkexecNeeded[] = "保存全系统列表需要 pkexec 和 polkit";
// The bracket opened here and in SWriterKilled is closed by the caller after the number.
constexpr char SWriterFailed[] = "%s 出错（退出状态 ";
constexpr char SWriterKilled[] = "%s 被信号终止（信号 ";
constexpr char SWriterNoAnswer[] = "%s 没有返回保存后的列表，列表可能已经保存；请重新打开窗口查看";
constexpr char SUnreadable[] = "无法读取全系统的受保护文件夹列表 %s";
constexpr char SNotText[] = "它不是文本文件（含有 NUL 字节）";
constexpr char SUnreadableNothingLost[]
    = "列表暂时显示为空。保存时，文件中已有的文件夹会全部保留，只加上你添加的文件夹";

// merge-save's input: each entry of base ended by NUL, one more NUL, then
// each entry of mine ended by NUL.
std::string MergeSaveInput(const TStrings& base, const TStrings& mine)
{
    // Base {"/a", "/b"} and mine {"/a"} give "/a", NUL, "/b", NUL, NUL, "/a", NUL. An empty base
    // leaves just the separating NUL in front, and an empty entry in base would look like that
    // separator.
    std::string input;
    for (int i = 0; i < base.Count(); ++i)
        (input += base.Get(i)) += '\0';
    input += '\0';
    for (int i = 0; i < mine.Count(); ++i)
        (input += mine.Get(i)) += '\0';
    return input;
}

// merge-save's output, each entry ended by NUL; false when the last one is
// cut off.
bool ParseStoredList(const std::string& output, TStringList& stored)
{
    // Empty output is a valid answer, a list without entries.
    if (!output.empty() && output.back() != '\0')
        return false;
    std::string::size_type from = 0;
    while (from < output.size()) {
        // Always finds a NUL, because the check above made sure the last byte is one.
        const std::string::size_type end = output.find('\0', from);
        stored.Add(output.substr(from, end - from));
        from = end + 1;
    }
    return true;
}

// What a failing command said, its lines kept, without a trailing line end.
std::string Quoted(const std::string& errorOutput)
{
    // Bounds the message however much the command printed. Cutting comes before trimming, so a
    // line end left at the cut goes too.
    constexpr std::string::size_type kLongest = 2000;
    std::string text = errorOutput.substr(0, kLongest);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string WithCause(std::string message, const std::string& errorOutput)
{
    const std::string cause = Quoted(errorOutput);
    if (!cause.empty())
        message += "\n" + cause;
    return message;
}

} // namespace

std::string SystemListUnreadableMessage(const ESettingsReadError& error)
{
    // Code 0 stands for a file that was read but is not text.
    const std::string cause = error.ErrorCode() != 0 ? std::strerror(error.ErrorCode()) : SNotText;
    return Format(SUnreadable, SystemListPlaces.SettingsFile) + "（" + cause + "）。" + SUnreadableNothingLost;
}

TStringList SaveSystemListMerging(const TStrings& base, const TStrings& mine)
{
    const std::string& pkexec = SystemListPlaces.Pkexec;
    const std::string& writer = SystemListPlaces.Writer;
    PipedChild child;
    // The list is the child's whole argument vector, which is why pkexec appears again as its
    // first element.
    if (!child.Start(pkexec, {pkexec, writer, "--system", "merge-save"}, MergeSaveInput(base, mine))) {
        // Copied at once: building the message makes calls that may overwrite errno.
        const int error = errno;
        throw Exception(SNotSaved + Format(SPkexecNotStarted, pkexec) + "（" + std::strerror(error) + "）。"
                        + SPkexecNeeded);
    }
    // The password dialog is pkexec's agent's, in another process: this
    // window keeps painting and takes no input until it is answered.
    Application->ModalWait([&] { return child.Wait(40); });

    const int status = child.ExitStatus();
    // The signal test keeps this reading of 126, and of 127 below, to a child that exited by
    // itself.
    if (status == kPkexecDismissed && !child.KilledBySignal())
        throw Exception(SNotSaved + std::string(SAuthorisationDismissed));
    if (status == kPkexecCouldNotRun && !child.KilledBySignal())
        throw Exception(WithCause(SNotSaved + Format(SPkexecCouldNotRun, writer), child.ErrorOutput()));
    // A death by signal is reported as 128 plus its number, so 137 is shown as signal 9. This must
    // precede the general test for non-zero, which would call it an exit status.
    if (child.KilledBySignal())
        throw Exception(WithCause(SNotSaved + Format(SWriterKilled, writer) + std::to_string(status - 128) + "）",
                                  child.ErrorOutput()));
    if (status != 0)
        throw Exception(
            WithCause(SNotSaved + Format(SWriterFailed, writer) + std::to_string(status) + "）", child.ErrorOutput()));
    TStringList stored;
    // The writer reported success, so the list may well be stored; this message therefore does not
    // begin with SNotSaved.
    if (!ParseStoredList(child.Output(), stored))
        throw Exception(Format(SWriterNoAnswer, writer));
    // The window takes this as its new base, so the next save merges against what was really
    // stored.
    return stored;
}
