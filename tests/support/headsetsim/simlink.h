#ifndef SIMLINK_H
#define SIMLINK_H

#include <QByteArray>
#include <QString>

// A symbolic link that gives a simulated headset's pseudo-terminal a name
// of the user's choice. It takes nobody's file: it is made at a free name,
// or over a link that leads nowhere (such as one that a killed simulator
// left behind, also once its terminal's number is the new port's), never
// over a file, a folder or a link that leads somewhere else.
// From its construction on it holds its name against every other SimLink,
// in this process or another, also while its headset is unplugged and the
// link leads nowhere; the kernel lets the name go when the process ends,
// however it ends. It removes the link only while that is still the one
// it made.
//
//     SimLink link(path);
//     if (!link.obstacle().isEmpty()) refuse ...
//     link.point(pty.slaveName(), &why);    // made, or moved to a new port
//     link.removeNow();                      // also from a signal handler
class SimLink
{
public:
    explicit SimLink(const QString &path);
    ~SimLink();
    SimLink(const SimLink &) = delete;
    SimLink &operator=(const SimLink &) = delete;

    QString path() const { return m_name; }
    // Why no link can be made at the path now (something lies there, the
    // name is held by another SimLink, too long, in a folder that cannot
    // take it); empty when one can. Changes nothing.
    QString obstacle() const;
    // Makes the link lead to target, or moves the link made earlier there;
    // false, with the reason in *why, when the path does not take it.
    bool point(const QString &target, QString *why);
    // Removes the link if the path still holds the one made here, and
    // forgets it.
    void remove();
    // The same without forgetting: only calls that are safe in a signal
    // handler, for a process that ends right after.
    void removeNow() const;

private:
    // What became of a link moved over something that lay at the path.
    enum class Swap { Swapped, Refused, Gone };

    Swap swapIn(const QByteArray &target, QString *why);
    // Whether the link at path is the one made here, leads nowhere, or
    // leads to target, the port that was just opened for it.
    bool replaceable(const QByteArray &path, const QByteArray &target = QByteArray()) const;
    // A new link to target at a temporary name beside the path; empty,
    // with the reason in *why, when none could be made.
    QByteArray tempLink(const QByteArray &target, QString *why) const;

    QString m_name;
    QByteArray m_path;
    QByteArray m_folder;
    QByteArray m_target;   // what the link made here holds; empty: none made
    int m_hold = -1;       // the socket that holds the name
    int m_holdError = 0;   // why the name is not held
};

#endif // SIMLINK_H
