#include "commandline.h"

#include <QCoreApplication>
#include <QTextStream>

CommandLine::CommandLine(const QString &description)
    : m_help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."))
{
    m_parser.setApplicationDescription(description);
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
    return std::nullopt;
}

int CommandLine::refuse(const QString &why)
{
    QTextStream(stderr) << QCoreApplication::applicationName() << ": " << why << " (see --help)" << Qt::endl;
    return kBadUsage;
}
