#include "commandline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCodec>
#include <QTextStream>

namespace {

// The parser wraps the texts of the options and operands, not the
// description: its lines longer than the help's width are broken at their
// last space within it.
QString wrapped(const QString &text)
{
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        int space = 0;
        while (line.size() > CommandLine::kHelpColumns
               && (space = line.lastIndexOf(QLatin1Char(' '), CommandLine::kHelpColumns)) > 0) {
            lines << line.left(space);
            line = line.mid(space + 1);
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// An option's name as the command line spells it.
QString dashed(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

bool isUtf8(const QByteArray &bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// Why raw, an argument as main() got it, is no text; empty when it is.
QString notText(const QByteArray &raw, const QString &text)
{
    // The file functions turn a name back into bytes with the locale's
    // encoding, so the text must give back raw itself.
    if (!isUtf8(raw) || QFile::encodeName(text) != raw)
        return QStringLiteral("holds bytes that are not UTF-8 text");
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("holds a control character (U+%1)")
                    .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return QString();
}

} // namespace

CommandLine::CommandLine(const QString &description)
    : m_help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."))
{
    m_parser.setApplicationDescription(wrapped(description));
    // Not addHelpOption(): the parser's own help handling exits with 1 on
    // a mistake and adds --help-all, which no command here answers.
    m_parser.addOption(m_help);
}

void CommandLine::allowRepeats(const QCommandLineOption &option)
{
    m_repeatable << option.names();
}

std::optional<int> CommandLine::read(int argc, const char *const argv[], int minOperands, int maxOperands)
{
    QString why;
    const std::optional<QStringList> arguments = CommandLine::arguments(argc, argv, &why);
    if (!arguments)
        return refuse(why);
    if (!m_parser.parse(*arguments))
        return refuse(m_parser.errorText());
    if (m_parser.isSet(m_help)) {
        QTextStream(stdout) << m_parser.helpText();
        return kHelped;
    }
    const QStringList operands = m_parser.positionalArguments();
    if (operands.size() > maxOperands)
        return refuse(QStringLiteral("unexpected argument: %1").arg(operands.at(maxOperands)));
    if (operands.size() < minOperands)
        return refuse(QStringLiteral("missing argument"));
    why = emptyValue(m_parser);
    if (why.isEmpty())
        why = givenTwice(m_parser, m_repeatable);
    if (!why.isEmpty())
        return refuse(why);
    return std::nullopt;
}

int CommandLine::refuse(const QString &why)
{
    QTextStream(stderr) << QCoreApplication::applicationName() << ": " << why << " (see --help)" << Qt::endl;
    return kBadUsage;
}

std::optional<QStringList> CommandLine::arguments(int argc, const char *const argv[], QString *why)
{
    QStringList texts;
    for (int i = 0; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        texts << QFile::decodeName(raw);
        // The program's own path is the system's to name.
        const QString problem = i == 0 ? QString() : notText(raw, texts.last());
        if (!problem.isEmpty()) {
            *why = QStringLiteral("argument %1 %2").arg(i).arg(problem);
            return std::nullopt;
        }
    }
    return texts;
}

QString CommandLine::givenTwice(const QCommandLineParser &parser, const QStringList &repeatable)
{
    const QStringList names = parser.optionNames();
    for (const QString &name : names) {
        if (names.count(name) > 1 && !repeatable.contains(name))
            return QStringLiteral("%1 given twice").arg(dashed(name));
    }
    return QString();
}

QString CommandLine::emptyValue(const QCommandLineParser &parser)
{
    for (const QString &name : parser.optionNames()) {
        if (parser.values(name).contains(QString()))
            return QStringLiteral("%1 takes a value, not an empty text").arg(dashed(name));
    }
    if (parser.positionalArguments().contains(QString()))
        return QStringLiteral("an empty argument names nothing");
    return QString();
}

std::optional<int> CommandLine::wholeNumber(const QString &text, int min, int max)
{
    // The scripts' rule: ASCII digits alone, no sign, space or leading
    // zero, which toInt() would let through.
    static const QRegularExpression digits(QStringLiteral("\\A(0|[1-9][0-9]*)\\z"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= min && value <= max ? std::optional<int>(value) : std::nullopt;
}

QString CommandLine::noFolder(const QString &path)
{
    QString at = QDir(path).absolutePath();
    for (;;) {
        const QFileInfo info(at);
        if (info.exists() || info.isSymLink())
            return info.isDir() ? QString() : QStringLiteral("%1 is no folder").arg(QDir::toNativeSeparators(at));
        const QString above = info.path();
        if (above == at)
            return QString();
        at = above;
    }
}

QString CommandLine::inTheWay(const QString &path, Kind kind)
{
    const QFileInfo info(path);
    const QString native = QDir::toNativeSeparators(info.absoluteFilePath());
    if (info.isSymLink())
        return QStringLiteral("%1 is a link").arg(native);
    if (!info.exists())
        return QString();
    if (kind == Kind::Folder && !info.isDir())
        return QStringLiteral("%1 is no folder").arg(native);
    if (kind == Kind::File && !info.isFile())
        return QStringLiteral("%1 is no file").arg(native);
    return QString();
}
