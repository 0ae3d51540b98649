#include "commandline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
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

} // namespace

CommandLine::CommandLine(const QString &description)
    : m_help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."))
{
    m_parser.setApplicationDescription(wrapped(description));
    // Not addHelpOption(): the parser's own help handling exits with 1 on
    // a mistake and adds --help-all, which no command here answers.
    m_parser.addOption(m_help);
}

std::optional<int> CommandLine::read(const QStringList &arguments, int minOperands, int maxOperands)
{
    if (!m_parser.parse(arguments))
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
    const QString empty = emptyValue(m_parser);
    if (!empty.isEmpty())
        return refuse(empty);
    return std::nullopt;
}

int CommandLine::refuse(const QString &why)
{
    QTextStream(stderr) << QCoreApplication::applicationName() << ": " << why << " (see --help)" << Qt::endl;
    return kBadUsage;
}

QString CommandLine::emptyValue(const QCommandLineParser &parser)
{
    for (const QString &name : parser.optionNames()) {
        if (parser.values(name).contains(QString()))
            return QStringLiteral("%1%2 takes a value, not an empty text")
                    .arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name);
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
