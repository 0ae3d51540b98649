#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

// The command line of a tool or a benchmark, read alike by all of them:
// -h or --help prints the usage on standard output and ends the command
// with status 0; an argument it does not take (one that is no text, an
// unknown option, a missing or empty value, an option given twice, an
// operand too many or too few, an empty one) is refused with a short line
// on standard error and status 2. Either happens before the command does
// anything else.
class CommandLine
{
public:
    static constexpr int kHelped = 0;
    static constexpr int kBadUsage = 2;

    // The width that every line of a help keeps to.
    static constexpr int kHelpColumns = 80;

    // The parser starts with -h/--help; the command adds its own options
    // and operands (addPositionalArgument) to parser(). The description's
    // lines are wrapped at kHelpColumns.
    explicit CommandLine(const QString &description);

    QCommandLineParser &parser() { return m_parser; }
    const QCommandLineParser &parser() const { return m_parser; }

    // Lets option be given more than once; any other may be given once.
    void allowRepeats(const QCommandLineOption &option);

    // Reads the arguments of main() (argv[0] is the program), which may
    // hold minOperands to maxOperands operands. The status to exit with
    // when the command ends here, after its help or a refusal; none when
    // it goes on.
    std::optional<int> read(int argc, const char *const argv[], int minOperands = 0, int maxOperands = 0);

    // Refuses the command line for a reason of the command's own, such as
    // a bad value, in the same words as read(); returns kBadUsage.
    static int refuse(const QString &why);

    // The arguments of main() as text, each as the file functions turn it
    // back into the same bytes; none, with the reason in *why, where one is
    // no text a name or path can be: bytes that are not UTF-8 (which Qt
    // would read as U+FFFD, naming another file), or a control character
    // such as a line break.
    static std::optional<QStringList> arguments(int argc, const char *const argv[], QString *why);
    // Why a parsed command line is refused for an option given more than
    // once, other than those named in repeatable. Empty when there is none.
    static QString givenTwice(const QCommandLineParser &parser, const QStringList &repeatable);
    // Why a parsed command line is refused for an empty text, as the value
    // of an option or as an operand: it names no file, port or number.
    // Empty when there is none.
    static QString emptyValue(const QCommandLineParser &parser);
    // The whole number that text gives, from min to max; none for anything
    // else: a number past what an int holds, and anything but decimal
    // digits without a leading zero ("+3", " 1 ", "-0", "01", "").
    static std::optional<int> wholeNumber(const QString &text, int min, int max);
    // What a command makes or writes at a path.
    enum class Kind { Folder, File };
    // Why what lies at path is in the way of the kind of entry that the
    // command would make or write there: a link (nothing is written
    // through one), or an entry of another kind. Empty where nothing lies
    // or an entry of that kind.
    static QString inTheWay(const QString &path, Kind kind);
    // Why path can be no folder to write into: it, or the nearest folder
    // above it that exists, is something else (a file, a link that leads
    // nowhere). Empty for a folder, or a path that can be made one.
    static QString noFolder(const QString &path);

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QStringList m_repeatable;
};

#endif // COMMANDLINE_H
