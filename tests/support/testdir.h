#ifndef TESTDIR_H
#define TESTDIR_H

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A fresh temporary folder that is the current directory for the lifetime
// of the object; the previous current directory comes back afterwards.
class TestDir
{
public:
    TestDir();
    ~TestDir();
    TestDir(const TestDir &) = delete;
    TestDir &operator=(const TestDir &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

#endif // TESTDIR_H
