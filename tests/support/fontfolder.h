#ifndef FONTFOLDER_H
#define FONTFOLDER_H

#include <QString>

// The "Font" folder beside the test's own executable, where the program's
// font loader looks. The folder is created empty and removed again with
// everything in it when the object goes away, so a test executable that
// uses it needs a program folder of its own (tests/CMakeLists.txt).
class FontFolder
{
public:
    enum Cut { Medium, Bold, Regular };

    FontFolder();
    ~FontFolder();
    FontFolder(const FontFolder &) = delete;
    FontFolder &operator=(const FontFolder &) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }

    // Copies a font file of Debian's fonts-dejavu-core (such as
    // "DejaVuSans.ttf") under the name the loader reads for the cut.
    bool place(Cut cut, const QString &dejaVuFile);
    // Places DejaVu Sans for the Medium and Regular cuts and DejaVu Sans Bold
    // for the Bold cut.
    bool placeAll();
    // Places Noto Sans CJK (fonts-noto-cjk), the same design as the
    // program's own fonts, with their widths of Chinese and Latin text:
    // Regular for the Medium and Regular cuts, Bold for the Bold cut.
    bool placeCjk();

    // The file the loader reads for the cut.
    QString filePath(Cut cut) const;

private:
    QString m_path;
    bool m_valid = false;
};

#endif // FONTFOLDER_H
